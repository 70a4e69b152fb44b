#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tolvarenzo/platform/camera/FrameSource.h"

namespace tolvarenzo::platform::camera {

// Frames from files: one still image repeated, a sequence of images, or a video file played
// at its own frame rate. Each start plays from the first picture; presentation times count
// the frames given out at the frame rate from 0 and go on across stops and starts.
class FileFrameSource final : public FrameSource {
  public:
    static std::shared_ptr<FileFrameSource> stillImage(std::string path, double frameRate = 30);
    static std::shared_ptr<FileFrameSource> imageSequence(std::vector<std::string> paths,
                                                          double frameRate = 30, bool loops = true);
    // The frame rate is the file's own (30 when the file does not say).
    static std::shared_ptr<FileFrameSource> videoFile(std::string path, bool loops = true);

    ~FileFrameSource() override;

    std::optional<foundation::Error> open() override;
    void start() override;
    void stop() override;
    double frameRate() const override;
    std::optional<SourceFrame> nextFrame(std::optional<FrameDimensions> wanted) override;
    std::optional<FrameDimensions> nativeDimensions() const override;

    struct State;
    explicit FileFrameSource(std::unique_ptr<State> state);

  private:
    std::unique_ptr<State> state_;
};

}  // namespace tolvarenzo::platform::camera
