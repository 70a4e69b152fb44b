// tolvarenzo-inspect: runs the rectangle and face detectors on images or a video and prints
// one JSON line per image (or video frame), so a developer can see what the detectors see.
// With --truth it also scores the outline the document scanner would keep (the largest
// perimeter) against corners measured beforehand, by their Jaccard index.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "DocumentSet.h"
#include "Scoring.h"
#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/face/DlibFaceDetector.h"
#include "tolvarenzo/platform/imaging/Image.h"
#include "tolvarenzo/platform/vision/ImageRequestHandler.h"

namespace {

using namespace tolvarenzo::platform;
using Clock = std::chrono::steady_clock;

// Command-line settings; parse fills them and main keeps them alive for the Inspector, which holds
// them by reference.
struct Options {
    bool rectangles = false;
    bool faces = false;
    // How many times the detectors run per image; only the first run's results are printed.
    int repeat = 1;
    std::string modelPath;
    std::string truthPath;
    std::vector<std::string> files;
};

void usage(std::FILE* out) {
    std::fprintf(
        out,
        "usage: tolvarenzo-inspect [--rectangles] [--faces] [--repeat N] [--model PATH]\n"
        "                          [--truth FILE] FILE...\n"
        "  Runs the detectors (both unless one is named) on each image, or on every frame of a\n"
        "  video, and prints one JSON line per image or frame. \"ms\" is the time spent in the\n"
        "  detectors; with --repeat N they run N times and the median is reported.\n"
        "  --truth FILE: lines of `picture x y x y x y x y` (top-left, top-right, bottom-right,\n"
        "  bottom-left corner in pixels) or `picture -` (no document), pictures relative to\n"
        "  FILE's folder. Each listed image gets \"jaccard\", the Jaccard index of the largest\n"
        "  outline against its corners (no outline: 0; on a picture without a document: 1\n"
        "  when there is no outline, else 0), and a last line gives the mean. Without FILE\n"
        "  arguments every picture of the truth file is inspected.\n"
        "  Frames: the printed rectangle corners are normalised (0 to 1) with the origin at\n"
        "  the bottom-left of the upright picture; the truth file's corners are pixels with\n"
        "  the origin at the top-left.\n"
        "\n"
        "Exit status: 0 when every file was inspected, 1 when a file could not be read or a\n"
        "detector failed, 2 for a usage error or bad input (a FILE that is a folder, a truth\n"
        "file that cannot be read or has a malformed line).\n");
}

// Names what is wrong on one line and points to the usage.
int usageFault(const std::string& what) {
    // The message goes to stderr so that stdout carries only JSON lines.
    std::fprintf(stderr, "tolvarenzo-inspect: %s\nRun 'tolvarenzo-inspect --help' for the usage.\n",
                 what.c_str());
    return 2;
}

// The options, or what is wrong with them.
std::variant<Options, std::string> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rectangles") {
            o.rectangles = true;
        } else if (arg == "--faces") {
            o.faces = true;
        } else if ((arg == "--repeat" || arg == "--model" || arg == "--truth") && i + 1 >= argc) {
            return arg + " needs a value";
        } else if (arg == "--repeat" || arg == "--model" || arg == "--truth") {
            const std::string value = argv[++i];
            if (arg == "--model") {
                o.modelPath = value;
                continue;
            }
            if (arg == "--truth") {
                o.truthPath = value;
                continue;
            }
            // strtol rejects an empty value (end unmoved) and trailing characters (*end not '\0'),
            // so "5x" or "" is refused; the range check then rejects "0" or "200000".
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != '\0' || n < 1 || n > 100000) {
                return arg + " " + value + ": not a number of runs from 1 to 100000";
            }
            o.repeat = static_cast<int>(n);
        } else if (arg == "-h" || arg == "--help") {
            usage(stdout);
            std::exit(0);
        } else if (!arg.empty() && arg[0] == '-') {
            return "unknown option " + arg;
        } else {
            o.files.push_back(arg);
        }
    }
    // This runs after the loop, so --truth without --faces leaves faces off; the default below
    // turns both on only when neither was asked for.
    if (!o.truthPath.empty()) {
        // Scoring needs the rectangles; faces only when asked for as well.
        o.rectangles = true;
    }
    if (!o.rectangles && !o.faces) {
        o.rectangles = o.faces = true;
    }
    // With --truth and no FILE, main takes the pictures from the truth file.
    if (o.files.empty() && o.truthPath.empty()) {
        return std::string("no FILE to inspect");
    }
    return o;
}

