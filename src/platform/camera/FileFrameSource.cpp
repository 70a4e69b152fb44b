/*
 * Plays pictures from files as camera frames: one still repeated, a list of images, or a video
 * decoded with OpenCV. The factories fill a State. open() decodes the images or opens the video
 * and records the size and rate, start() rewinds, and each nextFrame() returns the next picture
 * with its presentation time. A single mutex in State guards every member, so calls from the
 * session queue and other threads do not overlap.
 */
#include "tolvarenzo/platform/camera/FileFrameSource.h"

#include <filesystem>
#include <opencv2/videoio.hpp>

#include "FrameOps.h"
#include "FrameTiming.h"
#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/camera/CameraError.h"

namespace tolvarenzo::platform::camera {

// kind and paths are fixed by the factory. Still and video kinds always hold exactly one path.
struct FileFrameSource::State {
    enum class Kind { still, sequence, video } kind;
    std::vector<std::string> paths;
    // For videos this is replaced at open() by the file's own rate.
    double frameRate = 30;
    bool loops = true;

    std::mutex mutex;
    std::vector<ui::Bitmap> images;  // stills and sequences, decoded at open
    std::unique_ptr<cv::VideoCapture> video;
    std::optional<FrameDimensions> dimensions;
    // Index of the next picture to give out; start() resets it to zero.
    std::uint64_t next = 0;
    // Frames given out since the source was made: the presentation clock, which, as a
    // camera's, never runs backwards when the pictures start over.
    std::uint64_t delivered = 0;
    bool opened = false;
};

namespace {

foundation::Error unreadable(const std::string& path) {
    auto error = makeCameraError(CameraErrorCode::deviceNotAvailable);
    error.localizedDescription = "Cannot read frames from " + path;
    return error;
}

}  // namespace

// A frame rate of zero or below becomes 30.
std::shared_ptr<FileFrameSource> FileFrameSource::stillImage(std::string path, double frameRate) {
    auto state = std::make_unique<State>();
    state->kind = State::Kind::still;
    state->paths.push_back(std::move(path));
    state->frameRate = frameRate > 0 ? frameRate : 30;
    return std::make_shared<FileFrameSource>(std::move(state));
}

std::shared_ptr<FileFrameSource> FileFrameSource::imageSequence(std::vector<std::string> paths,
                                                                double frameRate, bool loops) {
    auto state = std::make_unique<State>();
    state->kind = State::Kind::sequence;
    state->paths = std::move(paths);
    state->frameRate = frameRate > 0 ? frameRate : 30;
    state->loops = loops;
    return std::make_shared<FileFrameSource>(std::move(state));
}

std::shared_ptr<FileFrameSource> FileFrameSource::videoFile(std::string path, bool loops) {
    auto state = std::make_unique<State>();
    state->kind = State::Kind::video;
    state->paths.push_back(std::move(path));
    state->loops = loops;
    return std::make_shared<FileFrameSource>(std::move(state));
}

FileFrameSource::FileFrameSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileFrameSource::~FileFrameSource() = default;

// A second open() after a success returns no error and opens nothing again. After a failure,
// opened stays false, so nextFrame gives nothing and open() can be tried again.
std::optional<foundation::Error> FileFrameSource::open() {
    std::lock_guard lock(state_->mutex);
    if (state_->opened) {
        return std::nullopt;
    }
    try {
        if (state_->kind == State::Kind::video) {
            // Only the file decoders: the catch-all backends would probe cameras and
            // pipelines for a path that is no video.
            const std::string& path = state_->paths.front();
            std::error_code ec;
            if (!std::filesystem::is_regular_file(path, ec)) {
                return unreadable(path);
            }
            auto video = std::make_unique<cv::VideoCapture>();
            // FFmpeg is tried first, then OpenCV's own MJPEG reader, and the first one that opens
            // is kept.
            for (const int api : {cv::CAP_FFMPEG, cv::CAP_OPENCV_MJPEG}) {
                if (video->open(path, api)) {
                    break;
                }
            }
            if (!video->isOpened()) {
                return unreadable(path);
            }
            const double fps = video->get(cv::CAP_PROP_FPS);
            // A reported rate outside the range (0, 1000), such as 0 when the container gives
            // none, falls back to 30.
            state_->frameRate = fps > 0 && fps < 1000 ? fps : 30;
            state_->dimensions =
                FrameDimensions{static_cast<int>(video->get(cv::CAP_PROP_FRAME_WIDTH)),
                                static_cast<int>(video->get(cv::CAP_PROP_FRAME_HEIGHT))};
            state_->video = std::move(video);
        } else {
            if (state_->paths.empty()) {
                return unreadable("an empty image sequence");
            }
            // All images are decoded before any is stored, so a failing path leaves the earlier
            // state as it was.
            std::vector<ui::Bitmap> images;
            for (const auto& path : state_->paths) {
                auto image = ui::Image::contentsOfFile(path);
                if (!image) {
                    return unreadable(path);
                }
                images.push_back(image->normalized().bitmap());
            }
            // The dimensions are taken from the first image only.
            state_->dimensions = FrameDimensions{images.front().width, images.front().height};
            state_->images = std::move(images);
        }
    } catch (const cv::Exception&) {
        return unreadable(state_->paths.empty() ? std::string() : state_->paths.front());
    }
    state_->opened = true;
    return std::nullopt;
}

void FileFrameSource::start() {
    // Each run plays from the first frame; the presentation times go on from the last run.
    std::lock_guard lock(state_->mutex);
    state_->next = 0;
    if (state_->video) {
        state_->video->set(cv::CAP_PROP_POS_FRAMES, 0);
    }
}

// Nothing is held open between runs; the next start() rewinds.
void FileFrameSource::stop() {}

double FileFrameSource::frameRate() const {
    std::lock_guard lock(state_->mutex);
    return state_->frameRate;
}

std::optional<FrameDimensions> FileFrameSource::nativeDimensions() const {
    std::lock_guard lock(state_->mutex);
    return state_->dimensions;
}

// The wanted size is ignored. The session scales each frame itself.
std::optional<SourceFrame> FileFrameSource::nextFrame(std::optional<FrameDimensions>) {
    std::lock_guard lock(state_->mutex);
    if (!state_->opened) {
        return std::nullopt;
    }
    const std::uint64_t index = state_->next;
    ui::Bitmap bitmap;
    switch (state_->kind) {
        case State::Kind::still:
            bitmap = state_->images.front();
            break;
        // A looping sequence wraps around: with 3 images, index 4 gives image 1. Without looping
        // it ends once the index reaches the image count, and stays ended until start().
        case State::Kind::sequence: {
            const std::size_t n = state_->images.size();
            if (!state_->loops && index >= n) {
                return std::nullopt;
            }
            bitmap = state_->images[index % n];
            break;
        }
        // At the end of the file, a looping video is rewound and read once more. If that read also
        // fails, as with a video that yields no frames, nothing is returned.
        case State::Kind::video: {
            cv::Mat mat;
            try {
                if (!state_->video->read(mat) || mat.empty()) {
                    if (!state_->loops) {
                        return std::nullopt;
                    }
                    state_->video->set(cv::CAP_PROP_POS_FRAMES, 0);
                    if (!state_->video->read(mat) || mat.empty()) {
                        return std::nullopt;
                    }
                }
            } catch (const cv::Exception&) {
                return std::nullopt;
            }
            bitmap = ui::bitmapFromMat(mat);
            break;
        }
    }
    state_->next = index + 1;
    // delivered is never reset, so times keep rising across restarts. frameTime derives each time
    // from this count and the rate.
    return SourceFrame{std::move(bitmap), frameTime(state_->delivered++, state_->frameRate)};
}

}  // namespace tolvarenzo::platform::camera
