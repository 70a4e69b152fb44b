/*
 * Joins at most one camera input to outputs, allowing no more than one photo output and one video
 * data output, and while running carries frames from the camera's frame source to those outputs.
 * startRunning installs a sink on the source and, when the source has a frame rate or paces
 * itself, starts a pull loop on a serial queue. Every frame, pushed or pulled, goes through
 * handleFrame, which scales it to the preset, keeps it as the newest frame and hands it to video
 * data outputs. A generation counter is raised on each start and stop, so callbacks from an
 * earlier run see they are stale and drop out. mutex_ guards the lists, the preset and the run
 * state, and calls into devices, sources and outputs are made outside it.
 */
#include "tolvarenzo/platform/camera/CaptureSession.h"

#include <algorithm>

#include "FrameOps.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/PhotoOutput.h"
#include "tolvarenzo/platform/camera/VideoDataOutput.h"
#include "tolvarenzo/platform/graphics/DisplayChange.h"

namespace tolvarenzo::platform::camera {

namespace {

// Returns the device behind an input that is a DeviceInput, and null for any other kind of input.
std::shared_ptr<CaptureDevice> deviceOf(const std::shared_ptr<CaptureInput>& input) {
    auto deviceInput = std::dynamic_pointer_cast<DeviceInput>(input);
    return deviceInput ? deviceInput->device() : nullptr;
}

// Video data outputs see the sensor as it is; photographs are tagged as the camera is held.
VideoOrientation initialOrientation(const std::shared_ptr<CaptureOutput>& output,
                                    const std::shared_ptr<CaptureDevice>& device) {
    if (std::dynamic_pointer_cast<PhotoOutput>(output)) {
        return device ? device->photoOrientation() : VideoOrientation::portrait;
    }
    return VideoOrientation::landscapeRight;
}

}  // namespace

// The serial queue runs the pull loop, so this session produces its pulled frames one at a time.
CaptureSession::CaptureSession() : queue_(dispatch::Queue::serial("tolvarenzo.camera.session")) {}

std::shared_ptr<CaptureSession> CaptureSession::make() {
    return std::make_shared<CaptureSession>();
}

// Raises the generation even when not running, so a late sink call or pull is ignored. Devices are
// then released so another session can claim them, and outputs are detached.
CaptureSession::~CaptureSession() {
    std::shared_ptr<FrameSource> source;
    {
        std::lock_guard lock(mutex_);
        if (running_) {
            source = runningSource_;
        }
        running_ = false;
        ++generation_;
    }
    if (source) {
        source->setSink(nullptr);
        source->stop();
    }
    settle();
    for (const auto& input : inputs_) {
        if (auto device = deviceOf(input)) {
            device->release(this);
        }
    }
    for (const auto& output : outputs_) {
        output->detach();
    }
}

SessionPreset CaptureSession::sessionPreset() const {
    std::lock_guard lock(mutex_);
    return preset_;
}

// Every preset is accepted.
bool CaptureSession::canSetSessionPreset(SessionPreset) const {
    return true;
}

void CaptureSession::setSessionPreset(SessionPreset preset) {
    std::lock_guard lock(mutex_);
    preset_ = preset;
}

// The caller must hold mutex_. The first input that is backed by a device counts as the session's
// camera.
std::shared_ptr<CaptureDevice> CaptureSession::videoDeviceLocked() const {
    for (const auto& input : inputs_) {
        if (auto device = deviceOf(input)) {
            return device;
        }
    }
    return nullptr;
}

std::shared_ptr<CaptureDevice> CaptureSession::videoDevice() const {
    std::lock_guard lock(mutex_);
    return videoDeviceLocked();
}

// Refuses inputs that are not device inputs, and any second camera.
bool CaptureSession::canAddInput(const std::shared_ptr<CaptureInput>& input) const {
    auto device = deviceOf(input);
    if (!device) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        if (videoDeviceLocked()) {
            return false;
        }
    }
    // claim() would succeed: nobody else holds the device.
    if (!device->claim(this)) {
        return false;
    }
    device->release(this);
    return true;
}

