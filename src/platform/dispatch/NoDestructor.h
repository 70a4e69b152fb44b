#pragma once

#include <new>
#include <utility>

namespace tolvarenzo::platform::dispatch {

// Holds a process-lifetime object that is never destroyed, so that threads still running
// while the process exits never see it torn down by static destruction.
template <class T>
class NoDestructor {
  public:
    template <class... Args>
    explicit NoDestructor(Args&&... args) {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    T* operator->() { return &get(); }
    T& operator*() { return get(); }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace tolvarenzo::platform::dispatch
