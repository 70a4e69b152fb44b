// tolvarenzo-scan: the stand-alone scanner as a command. Image first (a photograph given on
// the command line) or camera first (a webcam, a video file, or the synthetic document
// scene); a scripted user confirms the outline, chooses the enhanced version and turns the
// picture as asked; the command writes what the host receives.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/DeviceRegistry.h"
#include "tolvarenzo/platform/camera/FileFrameSource.h"
#include "tolvarenzo/platform/camera/SyntheticFrameSource.h"
#include "tolvarenzo/platform/camera/WebcamFrameSource.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/BarButtonItem.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/Snapshot.h"
#include "tolvarenzo/platform/ui/Window.h"
#include "tolvarenzo/scanning/ImageScannerController.h"
#include "tolvarenzo/scanning/ImageScannerControllerError.h"
#include "tolvarenzo/scanning/ScannerViewController.h"

namespace {

using namespace tolvarenzo;
namespace camera = platform::camera;
namespace ui = platform::ui;
namespace fs = std::filesystem;

// Exit statuses as the usage text lists them; main returns them as its int status.
enum Exit { ok = 0, failed = 1, usageError = 2, badInput = 3, noDocument = 4, cameraFailed = 5 };

// photo, cameraIndex and video exclude one another; none of them means the synthetic scene. out is
// required, turns counts quarter turns, and timeout is split among the camera waits.
struct Options {
    std::optional<std::string> photo;
    std::optional<int> cameraIndex;
    std::optional<std::string> video;
    std::string out;
    std::optional<std::string> snapshots;
    bool enhanced = false;
    int turns = 0;
    double timeout = 20;
    // --window / --fullscreen: the person at the computer scans, in a native window.
    bool window = false;
    bool fullScreen = false;
};

// Both sides of a picture at least this long: a smaller one cannot show a document.
constexpr double kSmallestSide = 16;

// The size limit is printed with %g, so the usage reads "16x16".
void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: tolvarenzo-scan PHOTO --out DIR [options]\n"
                 "       tolvarenzo-scan [--camera N | --video FILE] --out DIR [options]\n"
                 "       tolvarenzo-scan --help\n"
                 "options: --enhanced  --turns K  --snapshots DIR  --timeout SECONDS\n"
                 "         --window  --fullscreen  (the person scans in a window: captures,\n"
                 "         adjusts the corners, chooses and presses Done; closing the window\n"
                 "         cancels)\n"
                 "Without PHOTO the camera comes first (the synthetic document scene unless\n"
                 "--camera or --video says otherwise). Writes original.png, straightened.png,\n"
                 "enhanced.png, outline.json and scan.pdf (of the chosen version) to DIR.\n"
                 "PHOTO is a JPEG or PNG picture of at least %gx%g pixels.\n"
                 "\n"
                 "Exit status: 0 when the results were written, 1 when the scan failed, 2 for a\n"
                 "usage error, 3 for bad input (a PHOTO or --video that cannot be used, an --out\n"
                 "or --snapshots folder that cannot be written), 4 when no document was found,\n"
                 "5 when the camera gave no photograph.\n",
                 kSmallestSide, kSmallestSide);
}

// Names what is wrong on one line and points to the usage.
int usageFault(const std::string& what) {
    std::fprintf(stderr, "tolvarenzo-scan: %s\nRun 'tolvarenzo-scan --help' for the usage.\n",
                 what.c_str());
    return usageError;
}

// The option's value as a whole number of at least `least`; none when it is anything else.
std::optional<int> wholeNumber(const std::string& value, long least) {
    // errno is reset so an overflowing value (ERANGE) is refused; the value must fill the whole
    // string and lie between least and 1000000, so "-1" and "3 " are both refused when least is 0.
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || n < least || n > 1000000) {
        return std::nullopt;
    }
    return static_cast<int>(n);
}

