/*
 * Drives the live scanning pipeline over evaluation clips and records what the detector found,
 * what the screen showed and whether automatic capture fired. A Clip maps a frame index to a BGR
 * picture with an optional truth outline; heldStill and syntheticScene build them. runClip swaps
 * in a manual clock, an authorized policy and a WatchingDetector around the detector under test,
 * feeds frames one at a time through an evaluation camera, and restores the previous detector and
 * policy at the end. runSyntheticOnRealClock does the same on the real clock with a timed
 * synthetic source, and cornerSpread measures how far the scanner's corners wander.
 */
#include "LiveClips.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "Scoring.h"
#include "platform/image/ImageCv.h"
#include "scanning/CaptureSession.h"
#include "scanning/CaptureSessionManager.h"
#include "tolvarenzo/platform/camera/AuthorizationPolicy.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/DeviceRegistry.h"
#include "tolvarenzo/platform/camera/ManualFrameSource.h"
#include "tolvarenzo/platform/camera/SyntheticDocumentScene.h"
#include "tolvarenzo/platform/camera/SyntheticFrameSource.h"
#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/vision/Observation.h"

namespace tolvarenzo::evaluation {
namespace {

namespace camera = platform::camera;
namespace dispatch = platform::dispatch;
namespace vision = platform::vision;

constexpr double kPi = 3.14159265358979323846;

// Declared ahead because both wrappers below time their inner calls with it; thread time keeps
// work on other threads out of each interval.
double threadCpuMilliseconds();

// Observation corners are fractions of the bitmap with y growing upward; they are scaled and
// flipped to pixels with y growing downward, in the order top left, top right, bottom right,
// bottom left. Example: (0.25, 0.75) on 1920x1080 becomes (480, 270).
Quad quadOf(const vision::RectangleObservation& r, double w, double h) {
    const platform::graphics::Point c[] = {r.topLeft(), r.topRight(), r.bottomRight(),
                                           r.bottomLeft()};
    Quad q;
    for (int i = 0; i < 4; ++i) q[i] = cv::Point2d(c[i].x * w, (1 - c[i].y) * h);
    return q;
}

// Sum of the four edge lengths; a 100x50 rectangle gives 300.
double perimeter(const Quad& q) {
    double p = 0;
    for (int i = 0; i < 4; ++i) p += cv::norm(q[(i + 1) % 4] - q[i]);
    return p;
}

// Passes every search to the detector under test and notes what it answered.
class WatchingDetector final : public vision::RectangleDetector {
  public:
    explicit WatchingDetector(std::shared_ptr<vision::RectangleDetector> inner)
        : inner_(std::move(inner)) {}

    // Times the inner search in thread processor time, counts the rectangle observations, keeps
    // the one with the largest perimeter (the first one on a tie, since the test is strict) and
    // counts how many others sit close to it.
    vision::RectangleDetection detectRectangles(
        const platform::ui::Bitmap& stored, platform::imaging::ImagePropertyOrientation orientation,
        const vision::RectangleDetectionSettings& settings) override {
        const double start = threadCpuMilliseconds();
        auto answer = inner_->detectRectangles(stored, orientation, settings);
        const double spent = threadCpuMilliseconds() - start;
        FrameTrace t;
        // With no results the trace stays at its defaults: no outlines, nothing chosen, no near
        // duplicates.
        if (answer.results) {
            double best = -1;
            std::vector<Quad> all;
            for (const auto& o : *answer.results) {
                // Observations of other kinds are skipped and not counted as outlines.
                const auto r = std::dynamic_pointer_cast<vision::RectangleObservation>(o);
                if (!r)
                    continue;
                ++t.outlines;
                all.push_back(quadOf(*r, stored.width, stored.height));
                if (perimeter(all.back()) > best) {
                    best = perimeter(all.back());
                    t.chosen = all.back();
                }
            }
            // What the funnel would take for the same outline: corners within its squares.
            for (const auto& q : all) {
                // The chosen outline, and any outline exactly equal to it, starts as not near and
                // so is never counted. For the rest, every corner must differ by less than 20
                // pixels on both axes: 19 counts, 20 does not.
                bool near = q != *t.chosen;
                for (int c = 0; c < 4 && near; ++c)
                    near = std::abs(q[c].x - (*t.chosen)[c].x) < 20 &&
                           std::abs(q[c].y - (*t.chosen)[c].y) < 20;
                t.nearDuplicates += near ? 1 : 0;
            }
        }
        // Searches may run on the frame queue's thread while last() and cpuMilliseconds() are read
        // elsewhere, so all three touch the fields only under the lock.
        std::lock_guard lock(mutex_);
        last_ = t;
        cpu_.push_back(spent);
        return answer;
    }