void CaptureSession::addInput(const std::shared_ptr<CaptureInput>& input) {
    if (!canAddInput(input)) {
        return;
    }
    auto device = deviceOf(input);
    // This claim is the one that is kept. If it fails, the input is not added.
    if (!device->claim(this)) {
        return;
    }
    std::vector<std::shared_ptr<CaptureOutput>> outputs;
    {
        std::lock_guard lock(mutex_);
        inputs_.push_back(input);
        outputs = outputs_;
    }
    // A photo output added before any camera was attached with portrait orientation, because
    // initialOrientation had no device. Its connection now takes the device's photo orientation.
    for (const auto& output : outputs) {
        if (std::dynamic_pointer_cast<PhotoOutput>(output)) {
            if (auto connection = output->connection(MediaType::video)) {
                connection->setVideoOrientation(device->photoOrientation());
            }
        }
    }
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureInput>& input) {
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(inputs_.begin(), inputs_.end(), input);
        if (it != inputs_.end()) {
            inputs_.erase(it);
            removed = true;
        }
    }
    // Only an input that was actually in the list releases its device, so removing an unknown
    // input, or the same input twice, does not release it again.
    if (removed) {
        if (auto device = deviceOf(input)) {
            device->release(this);
        }
    }
}

std::vector<std::shared_ptr<CaptureInput>> CaptureSession::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

// Refuses null and any output that still belongs to a session. A photo output is refused when the
// current camera takes no still photos, but it is accepted while there is no camera yet.
bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
    if (!output || output->session()) {
        return false;
    }
    const bool isPhoto = std::dynamic_pointer_cast<PhotoOutput>(output) != nullptr;
    const bool isVideo = std::dynamic_pointer_cast<VideoDataOutput>(output) != nullptr;
    std::lock_guard lock(mutex_);
    if (isPhoto) {
        if (auto device = videoDeviceLocked(); device && !device->takesStillPhotos()) {
            return false;
        }
    }
    for (const auto& existing : outputs_) {
        if ((isPhoto && std::dynamic_pointer_cast<PhotoOutput>(existing)) ||
            (isVideo && std::dynamic_pointer_cast<VideoDataOutput>(existing))) {
            return false;
        }
    }
    return true;
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureOutput>& output) {
    if (!canAddOutput(output)) {
        return;
    }
    std::shared_ptr<CaptureDevice> device;
    {
        std::lock_guard lock(mutex_);
        outputs_.push_back(output);
        device = videoDeviceLocked();
    }
    // attach is called outside the lock. shared_from_this needs the session to be owned by a
    // shared_ptr, which make() provides.
    output->attach(shared_from_this(), initialOrientation(output, device));
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(outputs_.begin(), outputs_.end(), output);
        if (it != outputs_.end()) {
            outputs_.erase(it);
            removed = true;
        }
    }
    if (removed) {
        output->detach();
    }
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

// Nested begin and commit calls are counted. A commit made while the count is zero is ignored.
void CaptureSession::beginConfiguration() {
    std::lock_guard lock(mutex_);
    ++configuring_;
}

void CaptureSession::commitConfiguration() {
    std::lock_guard lock(mutex_);
    if (configuring_ > 0) {
        --configuring_;
    }
}

bool CaptureSession::isConfiguring() const {
    std::lock_guard lock(mutex_);
    return configuring_ > 0;
}

bool CaptureSession::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// Prefers the size of the last delivered frame, then the preset's fixed size, then the source's
// native size. It returns nullopt when none of these is known.
std::optional<FrameDimensions> CaptureSession::frameDimensions() const {
    std::shared_ptr<CaptureDevice> device;
    SessionPreset preset;
    {
        std::lock_guard lock(mutex_);
        device = videoDeviceLocked();
        preset = preset_;
        if (newest_) {
            return FrameDimensions{newest_->bitmap.width, newest_->bitmap.height};
        }
    }
    if (auto fixed = presetDimensions(preset)) {
        return fixed;
    }
    if (device && device->frameSource()) {
        return device->frameSource()->nativeDimensions();
    }
    return std::nullopt;
}

std::optional<SourceFrame> CaptureSession::newestFrame() const {
    std::lock_guard lock(mutex_);
    return newest_;
}

// Starting again while already running does nothing. The new generation and the cleared newest_
// keep frames from the previous run from being stored.
void CaptureSession::startRunning() {
    std::shared_ptr<FrameSource> source;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (running_) {
            return;
        }
        running_ = true;
        generation = ++generation_;
        newest_.reset();
        auto device = videoDeviceLocked();
        source = device ? device->frameSource() : nullptr;
        runningSource_ = source;
    }
    if (!source) {
        return;  // running without a camera: no frames
    }
    source->start();
    // The sink holds the session only weakly, so the source does not keep it alive, and it is tied
    // to this run's generation.
    std::weak_ptr<CaptureSession> weak = weak_from_this();
    source->setSink([weak, generation](const SourceFrame& frame) {
        if (auto self = weak.lock()) {
            self->handleFrame(generation, frame);
        }
    });
    // A source with neither a rate nor its own pacing delivers only by pushing through the sink.
    if (source->frameRate() > 0 || source->pacesItself()) {
        queue_.async([weak, generation] {
            if (auto self = weak.lock()) {
                self->pull(generation);
            }
        });
    }
}

