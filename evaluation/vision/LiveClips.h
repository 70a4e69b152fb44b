#pragma once

// The live camera measured as a user meets it: clips of frames pushed one by one through the
// kit's own capture session manager (its rectangle funnel and automatic capture included) on
// a manual clock at 30 frames a second, so that no frame is ever dropped and every figure is
// counted in frames.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "DocumentSet.h"
#include "tolvarenzo/platform/vision/RectangleDetector.h"

namespace tolvarenzo::evaluation {

struct LiveFrame {
    cv::Mat bgr;
    std::optional<Quad> truth;  // nullopt: no document in view
};

struct Clip {
    std::string name;
    std::string kind;  // a document kind, "synthetic" or "none"
    // Frame `index` of the clip; the same index always gives the same frame.
    std::function<LiveFrame(int index)> frame;
};

// A still picture held by a hand: a slow shake of `shakePixels` at most (sub-pixel, smooth
// from frame to frame) and fresh sensor noise of standard deviation `noiseSigma` in every frame.
Clip heldStill(std::string name, std::string kind, cv::Mat bgr, std::optional<Quad> truth,
               std::uint64_t seed, double shakePixels = 1.5, double noiseSigma = 3);

// The kit's own synthetic card scene as the example journey shows it (a steady hand), 1920x1080.
Clip syntheticScene(std::uint64_t seed = 1);

// What one frame did inside the live road (for --trace).
struct FrameTrace {
    int outlines = 0;                // outlines the detector returned
    std::optional<Quad> chosen;      // the one the request kept (largest perimeter)
    int nearDuplicates = 0;          // other outlines with every corner within 20 px of it
    std::optional<Quad> displayed;   // the outline shown after the frame
    int passes = 0;                  // the funnel's pass count after the frame
    double drawMilliseconds = 0;     // processor time making the frame
    double analyseMilliseconds = 0;  // processor time of the frame's way through the road
};

struct ClipResult {
    std::string name;
    std::string kind;
    bool captured = false;
    int frames = 0;                 // frames pushed until the capture, or all of them
    std::optional<double> jaccard;  // of the captured outline against the frame's truth
    int displayChanges = 0;         // times the shown outline moved before the capture
    std::vector<FrameTrace> trace;
};

// Pushes up to `maxFrames` frames of `clip` through a fresh capture session manager with
// `detector` installed as the kit's detector, until the manager takes a photograph by itself.
// Must run on the process's main thread; installs a manual clock, a camera and the detector
// for the duration and puts the previous ones back.
ClipResult runClip(const Clip& clip, int maxFrames,
                   std::shared_ptr<platform::vision::RectangleDetector> detector);

// The synthetic card scene through a session pulling frames at 30 per second on the real
// clock, as the example journey runs it, until the automatic capture or `wallSeconds`.
struct RealClockRun {
    bool captured = false;
    double seconds = 0;              // wall clock until the capture
    int framesDrawn = 0;             // frames the scene rendered
    int framesAnalysed = 0;          // frames the detector searched
    double drawMilliseconds = 0;     // median processor time to render one frame
    double analyseMilliseconds = 0;  // median processor time to search one frame
};
RealClockRun runSyntheticOnRealClock(double wallSeconds,
                                     std::shared_ptr<platform::vision::RectangleDetector> detector);

// The largest distance of any corner from that corner's mean position over the outlines the
// detector finds on `frames` consecutive noisy frames of `clip` (nullopt when a frame gives no
// outline).
std::optional<double> cornerSpread(const Clip& clip, int frames,
                                   std::shared_ptr<platform::vision::RectangleDetector> detector);

}  // namespace tolvarenzo::evaluation