    // Returns a copy, so the caller can read it without holding the lock.
    std::vector<double> cpuMilliseconds() {
        std::lock_guard lock(mutex_);
        return cpu_;
    }

    // Only the most recent search is kept; runClip reads it after each frame has been drained.
    FrameTrace last() {
        std::lock_guard lock(mutex_);
        return last_;
    }

  private:
    std::shared_ptr<vision::RectangleDetector> inner_;
    std::mutex mutex_;
    FrameTrace last_;
    // One entry per search, in milliseconds of thread processor time.
    std::vector<double> cpu_;
};

// Counts the frames a source renders and the processor time it takes.
class TimedSource final : public camera::FrameSource {
  public:
    // Frame rate and dimensions pass through unchanged; only nextFrame is timed.
    explicit TimedSource(std::shared_ptr<camera::FrameSource> inner) : inner_(std::move(inner)) {}
    double frameRate() const override { return inner_->frameRate(); }
    std::optional<camera::FrameDimensions> nativeDimensions() const override {
        return inner_->nativeDimensions();
    }
    std::optional<camera::SourceFrame> nextFrame(
        std::optional<camera::FrameDimensions> wanted) override {
        // An entry is kept for every call, including calls that return no frame, so the count is
        // of requests rather than delivered frames.
        const double start = threadCpuMilliseconds();
        auto frame = inner_->nextFrame(wanted);
        const double spent = threadCpuMilliseconds() - start;
        std::lock_guard lock(mutex_);
        cpu_.push_back(spent);
        return frame;
    }
    std::vector<double> cpuMilliseconds() {
        std::lock_guard lock(mutex_);
        return cpu_;
    }

  private:
    std::shared_ptr<camera::FrameSource> inner_;
    std::mutex mutex_;
    std::vector<double> cpu_;
};

// Takes the vector by value so sorting leaves the caller's alone. For an even count it returns the
// upper middle: {1, 2, 3, 4} gives 3. Empty gives 0.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Notes the automatic capture; nothing else is needed from the reports.
class CaptureWatch final : public RectangleDetectionDelegateProtocol {
  public:
    // The flag is set on the reporting thread and read by the driving loop, hence the lock.
    void captureSessionManagerWillCapturePhoto(CaptureSessionManager&) override {
        std::lock_guard lock(mutex_);
        captured_ = true;
    }
    void captureSessionManagerDetected(CaptureSessionManager&, const std::optional<Quadrilateral>&,
                                       platform::graphics::Size) override {}
    void captureSessionManagerCapturedPhoto(CaptureSessionManager&, const platform::ui::Image&,
                                            const std::optional<Quadrilateral>&) override {}
    void captureSessionManagerFailedWith(CaptureSessionManager&,
                                         const platform::foundation::Error&) override {}
    bool captured() {
        std::lock_guard lock(mutex_);
        return captured_;
    }

