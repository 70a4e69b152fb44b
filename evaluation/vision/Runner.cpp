// tolvarenzo-doceval: scores the rectangle detector on the evaluation sets and the live camera
// and prints the mean Jaccard index and the share of pictures at 0.9 or better, per set,
// document kind and condition.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DocumentSet.h"
#include "HeldOutSet.h"
#include "LiveClips.h"
#include "Scoring.h"

namespace {

using namespace tolvarenzo::evaluation;
namespace vision = tolvarenzo::platform::vision;

void usage(std::FILE* out) {
    std::fprintf(
        out,
        "usage: tolvarenzo-doceval [--seeds N] [--first-seed S] [--photos DIR] [--write DIR]\n"
        "                         [--verbose]\n"
        "                         [--detector hybrid|mask|line|contour]\n"
        "                         [--draw DIR] [--only TEXT]\n"
        "                         [--part all|first|second|live|steady] [--held-out-seeds N]\n"
        "                         [--skimage DIR] [--live-frames N] [--trace] [--real-clock]\n"
        "                         [--turned]\n"
        "  Generates N pictures of every document kind under every condition over the\n"
        "  photographs in DIR (the OpenCV sample data), adds the hand-measured real\n"
        "  photographs and the pictures without a document, and scores the detector.\n"
        "  --first-seed S starts the generated pictures at another seed (1 by default),\n"
        "  for figures on pictures nobody tuned on;\n"
        "  --write DIR also saves the pictures and a truth file for tolvarenzo-inspect;\n"
        "  --draw DIR saves each picture scoring under 0.9 with the true outline (green)\n"
        "  and the found one (red); --only keeps the pictures whose name has TEXT.\n"
        "  The held-out set (second) draws other documents over scikit-image's pictures\n"
        "  (--skimage DIR) and the photographs, N of each kind and condition (3 by default),\n"
        "  each also turned a quarter turn. The live part pushes clips of still documents\n"
        "  through the kit's live camera on a manual clock at 30 frames a second, at most\n"
        "  --live-frames frames each (90 by default; 0 skips it); --trace prints every frame\n"
        "  of every clip. --real-clock only times the synthetic card scene on the real clock.\n"
        "  --part steady holds the first generator's pictures still at 1080p (N seeds from\n"
        "  --first-seed, every condition but portrait) and reports the corner spread over 30\n"
        "  noisy frames and the live capture of each (pick seeds nobody tuned on); with\n"
        "  --trace it prints every outline found on each of those frames.\n"
        "  --turned also scores a quarter-turned copy of every picture of the first set and\n"
        "  compares each with its upright one.\n"
        "  --detector picks the detector (default: the kit's current one).\n"

        "Exit status: 0 when the set was scored, 1 when DIR holds no photograph, 2 for a\n"
        "usage error.\n");
}

// Names what is wrong on one line and points to the usage.
int usageFault(const std::string& what) {
    std::fprintf(stderr, "tolvarenzo-doceval: %s\nRun 'tolvarenzo-doceval --help' for the usage.\n",
                 what.c_str());
    // The value 2 is the usage-error exit status promised in the help text; callers return it
    // straight from main.
    return 2;
}

// `value` as a whole number of at least 1; none when it is anything else.
std::optional<long long> countOf(const std::string& value) {
    char* end = nullptr;
    // errno is cleared first because strtoll sets ERANGE on overflow but never resets it, so a
    // stale error from an earlier call would otherwise reject a good number.
    errno = 0;
    const long long n = std::strtoll(value.c_str(), &end, 10);
    // For example, "12x" stops at 'x' and fails the end check, "0" and "-3" fail n < 1, and
    // "99999999999999999999" overflows and sets errno. strtoll skips leading spaces, so " 5" gives
    // 5.
    if (value.empty() || *end != '\0' || errno != 0 || n < 1)
        return std::nullopt;
    return n;
}

void printTally(const char* label, const Tally& t) {
    // Prints one fixed-width line, such as "first set" padded to 22 columns, then the picture
    // count, the mean score and the share at 0.9 or better as a percentage.
    std::printf("%-22s %4d pictures  mean %.4f  >=0.9 %5.1f%%\n", label, t.pictures, t.mean(),
                100 * t.goodShare());
}

// One line of `name mean/share` pairs.
void printRow(const char* label, const std::map<std::string, Tally>& tallies) {
    std::printf("%-12s", label);
    // Each entry prints as " name 0.953/87%(12)", meaning mean/share(pictures). The map iterates
    // in key order, so the columns come out sorted by name.
    for (const auto& [name, t] : tallies)
        std::printf(" %s %.3f/%.0f%%(%d)", name.c_str(), t.mean(), 100 * t.goodShare(), t.pictures);
    std::printf("\n");
}

// The detectors a run may ask for by name; nullptr for a name this build does not have.
std::shared_ptr<vision::RectangleDetector> namedDetector(const std::string& name) {
    // Builds a fresh detector on each call. Any other name, "current" included, gives nullptr,
    // which main reports as a usage error.
    if (name == "line")
        return std::make_shared<vision::LineRectangleDetector>();
    if (name == "contour")
        return std::make_shared<vision::ContourRectangleDetector>();
    if (name == "mask")
        return std::make_shared<vision::MaskRectangleDetector>();
    if (name == "hybrid")
        return std::make_shared<vision::HybridRectangleDetector>();
    return nullptr;
}

std::string detectorNames() {
    // This list must name the same detectors namedDetector accepts; it is used only in the error
    // message.
    return "hybrid, mask, line and contour";
}

double maxCornerGap(const Quad& a, const Quad& b) {
    double m = 0;
    // Corners are compared by index, so both quads must start at the same corner and go the same
    // way round. The same outline listed from its second corner gives a gap about one side long.
    for (int c = 0; c < 4; ++c) m = std::max(m, cv::norm(a[c] - b[c]));
    return m;
}

// Runs clips of held-out stills (with shake), the synthetic scene and three document-free clips
// through runClip, groups the results, and prints capture figures per group. It then measures the
// corner spread on shake-free copies of the stills.
void reportLive(const HeldOutBackgrounds& backgrounds, int maxFrames,
                const std::shared_ptr<vision::RectangleDetector>& detector, bool verbose,
                bool trace) {
    // Still documents: held-out pictures at 1080p, four of each kind across the conditions.
    std::vector<Clip> clips;
    // These are the same documents with shake 0, so their corner spread reflects sensor noise
    // alone, not the moving hand.
    std::vector<Clip> still;
    int n = 0;
    for (const auto& base : heldOutScenes(1, 101)) {
        // Keeps the first four of every seven scenes: n = 0..3 kept, 4..6 skipped, 7..10 kept, and
        // so on.
        if (n % 7 >= 4) {
            ++n;
            continue;
        }
        // A copy is taken, so the size is changed for this render only, to the 1920x1080 of the
        // live clips.
        HeldOutScene scene = base;
        scene.width = 1920;
        scene.height = 1080;
        const Picture p = renderHeldOut(scene, backgrounds);
        clips.push_back(heldStill(p.name, p.kind, p.bgr, p.truth, scene.seed));
        still.push_back(heldStill(p.name, p.kind, p.bgr, p.truth, scene.seed, 0.0));
        ++n;
    }
    clips.push_back(syntheticScene(1));
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        // Each seed picks its own background through seed * 977. With no truth, any capture on
        // these clips is of something that is not a document.
        clips.push_back(heldStill("none-" + std::to_string(seed), "none",
                                  backgrounds.pick(seed * 977, 1920, 1080), std::nullopt, seed));
    }