// Corners are printed as they come from the observation, normalised, not in pixels.
nlohmann::json point(graphics::Point p) {
    return nlohmann::json::array({p.x, p.y});
}

// Runs the detectors on one image at a time, prints its JSON line, and tallies the Jaccard scores
// across every image inspected with truth.
class Inspector {
  public:
    // The face detector is built only when faces are wanted, so faces_ stays null otherwise.
    explicit Inspector(const Options& options) : options_(options) {
        if (options.faces) {
            face::FaceDetectorOptions o;
            o.performanceMode = face::PerformanceMode::accurate;
            o.landmarkMode = face::LandmarkMode::all;
            o.classificationMode = face::ClassificationMode::all;
            o.minFaceSize = 0.1;
            face::FaceDetectorSettings settings;
            if (!options.modelPath.empty()) {
                settings.modelPath = options.modelPath;
            }
            faces_ = std::make_unique<face::DlibFaceDetector>(o, settings);
        }
    }

    // Prints the line for one image; false when a detector failed. With `truth` set the line
    // gets the largest outline's Jaccard index against it (an inner optional of nullopt: the
    // picture has no document).
    bool inspect(const ui::Image& image, nlohmann::json line,
                 const std::optional<std::optional<tolvarenzo::evaluation::Quad>>& truth = {}) {
        // Each run rebuilds the request, so results never carry over between runs; only run 0
        // fills the JSON line and the score, and later runs add only timings.
        bool ok = true;
        std::vector<double> times;
        for (int run = 0; run < options_.repeat; ++run) {
            double ms = 0;
            if (options_.rectangles) {
                const auto request = std::make_shared<vision::DetectRectanglesRequest>();
                request->settings.minimumConfidence = 0.8f;
                request->settings.maximumObservations = 15;
                request->settings.minimumAspectRatio = 0.3f;
                // The clock starts after this conversion, so "ms" excludes it; when there are no
                // pixels, perform is skipped and the line reports "no pixels".
                const auto processed = imaging::Image::withImage(image);
                const auto start = Clock::now();
                std::optional<foundation::Error> error;
                if (processed) {
                    error = vision::ImageRequestHandler(
                                *processed, imaging::propertyOrientation(image.imageOrientation()))
                                .perform({request});
                }
                ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (run == 0) {
                    nlohmann::json list = nlohmann::json::array();
                    if (request->results()) {
                        for (const auto& o : *request->results()) {
                            const auto r =
                                std::dynamic_pointer_cast<vision::RectangleObservation>(o);
                            if (!r)
                                continue;
                            list.push_back({{"corners",
                                             {point(r->topLeft()), point(r->topRight()),
                                              point(r->bottomRight()), point(r->bottomLeft())}},
                                            {"confidence", r->confidence()}});
                        }
                    }
                    line["rectangles"] = list;
                    // The outer optional is set only for pictures listed in the truth file; the
                    // inner one distinguishes a document from `picture -`.
                    if (truth) {
                        const double s = tolvarenzo::evaluation::score(
                            largestOutline(*request, image.size()), *truth);
                        line["jaccard"] = s;
                        // Scored once per image however large --repeat is, so the summary's
                        // picture count matches the images listed.
                        scored_.add(s);
                    }
                    // The error is recorded after the results list, so a failed request still
                    // prints an empty "rectangles" array.
                    if (error || !processed) {
                        line["rectanglesError"] = error ? error->description() : "no pixels";
                        ok = false;
                    }
                }
            }
            if (faces_) {
                foundation::Error error;
                const auto start = Clock::now();
                const auto found = faces_->detect(image, image.imageOrientation(), &error);
                ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (run == 0) {
                    nlohmann::json list = nlohmann::json::array();
                    // A failed detection prints an empty list, and the error goes to "facesError"
                    // below.
                    for (const auto& f : found.value_or(std::vector<face::Face>{})) {
                        list.push_back({{"leftEyeOpen", f.leftEyeOpenProbability},
                                        {"rightEyeOpen", f.rightEyeOpenProbability},
                                        {"smiling", f.smilingProbability},
                                        {"yaw", f.headEulerAngleY},
                                        {"bounds",
                                         {f.frame.origin.x, f.frame.origin.y, f.frame.size.width,
                                          f.frame.size.height}}});
                    }
                    line["faces"] = list;
                    if (!found) {
                        line["facesError"] = error.description();
                        ok = false;
                    }
                }
            }
            // A run's time is the sum of both detectors' times when both are enabled.
            times.push_back(ms);
        }
        // nth_element places the median without a full sort; with an even count it takes the upper
        // middle, e.g. times {5, 3, 9, 7} give index 2, which is 7.
        std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2),
                         times.end());
        line["ms"] = times[times.size() / 2];
        // Flushing each line lets a reader on a pipe see images as they finish.
        std::cout << line.dump() << '\n' << std::flush;
        return ok;
    }

    const tolvarenzo::evaluation::Tally& scored() const { return scored_; }

  private:
    // The outline the document scanner keeps: the largest perimeter, in upright pixels.
    static std::optional<tolvarenzo::evaluation::Quad> largestOutline(
        const vision::DetectRectanglesRequest& request, ui::ImageSize size) {
        std::optional<tolvarenzo::evaluation::Quad> best;
        double bestPerimeter = -1;
        for (const auto& o :
             request.results().value_or(vision::DetectRectanglesRequest::Results{})) {
            const auto r = std::dynamic_pointer_cast<vision::RectangleObservation>(o);
            if (!r)
                continue;
            tolvarenzo::evaluation::Quad q;
            const graphics::Point corners[] = {r->topLeft(), r->topRight(), r->bottomRight(),
                                               r->bottomLeft()};
            double perimeter = 0;
            for (std::size_t i = 0; i < 4; ++i)
                q[i] = cv::Point2d(corners[i].x * size.width, (1 - corners[i].y) * size.height);
            for (std::size_t i = 0; i < 4; ++i) perimeter += cv::norm(q[(i + 1) % 4] - q[i]);
            if (perimeter > bestPerimeter) {
                bestPerimeter = perimeter;
                best = q;
            }
        }
        return best;
    }

    // A reference, so the Options passed in must outlive the Inspector.
    const Options& options_;
    tolvarenzo::evaluation::Tally scored_;
    std::unique_ptr<face::DlibFaceDetector> faces_;
};

}  // namespace