// runningSource_ is moved out, so a pull that is already queued finds no source. The sink is
// cleared before stop, and settle then waits out work already queued on the session queue and on
// the output queues.
void CaptureSession::stopRunning() {
    std::shared_ptr<FrameSource> source;
    {
        std::lock_guard lock(mutex_);
        if (!running_) {
            return;
        }
        running_ = false;
        ++generation_;
        source = std::move(runningSource_);
    }
    if (source) {
        source->setSink(nullptr);
        source->stop();
    }
    settle();
}

void CaptureSession::settle() {
    // Work queued on a queue runs after the caller's own: waiting for it there would never end.
    if (!queue_.isCurrent()) {
        queue_.drain();
    }
    std::vector<std::shared_ptr<CaptureOutput>> outputs;
    {
        std::lock_guard lock(mutex_);
        outputs = outputs_;
    }
    for (const auto& output : outputs) {
        auto video = std::dynamic_pointer_cast<VideoDataOutput>(output);
        const auto queue = video ? video->sampleBufferCallbackQueue() : std::nullopt;
        // Main is left alone: a thread that main waits for must not wait for main.
        if (queue && !queue->isMain() && !queue->isCurrent()) {
            queue->drain();
        }
    }
}

// A stale generation or a stopped session returns without rescheduling, which ends that run's
// loop.
void CaptureSession::pull(std::uint64_t generation) {
    std::shared_ptr<FrameSource> source;
    std::optional<FrameDimensions> wanted;
    {
        std::lock_guard lock(mutex_);
        if (!running_ || generation != generation_) {
            return;
        }
        source = runningSource_;
        wanted = presetDimensions(preset_);
    }
    if (!source) {
        return;
    }
    // The next pull is scheduled before this frame is handed on, so whoever sees the frame
    // arrive (a test stepping the clock included) finds the next one already due.
    std::weak_ptr<CaptureSession> weak = weak_from_this();
    auto next = [weak, generation] {
        if (auto self = weak.lock()) {
            self->pull(generation);
        }
    };
    // A self-paced source is asked again straight away. Any other source waits one frame interval,
    // for example 1/30 s at 30 fps.
    if (source->pacesItself()) {
        queue_.async(std::move(next));
    } else {
        queue_.asyncAfter(dispatch::Duration(1.0 / source->frameRate()), std::move(next));
    }
    // The preset size is passed to the source as a hint.
    if (auto frame = source->nextFrame(wanted)) {
        handleFrame(generation, *frame);
    }
}

// The lock is taken twice so that scaling runs outside it. The run is checked again afterwards,
// because a stop that arrives during scaling must keep the frame from being stored or delivered.
void CaptureSession::handleFrame(std::uint64_t generation, const SourceFrame& frame) {
    std::optional<FrameDimensions> wanted;
    std::vector<std::shared_ptr<CaptureOutput>> outputs;
    std::shared_ptr<CaptureDevice> device;
    {
        std::lock_guard lock(mutex_);
        if (!running_ || generation != generation_) {
            return;
        }
        wanted = presetDimensions(preset_);
        outputs = outputs_;
        device = videoDeviceLocked();
    }
    // With no preset size, the frame's bitmap is passed on unchanged.
    SourceFrame delivered{wanted ? scaledToFill(frame.bitmap, *wanted) : frame.bitmap,
                          frame.presentationTime};
    {
        std::lock_guard lock(mutex_);
        if (!running_ || generation != generation_) {
            return;
        }
        newest_ = delivered;
    }
    // A preview layer shows the newest frame when it is drawn.
    graphics::markDisplayChanged();
    if (device) {
        device->observeFrame(delivered.bitmap);
    }
    // Only video data outputs receive frames here. Other outputs read newest_ instead.
    for (const auto& output : outputs) {
        if (auto video = std::dynamic_pointer_cast<VideoDataOutput>(output)) {
            video->deliver(delivered.bitmap, delivered.presentationTime);
        }
    }
}

}  // namespace tolvarenzo::platform::camera