// The options, or what is wrong with them.
std::variant<Options, std::string> parse(int argc, char** argv) {
    Options o;
    // Tracked separately because out is a plain string: an explicit "--out ''" still counts as
    // given.
    bool haveOut = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--enhanced") {
            o.enhanced = true;
            continue;
        }
        if (arg == "--window" || arg == "--fullscreen") {
            o.window = true;
            // --fullscreen implies --window, as in the journey command.
            o.fullScreen = o.fullScreen || arg == "--fullscreen";
            continue;
        }
        // The first non-option is PHOTO; a second one is refused and both names are quoted.
        if (arg.rfind("--", 0) != 0) {
            if (o.photo) {
                return "one PHOTO only: " + *o.photo + " and " + arg;
            }
            o.photo = arg;
            continue;
        }
        // Options that take a value are listed here first, so an unknown option is reported as
        // unknown rather than as missing its value.
        if (arg != "--out" && arg != "--snapshots" && arg != "--camera" && arg != "--video" &&
            arg != "--turns" && arg != "--timeout") {
            return "unknown option " + arg;
        }
        if (i + 1 >= argc) {
            return arg + " needs a value";
        }
        const std::string value = argv[++i];
        const auto bad = [&](const char* expected) { return arg + " " + value + ": " + expected; };
        if (arg == "--out") {
            o.out = value;
            haveOut = true;
        } else if (arg == "--snapshots") {
            o.snapshots = value;
        } else if (arg == "--camera") {
            o.cameraIndex = wholeNumber(value, 0);
            if (!o.cameraIndex) {
                return bad("not a camera number (0, 1, ...)");
            }
        } else if (arg == "--video") {
            o.video = value;
        } else if (arg == "--turns") {
            // Each quarter turn becomes one tap of the review's turn tool, so --turns 5 taps five
            // times.
            const auto turns = wholeNumber(value, 0);
            if (!turns) {
                return bad("not a number of quarter turns (0, 1, ...)");
            }
            o.turns = *turns;
        } else {
            // Only --timeout reaches this branch; NaN and infinity are refused as in the journey
            // command.
            char* end = nullptr;
            o.timeout = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(o.timeout > 0) || !std::isfinite(o.timeout)) {
                return bad("not a number of seconds above 0");
            }
        }
    }
    // --out is checked before the source count, so a command lacking both reports the missing
    // --out first.
    const int sources = (o.photo ? 1 : 0) + (o.cameraIndex ? 1 : 0) + (o.video ? 1 : 0);
    if (!haveOut) {
        return std::string("--out DIR is needed: the folder the results go to");
    }
    if (sources > 1) {
        return std::string("one of PHOTO, --camera and --video only");
    }
    return o;
}

// Makes `folder` if need be and checks that a file can be written in it; the cause when not.
std::optional<std::string> unwritableFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return ec.message();
    }
    if (!fs::is_directory(folder, ec)) {
        return "not a folder";
    }
    // A probe file proves the folder is writable; a failure to remove it is ignored.
    const fs::path probe = folder / ".tolvarenzo-scan-probe";
    std::FILE* file = std::fopen(probe.c_str(), "wb");
    if (!file) {
        return std::strerror(errno);
    }
    std::fclose(file);
    fs::remove(probe, ec);
    return std::nullopt;
}

// The host's side of the scanner.
class Host final : public ImageScannerControllerDelegate {
  public:
    // main's wait loops and checks test these three fields; results is copied out of the call.
    void imageScannerControllerDidFinishScanningWithResults(ImageScannerController&,
                                                            const ImageScannerResults& r) override {
        results = r;
    }
    // A cancel carries no detail; main reports it as a failed scan.
    void imageScannerControllerDidCancel(ImageScannerController&) override { cancelled = true; }
    void imageScannerControllerDidFailWithError(ImageScannerController&,
                                                const platform::foundation::Error& e) override {
        std::fprintf(stderr, "scanner failure: %s\n", e.localizedDescription.c_str());
        // The failure is printed as it arrives and kept, so main can choose the camera-failed
        // status.
        error = e;
    }
    std::optional<ImageScannerResults> results;
    std::optional<platform::foundation::Error> error;
    bool cancelled = false;
};

// Keeps a reference to main's options, which outlive it, and numbers snapshots in the order they
// are taken.
class Session {
  public:
    explicit Session(const Options& o) : options_(o) {}

    void snapshot(const std::string& name) {
        if (options_.snapshots) {
            char file[64];
            // Numbers only the snapshots actually taken: when the camera snapshot is skipped, the
            // editor's file is "01-editor".
            std::snprintf(file, sizeof file, "%02d-%s", ++shots_, name.c_str());
            ui::writeKeyWindowSnapshot(*options_.snapshots, file);
        }
    }
    // Returns whether done became true before the seconds ran out.
    bool runUntil(const std::function<bool()>& done, double seconds) {
        return platform::dispatch::RunLoop::main().runUntil(done,
                                                            platform::dispatch::Duration(seconds));
    }
    void settle() { ui::Driver().runUntilIdle(); }

  private:
    const Options& options_;
    int shots_ = 0;
};

// A file that fails to open makes the write do nothing and leaves the stream false, so the result
// reports both open and write failures.
bool writeFile(const fs::path& path, const platform::foundation::Data& data) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(file);
}