int main(int argc, char** argv) {
    // Option errors exit with 2 before any file is touched.
    const auto parsed = parse(argc, argv);
    if (const auto* fault = std::get_if<std::string>(&parsed)) {
        return usageFault(*fault);
    }
    const Options* options = &std::get<Options>(parsed);
    for (const auto& file : options->files) {
        std::error_code ec;
        // Folders are rejected before any detection; the error_code overload keeps a missing path
        // from throwing, so that path fails later as unreadable, with exit status 1.
        if (std::filesystem::is_directory(file, ec)) {
            std::fprintf(stderr, "tolvarenzo-inspect: %s: a folder, not an image or a video\n",
                         file.c_str());
            return 2;
        }
    }
    // Built only after the checks above, so the face model is not loaded for a run that ends with
    // a usage error.
    Inspector inspector(*options);
    bool ok = true;
    // Truth by the picture's path, resolved against the truth file's folder.
    std::map<std::string, std::optional<tolvarenzo::evaluation::Quad>> truth;
    // Truth-file pictures are appended only when no FILE was given; otherwise only the named files
    // are inspected, and those listed in the truth file are scored.
    std::vector<std::string> files = options->files;
    if (!options->truthPath.empty()) {
        if (!std::filesystem::is_regular_file(options->truthPath)) {
            std::fprintf(stderr, "tolvarenzo-inspect: cannot read %s\n",
                         options->truthPath.c_str());
            return 2;
        }
        const auto base = std::filesystem::path(options->truthPath).parent_path();
        std::vector<std::string> malformed;
        // Only the first malformed line is reported, and the run stops with status 2.
        const auto entries = tolvarenzo::evaluation::readTruth(options->truthPath, &malformed);
        if (!malformed.empty()) {
            std::fprintf(stderr,
                         "tolvarenzo-inspect: %s: %s (wanted `picture x y x y x y x y` or "
                         "`picture -`)\n",
                         options->truthPath.c_str(), malformed.front().c_str());
            return 2;
        }
        for (const auto& entry : entries) {
            // Relative pictures are resolved against the truth file's folder, not the working
            // directory.
            const auto path = std::filesystem::path(entry.file).is_absolute()
                                  ? std::filesystem::path(entry.file)
                                  : base / entry.file;
            // Keys are canonical, so "a.png" and "dir/../a.png" reach the same entry when looked
            // up through truthFor.
            truth[std::filesystem::weakly_canonical(path).string()] = entry.truth;
            if (options->files.empty())
                files.push_back(path.string());
        }
    }
    // The error_code overload means a lookup never throws; an unlisted file returns an outer
    // nullopt, so its line gets no "jaccard".
    const auto truthFor =
        [&](const std::string& file) -> std::optional<std::optional<tolvarenzo::evaluation::Quad>> {
        std::error_code ignored;
        const auto it = truth.find(std::filesystem::weakly_canonical(file, ignored).string());
        if (it == truth.end())
            return std::nullopt;
        return it->second;
    };
    for (const auto& file : files) {
        // Each file is tried as an image first and only then as a video.
        if (const auto image = ui::Image::contentsOfFile(file)) {
            // inspect is called before && ok, so every file is inspected even after an earlier
            // failure.
            ok = inspector.inspect(*image, {{"file", file}}, truthFor(file)) && ok;
            continue;
        }
        cv::VideoCapture video;
        std::error_code ignored;
        try {
            // Only regular files are opened, and an OpenCV exception leaves the capture unopened,
            // which is reported below as unreadable.
            if (std::filesystem::is_regular_file(file, ignored))
                video.open(file);
        } catch (const cv::Exception&) {
        }
        if (!video.isOpened()) {
            std::fprintf(stderr, "tolvarenzo-inspect: cannot read %s as an image or a video\n",
                         file.c_str());
            ok = false;
            continue;
        }
        cv::Mat frame;
        // Video frames are never scored against the truth. The index advances even for frames
        // skipped because their bitmap is empty, so the printed numbers match positions in the
        // video.
        for (int index = 0; video.read(frame) && !frame.empty(); ++index) {
            const auto bitmap = ui::bitmapFromMat(frame);
            if (bitmap.empty())
                continue;
            ok = inspector.inspect(ui::Image::withBitmap(bitmap),
                                   {{"file", file}, {"frame", index}}) &&
                 ok;
        }
    }
    // The summary line appears only with --truth; its mean and share cover only the images that
    // were scored.
    if (!options->truthPath.empty()) {
        const auto& t = inspector.scored();
        std::cout << nlohmann::json{{"pictures", t.pictures},
                                    {"meanJaccard", t.mean()},
                                    {"atLeast0.9", t.goodShare()}}
                         .dump()
                  << '\n';
    }
    // Detector or read failures give 1; usage and input errors have already returned 2.
    return ok ? 0 : 1;
}