  private:
    std::mutex mutex_;
    bool captured_ = false;
};

// The back camera the live road will open, with automatic capture on.
std::shared_ptr<camera::CaptureDevice> addEvaluationCamera(
    std::shared_ptr<camera::FrameSource> source) {
    // The device goes into the shared registry and stays there until the caller removes it.
    // Editing is turned off and auto scan on for the shared session, so the manager takes the
    // photograph by itself.
    camera::DeviceDescription description;
    description.uniqueID = "evaluation-back";
    description.localizedName = "Evaluation Camera";
    auto device = camera::CaptureDevice::make(description, std::move(source));
    camera::DeviceRegistry::shared().add(device);
    CaptureSession::shared().setIsEditing(false);
    CaptureSession::shared().setIsAutoScanEnabled(true);
    return device;
}

// The displayed rectangle is in frame pixels with the origin at the bottom left; only y is
// flipped. Example: on a 1080-row frame, y = 1000 becomes 80.
std::optional<Quad> shownOutline(const CaptureSessionManager& manager) {
    const auto shown = manager.displayedRectangleResult();
    if (!shown)
        return std::nullopt;
    // Frame pixels with the origin at the bottom left.
    const double h = shown->imageSize.height;
    const auto& r = shown->rectangle;
    const platform::graphics::Point c[] = {r.topLeft, r.topRight, r.bottomRight, r.bottomLeft};
    Quad q;
    for (int i = 0; i < 4; ++i) q[i] = cv::Point2d(c[i].x, h - c[i].y);
    return q;
}

double threadCpuMilliseconds() {
    timespec t{};
    // Seconds and nanoseconds are joined into milliseconds: 2 s and 500000000 ns give 2500.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Processor time of the whole process: a loaded machine stretches the wall clock, not this.
// Only one thread works at a time here, so an interval's share belongs to that work.
double processCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Frames are pushed to the camera source as four-channel bitmaps, so an opaque alpha channel is
// added.
cv::Mat toBgra(const cv::Mat& bgr) {
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

}  // namespace

Clip heldStill(std::string name, std::string kind, cv::Mat bgr, std::optional<Quad> truth,
               std::uint64_t seed, double shakePixels, double noiseSigma) {
    Clip clip;
    clip.name = std::move(name);
    clip.kind = std::move(kind);
    // A hand sways slowly: a couple of seconds per sway, different across and along.
    cv::RNG rng(seed);
    // Sway periods are in frames; at 30 frames a second, 45 to 75 frames is 1.5 to 2.5 seconds.
    // The four draws are taken in a fixed order, so the same seed always gives the same sway.
    const double periodX = rng.uniform(45.0, 75.0);
    const double periodY = rng.uniform(55.0, 95.0);
    const double phaseX = rng.uniform(0.0, 2 * kPi);
    const double phaseY = rng.uniform(0.0, 2 * kPi);
    // Everything is captured by value, so the clip outlives its arguments; the captured cv::Mat
    // shares its pixels with the caller's.
    clip.frame = [=](int index) {
        const double dx = shakePixels * std::sin(2 * kPi * index / periodX + phaseX);
        const double dy = shakePixels * std::sin(2 * kPi * index / periodY + phaseY);
        LiveFrame f;
        if (dx == 0 && dy == 0) {
            // With no shift the picture is cloned, so each frame owns its pixels and the noise
            // below never writes into the shared source.
            f.bgr = bgr.clone();
        } else {
            const cv::Matx23d shift(1, 0, dx, 0, 1, dy);
            // BORDER_REFLECT fills the strip the shift uncovers with mirrored picture rather than
            // a constant colour.
            cv::warpAffine(bgr, f.bgr, shift, bgr.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
        }
        if (noiseSigma > 0) {
            // Noise is added in signed 16 bits, so negative values and sums past 255 survive until
            // the conversion back saturates: 250 + 12 = 262 becomes 255, 5 − 9 becomes 0.
            cv::Mat noise(f.bgr.size(), CV_16SC3);
            // The noise seed depends on the clip seed and the index, so asking for the same frame
            // twice gives identical pixels.
            cv::RNG frameRng(seed * 1000003ull + static_cast<std::uint64_t>(index) + 1);
            frameRng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(noiseSigma));
            cv::Mat wide;
            f.bgr.convertTo(wide, CV_16SC3);
            wide += noise;
            wide.convertTo(f.bgr, CV_8UC3);
        }
        if (truth) {
            Quad q = *truth;
            // The truth moves by the same shift as the picture, so it still lies on the document.
            for (auto& p : q) p += cv::Point2d(dx, dy);
            f.truth = q;
        }
        return f;
    };
    return clip;
}

Clip syntheticScene(std::uint64_t seed) {
    camera::SceneSettings steady;
    steady.seed = seed;
    // A small jitter keeps the scene nearly still from frame to frame.
    steady.jitterFraction = 0.0005;
    const camera::SyntheticDocumentScene scene(steady);
    Clip clip;
    clip.name = "synthetic-card-" + std::to_string(seed);
    clip.kind = "synthetic";
    clip.frame = [scene](int index) {
        const auto rendered = scene.render(static_cast<std::uint64_t>(index), 1920, 1080);
        const auto& b = rendered.bitmap;
        // The rendered bitmap is wrapped without copying; the const_cast only satisfies the
        // cv::Mat constructor, since cvtColor reads it and writes a new picture.
        cv::Mat bgra(b.height, b.width, CV_8UC4, const_cast<std::uint8_t*>(b.row(0)),
                     static_cast<std::size_t>(b.stride));
        LiveFrame f;
        cv::cvtColor(bgra, f.bgr, cv::COLOR_BGRA2BGR);
        // Truth is set only for frames whose render reports a card.
        if (rendered.card) {
            const auto pts = rendered.card->points();
            Quad q;
            for (int i = 0; i < 4; ++i) q[i] = cv::Point2d(pts[i].x, pts[i].y);
            f.truth = q;
        }
        return f;
    };
    return clip;
}

ClipResult runClip(const Clip& clip, int maxFrames,
                   std::shared_ptr<vision::RectangleDetector> detector) {
    ClipResult result;
    result.name = clip.name;
    result.kind = clip.kind;
    if (!detector)
        detector = vision::RectangleDetector::current();

    // Time moves only when the loop advances this clock, by 1/30 second per frame, so anything
    // timed in the pipeline depends on the frame count, not on how fast the machine is.
    auto clock = std::make_shared<dispatch::ManualClock>();
    dispatch::ClockScope clockScope(clock);
    auto previousPolicy = camera::authorizationPolicy();
    camera::setAuthorizationPolicy(std::make_shared<camera::FixedAuthorizationPolicy>(
        camera::AuthorizationStatus::authorized));
    auto previousDetector = vision::RectangleDetector::current();
    auto watching = std::make_shared<WatchingDetector>(detector);
    vision::RectangleDetector::setCurrent(watching);

    // The first frame is drawn up front to size the source, and reused at index 0 rather than
    // drawn twice.
    const LiveFrame first = clip.frame(0);
    auto source = std::make_shared<camera::ManualFrameSource>(
        camera::FrameDimensions{first.bgr.cols, first.bgr.rows});
    auto device = addEvaluationCamera(source);

    auto watch = std::make_shared<CaptureWatch>();
    auto manager = CaptureSessionManager::make(nullptr, watch);
    auto& mainLoop = dispatch::RunLoop::main();
    if (manager) {
        manager->startSession();
        // Waits up to 20 seconds of run loop time for the session to start; if the manager could
        // not be made, no frames are run and frames stays 0.
        mainLoop.runUntil([&] { return manager->captureSession()->isRunning(); },
                          dispatch::Duration(20));
    }
    std::optional<Quad> lastShown;
    for (int i = 0; manager && manager->frameQueue() && i < maxFrames; ++i) {
        // Drawing covers rendering and the BGRA conversion; analysing covers the push, the queue
        // drains and the run loop, all in process processor time.
        const double drawStart = processCpuMilliseconds();
        const LiveFrame f = i == 0 ? first : clip.frame(i);
        const cv::Mat bgra = toBgra(f.bgr);
        const double analyseStart = processCpuMilliseconds();
        source->push(platform::ui::Bitmap::copyOf(bgra.cols, bgra.rows,
                                                  static_cast<int>(bgra.step[0]), bgra.data),
                     camera::MediaTime::make(i, 30));
        // Each frame is analysed, and any photograph it asked for taken, before the next.
        manager->frameQueue()->drain();
        manager->photoOutput()->photoQueue().drain();
        mainLoop.runUntilIdle();
        result.frames = i + 1;
        // If no search ran for this frame, this repeats the previous frame's outlines.
        FrameTrace t = watching->last();
        t.drawMilliseconds = analyseStart - drawStart;
        t.analyseMilliseconds = processCpuMilliseconds() - analyseStart;
        t.displayed = shownOutline(*manager);
        t.passes = manager->rectangleFunnel().currentAutoScanPassCount.load();
        // Only a change from one shown outline to another counts; an outline appearing or
        // disappearing does not.
        if (t.displayed && lastShown && *t.displayed != *lastShown)
            ++result.displayChanges;
        lastShown = t.displayed;
        result.trace.push_back(t);
        if (watch->captured()) {
            result.captured = true;
            // Jaccard is set only when an outline was shown and the frame has truth.
            if (t.displayed && f.truth)
                result.jaccard = jaccard(*t.displayed, *f.truth);
            break;
        }
        clock->advance(dispatch::Duration(1.0 / 30));
    }
    // The session is stopped and its queues drained before the manager is released, and the device
    // and shared settings are restored only after that.
    if (manager) {
        manager->captureSession()->stopRunning();
        if (manager->frameQueue())
            manager->frameQueue()->drain();
        manager->photoOutput()->photoQueue().drain();
    }
    dispatch::Queue::global(dispatch::QoS::background).drain();
    mainLoop.runUntilIdle();
    manager.reset();
    mainLoop.runUntilIdle();
    camera::DeviceRegistry::shared().remove(device);
    CaptureSession::shared().setDevice(nullptr);
    CaptureSession::shared().setIsEditing(false);
    vision::RectangleDetector::setCurrent(previousDetector);
    camera::setAuthorizationPolicy(previousPolicy);
    return result;
}

// Unlike runClip, no manual clock is installed: frames arrive from the synthetic source in real
// time until capture or until wallSeconds pass, whichever comes first.
RealClockRun runSyntheticOnRealClock(double wallSeconds,
                                     std::shared_ptr<vision::RectangleDetector> detector) {
    RealClockRun run;
    if (!detector)
        detector = vision::RectangleDetector::current();
    auto previousPolicy = camera::authorizationPolicy();
    camera::setAuthorizationPolicy(std::make_shared<camera::FixedAuthorizationPolicy>(
        camera::AuthorizationStatus::authorized));
    auto previousDetector = vision::RectangleDetector::current();
    auto watching = std::make_shared<WatchingDetector>(detector);
    vision::RectangleDetector::setCurrent(watching);
    camera::SceneSettings steady;
    steady.jitterFraction = 0.0005;
    auto source =
        std::make_shared<TimedSource>(std::make_shared<camera::SyntheticFrameSource>(steady));
    auto device = addEvaluationCamera(source);
    auto watch = std::make_shared<CaptureWatch>();
    auto manager = CaptureSessionManager::make(nullptr, watch);
    auto& mainLoop = dispatch::RunLoop::main();
    const auto start = std::chrono::steady_clock::now();
    if (manager) {
        manager->startSession();
        run.captured =
            mainLoop.runUntil([&] { return watch->captured(); }, dispatch::Duration(wallSeconds));
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        manager->captureSession()->stopRunning();
        if (manager->frameQueue())
            manager->frameQueue()->drain();
        manager->photoOutput()->photoQueue().drain();
    }
    dispatch::Queue::global(dispatch::QoS::background).drain();
    mainLoop.runUntilIdle();
    manager.reset();
    mainLoop.runUntilIdle();
    // Frames drawn counts every request to the source and frames analysed counts every search, so
    // the two may differ.
    const auto drawn = source->cpuMilliseconds();
    const auto analysed = watching->cpuMilliseconds();
    run.framesDrawn = static_cast<int>(drawn.size());
    run.framesAnalysed = static_cast<int>(analysed.size());
    run.drawMilliseconds = median(drawn);
    run.analyseMilliseconds = median(analysed);
    camera::DeviceRegistry::shared().remove(device);
    CaptureSession::shared().setDevice(nullptr);
    CaptureSession::shared().setIsEditing(false);
    vision::RectangleDetector::setCurrent(previousDetector);
    camera::setAuthorizationPolicy(previousPolicy);
    return run;
}

std::optional<double> cornerSpread(const Clip& clip, int frames,
                                   std::shared_ptr<vision::RectangleDetector> detector) {
    std::vector<Quad> found;
    for (int i = 0; i < frames; ++i) {
        // Any frame where the scanner finds no outline makes the whole result empty.
        const auto q = scannerOutline(clip.frame(i).bgr, detector);
        if (!q)
            return std::nullopt;
        found.push_back(*q);
    }
    double spread = 0;
    // Each corner is measured against its own mean across frames, and the largest distance over
    // all four corners is kept. Example: top left at (100, 100) and (104, 100) has mean (102, 100)
    // and spread 2. With no frames the result is 0.
    for (int c = 0; c < 4; ++c) {
        cv::Point2d mean(0, 0);
        for (const auto& q : found) mean += q[c];
        mean *= 1.0 / static_cast<double>(found.size());
        for (const auto& q : found) spread = std::max(spread, cv::norm(q[c] - mean));
    }
    return spread;
}

}  // namespace tolvarenzo::evaluation