// A point becomes a two-element array [x, y].
nlohmann::json pointJson(platform::graphics::Point p) {
    return {p.x, p.y};
}

// The outline the editor starts from when the search found nothing.
bool isDefaultOutline(const Quadrilateral& q, ui::ImageSize size) {
    // The fallback outline has its corners at 5% and 95% of each side: for a 1000x800 picture,
    // (50,40), (950,40), (950,760), (50,760); the result is compared with it through isWithin at
    // 0.01.
    const Quadrilateral d{{0.05 * size.width, 0.05 * size.height},
                          {0.95 * size.width, 0.05 * size.height},
                          {0.95 * size.width, 0.95 * size.height},
                          {0.05 * size.width, 0.95 * size.height}};
    return q.isWithin(0.01, d);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // --help or -h anywhere wins before parsing.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return ok;
        }
    }
    const auto parsed = parse(argc, argv);
    if (const auto* fault = std::get_if<std::string>(&parsed)) {
        return usageFault(*fault);
    }
    const Options options = std::get<Options>(parsed);
    // Where the results go is checked before any work is done.
    for (const auto& [option, folder] : {std::pair{"--out", std::optional(options.out)},
                                         std::pair{"--snapshots", options.snapshots}}) {
        // --out is always present; --snapshots is checked only when given.
        if (!folder) {
            continue;
        }
        if (const auto cause = unwritableFolder(*folder)) {
            std::fprintf(stderr, "tolvarenzo-scan: %s %s: cannot write there: %s\n", option,
                         folder->c_str(), cause->c_str());
            return badInput;
        }
    }

    std::optional<ui::Image> photo;
    if (options.photo) {
        std::error_code ec;
        // A folder gets its own message before the existence check, and only an existing file is
        // decoded.
        if (fs::is_directory(*options.photo, ec)) {
            std::fprintf(stderr, "tolvarenzo-scan: %s: a folder, not a picture\n",
                         options.photo->c_str());
            return badInput;
        }
        if (!fs::exists(*options.photo, ec)) {
            std::fprintf(stderr, "tolvarenzo-scan: %s: no such file\n", options.photo->c_str());
            return badInput;
        }
        photo = ui::Image::contentsOfFile(*options.photo);
        if (!photo) {
            std::fprintf(stderr, "tolvarenzo-scan: %s: not a JPEG or PNG image that can be read\n",
                         options.photo->c_str());
            return badInput;
        }
        const auto size = photo->size();
        // Either side below the limit refuses the picture, e.g. 15x400.
        if (size.width < kSmallestSide || size.height < kSmallestSide) {
            std::fprintf(stderr,
                         "tolvarenzo-scan: %s: %gx%g pixels, too small to show a document "
                         "(at least %gx%g)\n",
                         options.photo->c_str(), size.width, size.height, kSmallestSide,
                         kSmallestSide);
            return badInput;
        }
    }

    // Camera first: the rear camera the kit will find.
    std::shared_ptr<camera::SyntheticFrameSource> synthetic;
    // Only camera-first runs register a camera; an image-first run hands the photo straight to the
    // scanner.
    if (!photo) {
        std::shared_ptr<camera::FrameSource> source;
        if (options.video) {
            std::error_code ec;
            if (!fs::is_regular_file(*options.video, ec)) {
                std::fprintf(stderr, "tolvarenzo-scan: %s: %s\n", options.video->c_str(),
                             fs::is_directory(*options.video, ec) ? "a folder, not a video"
                                                                  : "no such file");
                return badInput;
            }
            // The video is opened once here, so an unreadable file is refused as bad input before
            // any screen appears.
            source = camera::FileFrameSource::videoFile(*options.video);
            if (source->open()) {
                std::fprintf(stderr, "tolvarenzo-scan: %s: not a video that can be read\n",
                             options.video->c_str());
                return badInput;
            }
        } else if (options.cameraIndex) {
            source = std::make_shared<camera::WebcamFrameSource>(*options.cameraIndex);
        } else {
            // A card held still, so its known corners hold for every frame.
            camera::SceneSettings settings;
            // Zero jitter holds the card still, so its known corners can be compared with the
            // found outline at the end.
            settings.jitterFraction = 0;
            synthetic = std::make_shared<camera::SyntheticFrameSource>(settings, 15.0);
            source = synthetic;
        }
        // Registered under the id "back" so that the scanner's camera screen finds it as the rear
        // camera.
        camera::DeviceDescription description;
        description.uniqueID = "back";
        description.localizedName = "Back Camera";
        // Videos and webcams show their scene upright, unlike a phone's sensor.
        if (!synthetic)
            description.mounting = camera::CameraMounting::upright;
        camera::DeviceRegistry::shared().add(camera::CaptureDevice::make(description, source));
    }

    // Set by the close handler; the lambda captures this local by reference, which lives until
    // main returns.
    bool windowClosed = false;
    if (options.window) {
        ui::ScreenOptions screen;
        screen.fullScreen = options.fullScreen;
        screen.title = "Tolvarenzo scan";
        // A window that cannot open exits with the scan-failed status 1.
        if (auto error = ui::Application::shared().useScreen(screen)) {
            std::fprintf(stderr, "tolvarenzo-scan: cannot open a window: %s\n", error->c_str());
            return failed;
        }
        ui::Application::shared().setScreenClosedHandler([&] { windowClosed = true; });
    }

    auto host = std::make_shared<Host>();
    auto window = std::make_shared<ui::Window>();
    // The scanner is built with the photo, or with none for camera first, and becomes the root of
    // the key window.
    auto scanner = ImageScannerController::make(photo, host);
    window->setRootViewController(scanner);
    window->makeKeyAndVisible();
    Session session(options);
    session.settle();
    // Navigation depth at which the editor is on top: first for a photo, after the camera screen
    // otherwise; the review then sits one deeper.
    const std::size_t editorDepth = photo ? 1 : 2;

    if (options.window) {
        // The person scans; the loop serves the window until the scanner reports.
        while (!host->results && !host->cancelled && !host->error && !windowClosed) {
            platform::dispatch::RunLoop::main().runOne(platform::dispatch::Duration(3600));
        }
        if (!host->results) {
            std::fprintf(stderr, "tolvarenzo-scan: %s\n",
                         host->error ? "the scanner failed" : "cancelled");
            // A scanner error gives the camera-failed status 5; a cancel or a closed window gives
            // 1.
            return host->error ? cameraFailed : failed;
        }
    }

    if (!photo && !options.window) {
        // Kept so the shutter can be pressed if automatic capture does not come.
        auto cameraScreen =
            std::dynamic_pointer_cast<ScannerViewController>(scanner->topViewController());
        const auto captured = [&] {
            return scanner->viewControllers().size() >= editorDepth || host->error;
        };
        // The live picture with its outline, before automatic capture (about 40 frames in).
        session.runUntil(captured, std::min(1.0, options.timeout / 4));
        // The camera snapshot is taken only while the live view is still up, before any capture.
        if (!captured()) {
            session.snapshot("camera");
        }
        // Automatic capture once the outline holds still; the shutter if it does not.
        session.runUntil(captured, options.timeout / 2);
        if (host->error) {
            return cameraFailed;
        }
        if (scanner->viewControllers().size() < editorDepth) {
            std::fprintf(stderr, "no automatic capture yet: pressing the shutter\n");
            cameraScreen->captureImage();
            // After the shutter, another timeout/2 for the editor to appear; an expired wait or an
            // error is a camera failure.
            if (!session.runUntil(
                    [&] { return scanner->viewControllers().size() >= editorDepth || host->error; },
                    options.timeout / 2) ||
                host->error) {
                std::fprintf(stderr, "tolvarenzo-scan: the camera gave no photograph\n");
                return cameraFailed;
            }
        }
    }
    // In window mode the person has already pressed Done, so the scripted steps are skipped.
    if (!options.window) {
        session.settle();
        session.snapshot("editor");

        // The scripted user: Next on the editor, the version and turns on the review, then Done.
        auto editor = scanner->topViewController();
        // Next is the editor's right bar button; a missing button, or a tap that does not take,
        // fails the scan.
        if (!editor->navigationItem().rightBarButtonItem() ||
            !ui::Driver::tap(*editor->navigationItem().rightBarButtonItem())) {
            std::fprintf(stderr, "tolvarenzo-scan: the editor has no Next button\n");
            return failed;
        }
        session.settle();
        // After Next, the review must have been pushed exactly one level above the editor.
        if (host->error || scanner->viewControllers().size() != editorDepth + 1) {
            std::fprintf(stderr, "tolvarenzo-scan: the document could not be straightened\n");
            return failed;
        }
        auto review = scanner->topViewController();
        session.snapshot("review");
        // The enhanced version is tool 1 and the turn is tool 3, hence the size checks before each
        // tap.
        const auto& tools = review->toolbarItems();
        if (options.enhanced) {
            if (tools.size() < 2) {
                std::fprintf(stderr, "tolvarenzo-scan: no enhanced version to choose\n");
                return failed;
            }
            ui::Driver::tap(*tools[1]);
        }
        // The turn tool is looked for only when at least one turn is asked.
        for (int i = 0; i < options.turns; ++i) {
            if (tools.size() < 4) {
                std::fprintf(stderr, "tolvarenzo-scan: the review offers no turn\n");
                return failed;
            }
            ui::Driver::tap(*tools[3]);
        }
        session.settle();
        if (options.enhanced || options.turns > 0) {
            session.snapshot("review-chosen");
        }
        // Done is the review's right bar button; settle lets the results reach the delegate.
        ui::Driver::tap(*review->navigationItem().rightBarButtonItem());
        session.settle();
    }
    if (!host->results) {
        std::fprintf(stderr, "tolvarenzo-scan: no results\n");
        return failed;
    }
    const auto results = *host->results;
    const auto originalSize = results.originalScan.image.size();
    // An outline still on the default means the search found nothing, which gives the no-document
    // status 4, in window mode too.
    if (isDefaultOutline(results.detectedRectangle, originalSize)) {
        std::fprintf(stderr, "tolvarenzo-scan: %s: no document found\n",
                     photo ? options.photo->c_str() : "the camera's photograph");
        return noDocument;
    }

    const fs::path out = options.out;
    // Failures accumulate in written and are reported together after the PDF.
    bool written = writeFile(out / "original.png", results.originalScan.image.pngData()) &&
                   writeFile(out / "straightened.png", results.croppedScan.image.pngData());
    // enhanced.png is written only when the results include an enhanced scan.
    if (results.enhancedScan) {
        written = written && writeFile(out / "enhanced.png", results.enhancedScan->image.pngData());
    }
    const auto& q = results.detectedRectangle;
    nlohmann::json outline = {{"topLeft", pointJson(q.topLeft)},
                              {"topRight", pointJson(q.topRight)},
                              {"bottomRight", pointJson(q.bottomRight)},
                              {"bottomLeft", pointJson(q.bottomLeft)},
                              {"imageWidth", originalSize.width},
                              {"imageHeight", originalSize.height},
                              {"enhancedChosen", results.doesUserPreferEnhancedScan}};
    if (synthetic) {
        // The card's known corners, carried from the landscape frame into the upright
        // photograph (the rear camera's portrait photograph is the frame turned a quarter
        // clockwise), and the largest distance from one of them to the nearest found corner.
        const auto truth = synthetic->corners(camera::MediaTime::make(0, 15), 1920, 1080);
        // Compared only when the photograph is the 1080x1920 portrait turned from the 1920x1080
        // frame.
        if (truth && originalSize.width == 1080 && originalSize.height == 1920) {
            nlohmann::json known = nlohmann::json::array();
            double worst = 0;
            for (const auto& p : truth->points()) {
                // A quarter turn clockwise maps (x, y) to (1080 - y, x): the landscape corner
                // (100, 200) becomes (880, 100).
                const platform::graphics::Point upright{1080 - p.y, p.x};
                known.push_back(pointJson(upright));
                // Each known corner is matched to the nearest found corner whatever their order,
                // and worst keeps the largest of the four distances.
                double nearest = 1e9;
                for (const auto& c : {q.topLeft, q.topRight, q.bottomRight, q.bottomLeft}) {
                    nearest = std::min(nearest, std::hypot(c.x - upright.x, c.y - upright.y));
                }
                worst = std::max(worst, nearest);
            }
            outline["knownCorners"] = known;
            outline["largestCornerError"] = worst;
            std::fprintf(stderr, "largest distance from a known corner: %.2f points\n", worst);
        }
    }
    // The outline is written with an indent of two spaces.
    std::ofstream(out / "outline.json") << outline.dump(2) << "\n";

    // The enhanced scan is used only when it is preferred and also present; otherwise the
    // straightened one is.
    const auto& chosen = results.doesUserPreferEnhancedScan && results.enhancedScan
                             ? *results.enhancedScan
                             : results.croppedScan;
    std::optional<ImageScannerScan::PDFResult> pdf;
    // The PDF arrives through the callback, so the loop runs until it does or the timeout passes.
    chosen.generatePDFData([&](ImageScannerScan::PDFResult r) { pdf = std::move(r); });
    session.runUntil([&] { return pdf.has_value(); }, options.timeout);
    // A missing PDF, a failed one, or any earlier image write failure all give status 1 with one
    // message.
    if (!pdf || !pdf->hasValue() || !writeFile(out / "scan.pdf", pdf->value()) || !written) {
        std::fprintf(stderr, "tolvarenzo-scan: cannot write the results to %s\n",
                     options.out.c_str());
        return failed;
    }
    std::fprintf(stderr, "wrote %s\n", options.out.c_str());
    return ok;
}