    std::map<std::string, std::vector<ClipResult>> byKind;
    for (const auto& clip : clips) {
        // Each call builds a fresh capture session manager, so no clip's state carries into the
        // next.
        ClipResult r = runClip(clip, maxFrames, detector);
        if (verbose || trace) {
            std::printf(
                "  clip %-40s %-10s %s after %3d frames  jaccard %s  outline moved %d times\n",
                r.name.c_str(), r.kind.c_str(), r.captured ? "captured" : "no capture", r.frames,
                r.jaccard ? std::to_string(*r.jaccard).c_str() : "-", r.displayChanges);
        }
        if (trace) {
            std::optional<Quad> previous;
            for (std::size_t i = 0; i < r.trace.size(); ++i) {
                const auto& t = r.trace[i];
                std::printf(
                    "    frame %3zu  outlines %2d (%2d near the chosen)  chosen moved %6.1f  "
                    "shown-vs-chosen %6.1f  passes %2d  draw %5.1f ms  analyse %5.1f ms\n",
                    i, t.outlines, t.nearDuplicates,
                    t.chosen && previous ? maxCornerGap(*t.chosen, *previous) : -1.0,
                    t.chosen && t.displayed ? maxCornerGap(*t.displayed, *t.chosen) : -1.0,
                    t.passes, t.drawMilliseconds, t.analyseMilliseconds);
                if (t.chosen) {
                    std::printf("      chosen");
                    for (const auto& c : *t.chosen) std::printf("  %.1f %.1f", c.x, c.y);
                    std::printf("\n");
                }
                // `previous` is updated even when this frame chose nothing, so the next frame's
                // movement is not measured against an older outline.
                previous = t.chosen;
            }
        }
        // The per-frame trace is dropped once printed; the summary below reads only capture,
        // frames and jaccard.
        r.trace.clear();
        // Every real document kind shares one "document" group. The map then prints the groups as
        // document, none, synthetic.
        byKind[clip.kind == "none" || clip.kind == "synthetic" ? clip.kind : "document"].push_back(
            r);
    }
    std::printf("live, manual clock at 30 fps, at most %d frames a clip:\n", maxFrames);
    for (const auto& [kind, results] : byKind) {
        int captured = 0;
        int within60 = 0;
        int good = 0;
        double jaccardSum = 0;
        std::vector<int> frames;
        for (const auto& r : results) {
            // Only captured clips enter the counts and the frame list. Clips without a capture
            // show only in the clip total.
            if (!r.captured)
                continue;
            ++captured;
            within60 += r.frames <= 60 ? 1 : 0;
            frames.push_back(r.frames);
            // value_or(0) counts a capture without a Jaccard figure as 0, both in the sum and
            // against the 0.9 bar.
            jaccardSum += r.jaccard.value_or(0);
            good += r.jaccard.value_or(0) >= 0.9 ? 1 : 0;
        }
        // The median is frames[size / 2]. Captures at 20, 30, 40 and 90 frames give index 2, which
        // is 40, the upper of the two middle values.
        std::sort(frames.begin(), frames.end());
        std::printf("  %-10s %2zu clips  captured by itself %2d (within 60 frames %2d)",
                    kind.c_str(), results.size(), captured, within60);
        // The "none" group is skipped because it has no truth to compare with. A non-empty list
        // implies captured > 0, so the division below has a nonzero divisor.
        if (!frames.empty() && kind != "none") {
            std::printf("  median %d frames  captured outline mean jaccard %.3f, >=0.9 on %d",
                        frames[frames.size() / 2], jaccardSum / captured, good);
        }
        std::printf("\n");
    }
    std::vector<double> spreads;
    int lost = 0;
    for (const auto& clip : still) {
        // cornerSpread gives nullopt when some frame yields no outline; such clips are counted as
        // lost, not given a spread.
        const auto spread = cornerSpread(clip, 30, detector);
        if (spread)
            spreads.push_back(*spread);
        else
            ++lost;
        if (verbose)
            std::printf("  spread %-40s %s\n", clip.name.c_str(),
                        spread ? std::to_string(*spread).c_str() : "lost the outline");
    }
    std::sort(spreads.begin(), spreads.end());
    std::printf("  corner spread over 30 noisy frames of a still 1080p document: ");
    if (!spreads.empty())
        std::printf("median %.2f px, worst %.2f px over %zu clips", spreads[spreads.size() / 2],
                    spreads.back(), spreads.size());
    // The "; " separator is printed only when a median line came before it.
    std::printf("%s%d clips lost the outline on some frame\n", spreads.empty() ? "" : "; ", lost);
}

