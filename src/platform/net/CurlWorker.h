#pragma once

#include <memory>

namespace tolvarenzo::platform::net {

class URLSessionTaskState;

// The one libcurl multi handle of the process, driven by one thread of its own. Every
// session's transfers run here; each ends by completing its task exactly once.
class CurlWorker {
  public:
    static CurlWorker& shared();

    void start(std::shared_ptr<URLSessionTaskState> task);
    void cancel(std::shared_ptr<URLSessionTaskState> task);

    ~CurlWorker();

  private:
    CurlWorker();
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tolvarenzo::platform::net