// Still documents of the first generator at 1080p, from `firstSeed` on (seeds nobody tuned on
// when it is far from the evaluation's own): how far the kept corners wander over 30 noisy
// frames, and how soon the live camera captures each by itself.
void reportSteady(const Backgrounds& backgrounds, std::uint64_t firstSeed, int seeds,
                  int maxFrames, const std::shared_ptr<vision::RectangleDetector>& detector,
                  bool verbose, bool trace, const std::string& only) {
    // Each clip lands in exactly one bucket: `wrong` (first detection below 0.9), `lost` (framed,
    // but some noisy frame gave no outline), or `spreads`.
    std::vector<double> spreads;
    std::vector<int> frames;
    int clips = 0;
    int lost = 0;
    int wrong = 0;
    int captured = 0;
    for (int s = 0; s < seeds; ++s) {
        for (const auto kind : allKinds) {
            for (const auto condition : allConditions) {
                // Portrait is left out, as the usage text for --part steady says.
                if (condition == Condition::portrait)
                    continue;
                CaseSpec scene;
                // For example, firstSeed 1, s = 2, kind 3 and condition 1 give 1 + 2000 + 111 + 1
                // = 2113.
                scene.seed = firstSeed + static_cast<std::uint64_t>(s) * 1000 +
                             static_cast<std::uint64_t>(kind) * 37 +
                             static_cast<std::uint64_t>(condition);
                scene.kind = kind;
                scene.condition = condition;
                scene.width = 1920;
                scene.height = 1080;
                const Picture p = render(scene, backgrounds);
                // The filter applies after rendering because the name is only known from the
                // rendered picture; filtered cases do not count as clips.
                if (!only.empty() && p.name.find(only) == std::string::npos)
                    continue;
                ++clips;
                // One noise-free detection decides whether the case is framed. The spread, the
                // trace and the live run happen only when it reaches 0.9.
                const double found = score(scannerOutline(p.bgr, detector), p.truth);
                const Clip still = heldStill(p.name, p.kind, p.bgr, p.truth, scene.seed, 0.0);
                // -1 is a sentinel for both "not framed" and "lost"; the branch below tells them
                // apart through `found`.
                const double spread = found >= 0.9 ? cornerSpread(still, 30, detector).value_or(-1)
                                                   : -1.0;
                if (found < 0.9)
                    ++wrong;
                else if (spread < 0)
                    ++lost;
                else
                    spreads.push_back(spread);
                if (trace && found >= 0.9) {
                    // Every outline of every frame the spread was measured on, largest
                    // perimeter marked: which one the scanner keeps, and what it jumps to.
                    std::printf("  trace %s\n", p.name.c_str());
                    // frame(i) is deterministic per index, so frames 0 to 29 can be drawn again
                    // here to show the detector's outlines frame by frame.
                    for (int i = 0; i < 30; ++i) {
                        const LiveFrame f = still.frame(i);
                        const auto outlines = scannerOutlines(f.bgr, detector);
                        std::optional<Quad> kept;
                        // Starting at -1 means the first outline is always kept. The strict >
                        // below keeps the earliest of equal perimeters, the largest-perimeter rule
                        // named for FrameTrace::chosen.
                        double keptPerimeter = -1;
                        for (const auto& [q, confidence] : outlines) {
                            double perimeter = 0;
                            // The perimeter sums the four sides, with (c + 1) % 4 closing the quad
                            // from the last corner back to the first.
                            for (int c = 0; c < 4; ++c) perimeter += cv::norm(q[(c + 1) % 4] - q[c]);
                            if (perimeter > keptPerimeter) {
                                keptPerimeter = perimeter;
                                kept = q;
                            }
                        }
                        std::printf("    frame %2d  %zu outlines\n", i, outlines.size());
                        for (const auto& [q, confidence] : outlines) {
                            std::printf("      %s confidence %.3f  jaccard %.3f ",
                                        kept && *kept == q ? "*" : " ", confidence,
                                        f.truth ? jaccard(q, *f.truth) : 0.0);
                            for (const auto& c : q) std::printf(" %.1f %.1f", c.x, c.y);
                            std::printf("\n");
                        }
                    }
                }
                std::optional<ClipResult> live;
                if (maxFrames > 0 && found >= 0.9) {
                    // The live run uses heldStill's default shake and noise, unlike the shake-free
                    // clip used for the spread, so it meets a moving hand.
                    live = runClip(heldStill(p.name, p.kind, p.bgr, p.truth, scene.seed),
                                   maxFrames, detector);
                    if (live->captured) {
                        ++captured;
                        // Only captures add to the frame list; clips without a capture lower only
                        // the captured count against the framed total.
                        frames.push_back(live->frames);
                    }
                }
                if (verbose) {
                    std::printf("  steady %-40s jaccard %.3f  spread %s  live %s\n",
                                p.name.c_str(), found,
                                spread >= 0 ? std::to_string(spread).c_str() : "-",
                                !live              ? "-"
                                : live->captured ? std::to_string(live->frames).c_str()
                                                 : "no capture");
                }
            }
        }
    }
    // Both lists are sorted so that [size / 2] is the median and back() the worst.
    std::sort(spreads.begin(), spreads.end());
    std::sort(frames.begin(), frames.end());
    std::printf("steady, first generator at 1080p from seed %llu: %d clips, %d not framed on the "
                "first frame, %d lost the outline on some frame\n",
                static_cast<unsigned long long>(firstSeed), clips, wrong, lost);
    if (!spreads.empty()) {
        const auto within2 = std::count_if(spreads.begin(), spreads.end(),
                                           [](double v) { return v <= 2.0; });
        std::printf("  corner spread over 30 noisy frames: median %.2f px, worst %.2f px, "
                    "%ld of %zu within 2 px\n",
                    spreads[spreads.size() / 2], spreads.back(), static_cast<long>(within2),
                    spreads.size());
    }
    if (!frames.empty()) {
        const auto within60 =
            std::count_if(frames.begin(), frames.end(), [](int f) { return f <= 60; });
        // clips - wrong is the number of framed clips, the only ones given a live run.
        std::printf("  live: captured %d of %d framed clips (within 60 frames %ld), median %d "
                    "frames\n",
                    captured, clips - wrong, static_cast<long>(within60),
                    frames[frames.size() / 2]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    long long seeds = 3;
    long long firstSeed = 1;
    std::string photos = defaultPhotoDir();
    std::string writeDir;
    bool verbose = false;
    std::string drawDir;
    std::string only;
    int liveFrames = 90;
    int heldOutSeeds = 3;
    std::string part = "all";
    std::string skimage = defaultSkimageDir();
    bool trace = false;
    bool realClock = false;
    bool turnFirst = false;
    std::string detectorName = "current";
    // The detector stays null unless --detector is given, and "current" is then printed as its
    // name.
    std::shared_ptr<vision::RectangleDetector> detector;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options that take a value need a following argument. Without one, they fall through to
        // the last branches and report an error.
        if ((arg == "--seeds" || arg == "--first-seed") && i + 1 < argc) {
            const std::string value = argv[++i];
            const auto n = countOf(value);
            // --seeds is capped at one million; --first-seed only has to be at least 1.
            if (!n || (arg == "--seeds" && *n > 1000000))
                return usageFault(arg + " " + value + ": not a whole number above 0");
            (arg == "--seeds" ? seeds : firstSeed) = *n;
        } else if (arg == "--photos" && i + 1 < argc) {
            photos = argv[++i];
        } else if (arg == "--write" && i + 1 < argc) {
            writeDir = argv[++i];
        } else if (arg == "--detector" && i + 1 < argc) {
            detectorName = argv[++i];
            detector = namedDetector(detectorName);
            if (!detector) {
                return usageFault(arg + " " + detectorName + ": the detectors are " +
                                  detectorNames());
            }
        } else if (arg == "--draw" && i + 1 < argc) {
            drawDir = argv[++i];
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--live-frames" && i + 1 < argc) {
            // Negative values here and for --held-out-seeds are rejected after the loop.
            liveFrames = std::atoi(argv[++i]);
        } else if (arg == "--held-out-seeds" && i + 1 < argc) {
            heldOutSeeds = std::atoi(argv[++i]);
        } else if (arg == "--part" && i + 1 < argc) {
            part = argv[++i];
        } else if (arg == "--skimage" && i + 1 < argc) {
            skimage = argv[++i];
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--real-clock") {
            realClock = true;
        } else if (arg == "--turned") {
            turnFirst = true;
        } else if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return 0;
        } else if (i + 1 >= argc && arg.rfind("--", 0) == 0 && arg != "--verbose") {
            return usageFault(arg + " needs a value, or is not an option");
        } else {
            return usageFault("unknown option " + arg);
        }
    }
    if (heldOutSeeds < 0 || liveFrames < 0)
        return usageFault("--held-out-seeds and --live-frames take a whole number, 0 or more");
    if (part != "all" && part != "first" && part != "second" && part != "live" &&
        part != "steady")
        return usageFault("--part " + part +
                          ": the parts are all, first, second, live and steady");
    // OpenCV is limited to one thread so the timings measure a single thread, as the timing
    // heading says.
    cv::setNumThreads(1);
    // The steady part returns before the --real-clock check, so --real-clock has no effect with
    // --part steady. This part needs only the first generator's backgrounds.
    if (part == "steady") {
        const Backgrounds backgrounds(photos);
        if (backgrounds.empty()) {
            std::fprintf(stderr, "tolvarenzo-doceval: no photographs in %s\n", photos.c_str());
            return 1;
        }
        reportSteady(backgrounds, static_cast<std::uint64_t>(firstSeed), static_cast<int>(seeds),
                     liveFrames, detector, verbose, trace, only);
        return 0;
    }
    if (realClock) {
        // The real-clock run gives up after 30 seconds of wall clock.
        const auto r = runSyntheticOnRealClock(30, detector);
        std::printf(
            "synthetic card on the real clock: %s after %.1f s, %d frames drawn "
            "(median %.1f ms each), %d searched (median %.1f ms each)\n",
            r.captured ? "captured" : "no capture", r.seconds, r.framesDrawn, r.drawMilliseconds,
            r.framesAnalysed, r.analyseMilliseconds);
        return 0;
    }
    const bool wantFirst = part == "all" || part == "first";
    const bool wantSecond = part == "all" || part == "second";
    // --live-frames 0 turns the live part off.
    const bool wantLive = (part == "all" || part == "live") && liveFrames > 0;
    std::printf("detector: %s\n", detectorName.c_str());

    // These backgrounds are always loaded, but their count is checked only when the held-out set
    // or the live part needs them.
    const HeldOutBackgrounds heldOutBackgrounds(skimage, photos);
    if ((wantSecond || wantLive) && heldOutBackgrounds.size() < 10) {
        std::fprintf(stderr, "tolvarenzo-doceval: too few pictures in %s and %s\n", skimage.c_str(),
                     photos.c_str());
        return 1;
    }
    std::vector<Picture> secondSet;
    std::vector<Picture> secondTurned;
    if (wantSecond) {
        for (const auto& scene : heldOutScenes(heldOutSeeds)) {
            secondSet.push_back(renderHeldOut(scene, heldOutBackgrounds));
            // Each turned copy is made right after its upright picture, so both lists keep the
            // same order; compareTurned pairs them by index.
            secondTurned.push_back(quarterTurned(secondSet.back()));
        }
    }

    const Backgrounds backgrounds(photos);
    if (wantFirst && backgrounds.empty()) {
        std::fprintf(stderr, "tolvarenzo-doceval: no photographs in %s\n", photos.c_str());
        return 1;
    }
    std::vector<Picture> pictures;
    if (wantFirst) {
        for (const auto& scene :
             generatedCases(static_cast<int>(seeds), static_cast<std::uint64_t>(firstSeed)))
            pictures.push_back(render(scene, backgrounds));
        // The hand-measured photographs follow the generated pictures and are turned too under
        // --turned.
        for (auto& p : loadTruthPictures(realTruthFile(), photos)) pictures.push_back(std::move(p));
        if (turnFirst) {
            // The count is taken before the loop because the loop appends. Looping to
            // pictures.size() would keep turning the copies it adds and never end.
            const std::size_t upright = pictures.size();
            for (std::size_t i = 0; i < upright; ++i) pictures.push_back(quarterTurned(pictures[i]));
        }
    }
    // The held-out pictures join the same list; inSet later separates the sets again by name.
    pictures.insert(pictures.end(), secondSet.begin(), secondSet.end());
    pictures.insert(pictures.end(), secondTurned.begin(), secondTurned.end());
    if (!only.empty()) {
        // erase_if keeps the remaining pictures in order, so upright/turned pairs stay aligned
        // when both names contain TEXT.
        std::erase_if(pictures,
                      [&](const Picture& p) { return p.name.find(only) == std::string::npos; });
    }

    if (!drawDir.empty()) {
        std::filesystem::create_directories(drawDir);
        for (const auto& p : pictures) {
            const auto found = scannerOutline(p.bgr, detector);
            // Only pictures scoring under 0.9 are drawn.
            if (score(found, p.truth) >= 0.9)
                continue;
            cv::Mat canvas = p.bgr.clone();
            const auto outline = [&](const Quad& q, cv::Scalar colour) {
                for (int i = 0; i < 4; ++i)
                    cv::line(canvas, q[static_cast<std::size_t>(i)],
                             q[static_cast<std::size_t>((i + 1) % 4)], colour, 2);
            };
            if (p.truth)
                outline(*p.truth, cv::Scalar(0, 200, 0));
            if (found)
                outline(*found, cv::Scalar(0, 0, 255));
            const std::string file =
                std::filesystem::path(p.name).filename().replace_extension(".jpg").string();
            cv::imwrite(drawDir + "/" + file, canvas);
        }
    }
    if (!writeDir.empty()) {
        std::filesystem::create_directories(writeDir);
        // If truth.txt cannot be opened, the pictures are still written and only the truth lines
        // are skipped.
        std::FILE* truth = std::fopen((writeDir + "/truth.txt").c_str(), "w");
        for (const auto& p : pictures) {
            const std::string file =
                std::filesystem::path(p.name).filename().replace_extension(".png").string();
            cv::imwrite(writeDir + "/" + file, p.bgr);
            if (!truth)
                continue;
            // Each truth line holds the file name, then four "x y" corners, or " -" for a picture
            // without a document.
            std::fprintf(truth, "%s", file.c_str());
            if (p.truth) {
                for (const auto& c : *p.truth) std::fprintf(truth, " %.1f %.1f", c.x, c.y);
            } else {
                std::fprintf(truth, " -");
            }
            std::fprintf(truth, "\n");
        }
        if (truth)
            std::fclose(truth);
    }

    // Each set is scored on its own; the same pictures may not be mixed across sets.
    const auto inSet = [&](bool heldOut, bool turned) {
        std::vector<Picture> out;
        for (const auto& p : pictures) {
            // Set membership comes from the name alone: the "heldout-" prefix for the second set
            // and the "-turned" suffix for a quarter-turned copy.
            if (p.name.starts_with("heldout-") == heldOut && p.name.ends_with("-turned") == turned)
                out.push_back(p);
        }
        return out;
    };
    std::map<std::string, std::vector<double>> milliseconds;
    const auto scoreSet = [&](const char* title, const std::vector<Picture>& set) {
        const Report report = evaluate(set, detector);
        if (verbose) {
            for (const auto& [pictureName, s] : report.scores)
                std::printf("%.4f %s\n", s, pictureName.c_str());
        }
        // Each section is printed only when the set contains pictures of that sort.
        if (report.documents.pictures > 0) {
            printTally(title, report.documents);
            printRow("  kind", report.byKind);
            printRow("  condition", report.byCondition);
        }
        if (report.empty.pictures > 0) {
            std::printf("%-22s %4d pictures  %d without an outline\n", "  no document",
                        report.empty.pictures, report.empty.good);
        }
        for (const auto& [size, times] : report.milliseconds)
            milliseconds[size].insert(milliseconds[size].end(), times.begin(), times.end());
        return report;
    };
    // Every turned picture against its upright one.
    const auto compareTurned = [](const Report& upright, const Report& turned, bool verbose) {
        double worst = 0;
        std::string worstName;
        int apart = 0;
        // Scores are paired by index up to the shorter list, which relies on each turned picture
        // keeping its upright one's position.
        for (std::size_t i = 0; i < upright.scores.size() && i < turned.scores.size(); ++i) {
            const double gap = std::abs(upright.scores[i].second - turned.scores[i].second);
            // Only gaps above 0.01 count as a difference.
            apart += gap > 0.01 ? 1 : 0;
            if (verbose && gap > 0.01)
                std::printf("  turned %.4f upright %.4f %s\n", turned.scores[i].second,
                            upright.scores[i].second, upright.scores[i].first.c_str());
            // worst starts at 0, so when every gap is 0 the name stays empty and the summary omits
            // it.
            if (gap > worst) {
                worst = gap;
                worstName = upright.scores[i].first;
            }
        }
        std::printf(
            "  turned vs upright: %d of %zu pictures differ by more than 0.01; worst %.4f%s%s\n",
            apart, upright.scores.size(), worst, worstName.empty() ? "" : " ", worstName.c_str());
    };
    if (wantFirst) {
        const Report upright = scoreSet("first set", inSet(false, false));
        if (turnFirst)
            compareTurned(upright, scoreSet("first turned", inSet(false, true)), verbose);
    }
    if (wantSecond) {
        const Report upright = scoreSet("held-out set", inSet(true, false));
        const Report turned = scoreSet("held-out turned", inSet(true, true));
        // The held-out turned set is always compared, without the per-picture lines.
        compareTurned(upright, turned, false);
    }
    if (wantLive)
        reportLive(heldOutBackgrounds, liveFrames, detector, verbose, trace);
    if (!milliseconds.empty()) {
        // The generated sizes; the real photographs come in sizes of their own.
        std::printf("median time per picture (one thread, includes the copy into the request):\n");
        // The map entry is taken by value, so sorting sorts a copy and leaves the map unchanged.
        for (auto [size, times] : milliseconds) {
            // Sizes with fewer than five pictures are skipped; these are the real photographs,
            // which come in sizes of their own.
            if (times.size() < 5)
                continue;
            std::sort(times.begin(), times.end());
            // The median is times[size / 2]; with 4 times that is index 2, the upper middle value.
            std::printf("  %-12s %4zu pictures  %.2f ms  (slowest %.2f ms)\n", size.c_str(),
                        times.size(), times[times.size() / 2], times.back());
        }
    }
    return 0;
}
