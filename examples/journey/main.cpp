// tolvarenzo-journey: drives a journey with the verification service as a host would, and
// writes each delegate callback as one JSON line.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <unistd.h>

#include "DocumentSteps.h"
#include "EventWriter.h"
#include "LivenessSteps.h"
#include "WindowRun.h"
#include "sandbox/Sandbox.h"
#include "tolvarenzo/facade/TolvaComply.h"
#include "tolvarenzo/facade/Tolvarenzo.h"
#include "tolvarenzo/facade/TolvarenzoCloseJourney.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/foundation/Console.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Snapshot.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace {

using namespace tolvarenzo;

// The host's delegate of every entry object: prints each callback and tells the step loop
// whether the running step has ended and how.
class Host : public TolvarenzoJourneyDelegate,
             public TolvaComplyDelegate,
             public TolvarenzoCloseJourneyDelegate {
  public:
    // Keeps only a reference to the writer, so the EventWriter must outlive every callback; main
    // clears all three delegate registrations before its local writer goes out of scope.
    explicit Host(journey::EventWriter& events) : events_(events) {}

    // main sets both flags to false before each step and reads them after the wait; succeed and
    // fail always set them together, so succeeded is meaningful only once ended is true.
    bool ended = false;
    bool succeeded = false;

    // Each callback maps to succeed or to fail, and error codes are written by their
    // journey::errorName, so any one of these ends the running step.
    void didFinishCreatingJourneyWithError(TolvarenzoError error) override {
        fail("didFinishCreatingJourneyWithError", {{"error", journey::errorName(error)}});
    }
    void didFinishCreatingJourneyWithSuccess(const std::string& journeyId) override {
        succeed("didFinishCreatingJourneyWithSuccess", {{"journeyId", journeyId}});
    }
    void didGetNationalitiesWithSuccess(const GetNationalities& response) override {
        succeed("didGetNationalitiesWithSuccess", {{"response", response.toJson()}});
    }
    void didGetNationalitiesWithError(TolvarenzoError error) override {
        fail("didGetNationalitiesWithError", {{"error", journey::errorName(error)}});
    }
    void didGetCSPDInfoWithSuccess(const GetCSPDInfoResponse& response) override {
        succeed("didGetCSPDInfoWithSuccess", {{"response", response.toJson()}});
    }
    void didGetCSPDInfoWithError(TolvarenzoError error) override {
        fail("didGetCSPDInfoWithError", {{"error", journey::errorName(error)}});
    }
    void screeningFinishedWithSuccess(const TolvarenzoScreeningResponse& response) override {
        succeed("screeningFinishedWithSuccess", {{"response", response.toJson()}});
    }
    // The argument is written under the key "message" here, unlike the "error" key of the other
    // failure callbacks.
    void screeningFinishedWithError(TolvarenzoError message) override {
        fail("screeningFinishedWithError", {{"message", journey::errorName(message)}});
    }
    // An empty-names report counts as a failed step, like the screening's own error.
    void emptyNamesError(TolvarenzoError error) override {
        fail("emptyNamesError", {{"error", journey::errorName(error)}});
    }
    // A successful close carries no arguments, so its line has an empty argument object.
    void didFinishCloseJourneyWithSuccess() override {
        succeed("didFinishCloseJourneyWithSuccess", {});
    }
    void didFinishCloseJourneyWithError(TolvarenzoError error) override {
        fail("didFinishCloseJourneyWithError", {{"error", journey::errorName(error)}});
    }

  private:
    // The line is written before ended is set, so by the time the step loop sees the end, the
    // callback's line is already out.
    void succeed(const char* event, nlohmann::ordered_json arguments) {
        events_.write(event, std::move(arguments));
        ended = true;
        succeeded = true;
    }
    void fail(const char* event, nlohmann::ordered_json arguments) {
        events_.write(event, std::move(arguments));
        ended = true;
        succeeded = false;
    }

    journey::EventWriter& events_;
};

// Defaults give a full run with no options: every step in journey order, and a person whose
// national number the usage says the sandbox knows.
struct Options {
    std::optional<std::string> service;
    std::optional<std::string> key;
    std::vector<std::string> steps{"open",      "nationalities", "civil-registry",
                                   "screening", "documents",     "verify",
                                   "liveness",  "match",         "close"};
    std::string nationalNumber = "9861000001";
    std::string firstName = "Sara";
    // Both middle names have defaults, and the options can replace them but cannot clear them to
    // none.
    std::optional<std::string> secondName = "Khaled";
    std::optional<std::string> thirdName = "Mohammad";
    std::string lastName = "Alnimer";
    // No events file means the lines go to stdout.
    std::optional<std::string> eventsFile;
    std::optional<std::string> snapshotsDir;
    bool log = false;
    // Seconds each step may wait for its answer; the limit is per step, not for the whole run.
    double timeout = 120;
    journey::LivenessOptions liveness;
    journey::DocumentOptions documents;
    journey::WindowOptions window;
};

// Printed by --help, followed by the document step's own usage text.
constexpr const char* kUsage =
    R"(usage: tolvarenzo-journey [--service URL] [--key KEY] [--steps open,nationalities,...]
       [--national-number N] [--first-name A] [--second-name B] [--third-name C]
       [--last-name D] [--events FILE] [--snapshots DIR] [--log] [--timeout SECONDS]
       [--challenges blink,lookLeft,lookRight,smile] [--front-video FILE]
       [--front-camera N] [--window] [--fullscreen]
       tolvarenzo-journey --help

Drives a journey with the verification service as a host app would. Each delegate
callback goes to stdout as one JSON line (--events FILE: to that file); progress and the
kit's console go to stderr.

Service:
  without --service  an embedded sandbox on 127.0.0.1 (a free port) serves the journey,
                     opened with the key "sandbox-key" unless --key gives another
  --service URL      a real service (https, or http to a loopback host); --key is then
                     its subscription key (default: empty)
  --log              the kit logs every exchange on stderr; a request that gets no
                     reply shows its cause (connection refused, timed out, TLS)

Steps (--steps, run in order; default: open,nationalities,civil-registry,screening,
documents,verify,liveness,match,close):
  open            opens a journey; every other step needs it first
  nationalities   reads the nationalities and their document types
  civil-registry  reads the civil-registry record of --national-number
                  (default 9861000001, known to the sandbox)
  screening       screens --first-name and --last-name (both non-empty; defaults
                  Sara Alnimer), with --second-name and --third-name
  documents       captures the document's sides on the camera, crop and review screens
  verify          uploads the captured sides and asks the service to verify them
  liveness        shows the liveness screen and takes the photograph: synthetic frames
                  and a scripted user by default, or real frames for the real face
                  detector from --front-video FILE (a video, an image sequence such
                  as frame%03d.png, or one picture held still) or --front-camera N
  match           uploads the liveness photograph and asks for face matching; needs the
                  liveness step and a document front side uploaded in the same journey
  close           closes the journey
  --timeout SECONDS  how long a step may wait for its answer (default 120)
  --snapshots DIR    PNGs of the screens: the documents step's camera (once it shows
                     the picture and the outline found on it), crop and review screens,
                     and the kit's screen left up after a step, if any
  --window           shows the screens in a window and waits for the person at the
                     computer (mouse or touch screen) instead of the scripted user;
                     closing the window ends the run as the screens' close buttons do
  --fullscreen       the same on the whole display (a kiosk)

Exit status: 0 when every step succeeded, 1 when a step failed (or the embedded
sandbox could not start), 2 for a usage error, an --events file or --snapshots folder
that cannot be written, or a webcam or video file given that is not there (or cannot be
read), 3 when a step got no answer in time (the kit's screens and
cameras are taken down before the program ends), 4 when the window could not open or
the person closed it.
)";

// Names what is wrong on one line and points to the usage.
int usageFault(const std::string& what) {
    // The usage hint goes on stderr with the fault, so stdout stays free for event lines.
    std::fprintf(stderr, "tolvarenzo-journey: %s\nRun 'tolvarenzo-journey --help' for the usage.\n",
                 what.c_str());
    // Exit status 2 is the usage-error status named in kUsage.
    return 2;
}

// Comma-joins for messages, e.g. {"open","close"} gives "open,close"; an empty list gives "".
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    // The comma is added only once out has text, so no item is preceded by a separator at the
    // start.
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

// Splits on commas and drops empty pieces: "open,,close," gives {"open","close"}, and "" gives no
// steps, so the run does nothing and exits 0.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (!item.empty())
            out.push_back(item);
    }
    return out;
}

// The options, or what is wrong with them.
std::variant<Options, std::string> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Options that take no value are handled before the value check below.
        if (arg == "--log") {
            o.log = true;
            continue;
        }
        if (arg == "--window" || arg == "--fullscreen") {
            o.window.window = true;
            // --fullscreen implies --window, and once set it stays set, so "--fullscreen --window"
            // is still full screen.
            o.window.fullScreen = o.window.fullScreen || arg == "--fullscreen";
            continue;
        }
        // Anything not starting with "--" is refused; -h never reaches here because main looks for
        // it first.
        if (arg.rfind("--", 0) != 0)
            return "unexpected argument " + arg;
        // Every other option takes the next argument as its value even if it looks like an option,
        // e.g. "--service --log" sets the service to "--log".
        if (i + 1 >= argc)
            return arg + " needs a value, or is not an option";
        std::string value = argv[++i];
        // Builds the one-line fault, e.g. "--timeout abc: not a number of seconds above 0".
        const auto bad = [&](const std::string& expected) {
            return arg + " " + value + ": " + expected;
        };
        if (arg == "--service")
            o.service = value;
        else if (arg == "--key")
            o.key = value;
        else if (arg == "--steps")
            o.steps = split(value);
        else if (arg == "--national-number")
            o.nationalNumber = value;
        else if (arg == "--first-name")
            o.firstName = value;
        else if (arg == "--second-name")
            o.secondName = value;
        else if (arg == "--third-name")
            o.thirdName = value;
        else if (arg == "--last-name")
            o.lastName = value;
        else if (arg == "--events")
            o.eventsFile = value;
        else if (arg == "--snapshots")
            o.snapshotsDir = value;
        else if (arg == "--challenges") {
            // An empty result from parseChallenges means a name was not recognised.
            o.liveness.challenges = journey::parseChallenges(value);
            if (!o.liveness.challenges)
                return bad(
                    "the challenges are blink, lookLeft, lookRight, smile and "
                    "singleFaceDetect");
        } else if (arg == "--front-video")
            o.liveness.frontVideo = value;
        else if (arg == "--front-camera") {
            char* end = nullptr;
            const long index = std::strtol(value.c_str(), &end, 10);
            // The end pointer must reach the terminator, so "2x" is refused; "-1" fails the lower
            // bound, and the 1000000 cap keeps the value in range before it is narrowed to int.
            if (value.empty() || *end != '\0' || index < 0 || index > 1000000)
                return bad("not a camera number (0, 1, ...)");
            o.liveness.frontCamera = static_cast<int>(index);
        } else if (arg == "--timeout") {
            char* end = nullptr;
            // !(timeout > 0) also refuses NaN, because NaN compares false; isfinite refuses "inf".
            o.timeout = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(o.timeout > 0) || !std::isfinite(o.timeout))
                return bad("not a number of seconds above 0");
        } else if (auto used = journey::parseDocumentOption(arg, value, o.documents)) {
            if (!*used)
                return bad(journey::documentOptionValues(arg));
        } else
            return "unknown option " + arg;
    }
    // Step names are checked only after every option is read, so the fault quotes the whole list;
    // repeats are allowed and run as often as they are named.
    static const std::vector<std::string> known{"open",      "nationalities", "civil-registry",
                                                "screening", "documents",     "verify",
                                                "liveness",  "match",         "close"};
    for (const auto& step : o.steps) {
        if (std::find(known.begin(), known.end(), step) == known.end())
            return "--steps " + joined(o.steps) + ": no step called " + step;
    }
    return o;
}

// Makes `folder` if need be and checks that a file can be written in it; the cause when not.
std::optional<std::string> unwritableFolder(const std::filesystem::path& folder) {
    // is_directory is still checked after create_directories, so that a path that exists as a file
    // is reported as "not a folder".
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return ec.message();
    if (!std::filesystem::is_directory(folder, ec))
        return "not a folder";
    // A real file is created and removed to prove writing works; a failure to remove it is
    // ignored.
    const auto probe = folder / ".tolvarenzo-journey-probe";
    std::FILE* file = std::fopen(probe.c_str(), "wb");
    if (!file)
        return std::strerror(errno);
    std::fclose(file);
    std::filesystem::remove(probe, ec);
    return std::nullopt;
}

// What keeps a camera or video named on the command line from being used, if anything: a
// missing one would otherwise show as the kit's own failure of a step, in the middle of the
// journey, among the lines of the steps after it.
std::optional<std::string> unusableInput(const Options& o) {
    // Maps a camera number to its device node, e.g. --front-camera 1 to /dev/video1, and needs
    // both read and write access to it.
    const auto camera = [](const char* option,
                           const std::optional<int>& index) -> std::optional<std::string> {
        if (!index)
            return std::nullopt;
        const std::string device = "/dev/video" + std::to_string(*index);
        const std::string named = std::string(option) + " " + std::to_string(*index) + ": ";
        std::error_code ec;
        if (!std::filesystem::exists(device, ec))
            return named + "no webcam at " + device;
        if (access(device.c_str(), R_OK | W_OK) != 0)
            return named + device + ": " + std::strerror(errno);
        return std::nullopt;
    };
    // A missing path and a folder both fail is_regular_file and are both reported as "no such
    // file".
    const auto file = [](const char* option,
                         const std::optional<std::string>& path) -> std::optional<std::string> {
        // An image sequence's name is a pattern (frame%03d.png): its frames are looked for
        // when it is read.
        if (!path || path->find('%') != std::string::npos)
            return std::nullopt;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(*path, ec))
            return std::string(option) + " " + *path + ": no such file";
        if (access(path->c_str(), R_OK) != 0)
            return std::string(option) + " " + *path + ": " + std::strerror(errno);
        return std::nullopt;
    };
    // Checks run back camera, back video, front camera, front video, and the first fault found is
    // the one reported.
    if (auto fault = camera("--back-camera", o.documents.backCamera))
        return fault;
    if (auto fault = file("--back-video", o.documents.backVideo))
        return fault;
    if (auto fault = camera("--front-camera", o.liveness.frontCamera))
        return fault;
    return file("--front-video", o.liveness.frontVideo);
}

// The kit's screen on top of the host's own, if one is up.
std::shared_ptr<platform::ui::ViewController> kitScreen() {
    // Follows key window, then root, then presented screen; a missing link at any stage gives
    // nullptr.
    auto window = platform::ui::Application::shared().keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    return root ? root->presentedViewController() : nullptr;
}

// Takes down what the kit still shows, and with it its cameras, before the program ends: a
// camera still reading a file or judging a frame while the process exits brings it down.
// A screen on its way (the back side's camera comes 0.6 s after the front is confirmed) is
// taken down too.
void takeDownKitScreens() {
    // Two rounds: the first dismisses and then runs the loop for 0.8 s, long enough for a screen
    // due 0.6 s later to appear; the second dismisses that one and only drains what is queued.
    for (int round = 0; round < 2; ++round) {
        if (auto window = platform::ui::Application::shared().keyWindow()) {
            if (auto root = window->rootViewController(); root && kitScreen()) {
                // Dismissing through the host's root controller takes down whatever the kit
                // presented on it.
                root->dismiss(false);
            }
        }
        // The predicate is always false, so the loop runs for the whole duration and serves the
        // kit's queued work during that time.
        platform::dispatch::RunLoop::main().runUntil(
            [] { return false; }, platform::dispatch::Duration(round == 0 ? 0.8 : 0));
        // Drains the work the dismissal queued before the next round looks again.
        platform::dispatch::RunLoop::main().runUntilIdle();
    }
}

}  // namespace

// The window's run: the main loop serves the person's input and the kit's work, and looks
// at the step only after work ran (its end comes through main-queue work), so nothing
// polls. A closed window ends the wait once the kit has taken its screens down.
static bool waitInWindow(const std::function<bool()>& ended, double timeout) {
    using Clock = std::chrono::steady_clock;
    // Deadline on the steady clock, converted from fractional seconds.
    auto limit = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(timeout));
    bool closing = false;
    while (!ended()) {
        // On the first sight of a closed window the deadline is cut to at most 5 s from then: with
        // a 120 s timeout and a close at 10 s, the wait ends by 15 s.
        if (journey::windowClosed() && !closing) {
            // The kit's take-down runs a few short chains before it reports.
            closing = true;
            limit = std::min(limit, Clock::now() + std::chrono::seconds(5));
        }
        const auto now = Clock::now();
        // At the deadline a closed window still counts as ended, so main takes its window-closed
        // path instead of reporting a timeout.
        if (now >= limit)
            return journey::windowClosed();
        // Blocks for one piece of work or the rest of the time, then ended is checked again.
        platform::dispatch::RunLoop::main().runOne(std::chrono::duration<double>(limit - now));
    }
    return true;
}

int main(int argc, char** argv) {
    // --help or -h anywhere wins before any parsing, even as another option's value, e.g. "--key
    // --help".
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(journey::documentUsage(), stdout);
            return 0;
        }
    }
    auto parsed = parse(argc, argv);
    if (const auto* fault = std::get_if<std::string>(&parsed)) {
        return usageFault(*fault);
    }
    // Checks run in order: snapshots folder, then camera and video inputs, then the events file,
    // all before the sandbox starts or a window opens.
    const Options options = std::get<Options>(parsed);
    if (options.snapshotsDir) {
        // Checked before any step: a journey whose pictures go nowhere is not what was asked.
        if (const auto cause = unwritableFolder(*options.snapshotsDir)) {
            std::fprintf(stderr, "tolvarenzo-journey: --snapshots %s: cannot write there: %s\n",
                         options.snapshotsDir->c_str(), cause->c_str());
            return 2;
        }
    }

    if (const auto fault = unusableInput(options)) {
        std::fprintf(stderr, "tolvarenzo-journey: %s\n", fault->c_str());
        return 2;
    }

    // The kit's console goes to stderr; stdout carries only the events.
    platform::foundation::Console::shared().setSink(
        [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); });

    // Event lines go to stdout unless --events names a file.
    std::FILE* out = stdout;
    // Declared before the writer, so the file is closed only after the writer is destroyed; the
    // fclose deleter is not called while the pointer is null.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, &std::fclose);
    if (options.eventsFile) {
        file.reset(std::fopen(options.eventsFile->c_str(), "w"));
        if (!file) {
            std::fprintf(stderr, "tolvarenzo-journey: --events %s: cannot write there: %s\n",
                         options.eventsFile->c_str(), std::strerror(errno));
            return 2;
        }
        out = file.get();
    }

    // Set only when no --service is given; it is then stopped on every later exit path that
    // returns normally.
    std::unique_ptr<sandbox::Sandbox> embedded;
    std::string service;
    std::string key;
    if (options.service) {
        service = *options.service;
        // A real service gets an empty key unless --key gives one.
        key = options.key.value_or("");
    } else {
        sandbox::SandboxOptions sandboxOptions;
        // The sandbox accepts exactly the key the open step will send, so --key without --service
        // still matches.
        key = options.key.value_or("sandbox-key");
        sandboxOptions.subscriptionKeys = {key};
        embedded = std::make_unique<sandbox::Sandbox>(sandboxOptions);
        // A negative start() result is failure; url() is read only after start succeeded.
        if (embedded->start() < 0) {
            std::fprintf(stderr, "cannot start the embedded sandbox: %s\n",
                         embedded->startError().c_str());
            return 1;
        }
        service = embedded->url();
        std::fprintf(stderr, "sandbox service on %s\n", service.c_str());
    }

    journey::EventWriter events(out);
    // One Host serves all three entry objects, so a callback from any of them ends the running
    // step.
    auto host = std::make_shared<Host>(events);
    Tolvarenzo::shared().setDelegate(host);
    Tolvarenzo::comply().setDelegate(host);
    Tolvarenzo::closeJourney().setDelegate(host);
    // The window opens after the delegates are set and before any step; a failure stops the
    // sandbox and exits 4.
    if (options.window.window && !journey::openWindow(options.window)) {
        if (embedded)
            embedded->stop();
        return 4;
    }
    auto liveness = std::make_shared<journey::LivenessSteps>(events, options.liveness);
    liveness->prepare(TOLVARENZO_JOURNEY_BUNDLE_DIR);
    auto documentOptions = options.documents;
    // The document step gets the global snapshots folder, and waits for the person instead of a
    // scripted user when a window is used.
    documentOptions.snapshotsDir = options.snapshotsDir;
    documentOptions.person = options.window.window;
    auto documents = std::make_shared<journey::DocumentSteps>(events, documentOptions);
    documents->prepare();
    if (options.window.window)
        journey::printLayoutWhenChanged();

    int status = 0;
    // Counts from 1 for snapshot names: a third step civil-registry is saved as
    // "03-civil-registry".
    int stepNumber = 0;
    for (const auto& step : options.steps) {
        ++stepNumber;
        std::fprintf(stderr, "step %s\n", step.c_str());
        // All six flags are cleared because stepEnded ORs them; a flag left true from the last
        // step would end this one at once.
        host->ended = false;
        host->succeeded = false;
        liveness->ended = false;
        liveness->succeeded = false;
        documents->ended = false;
        documents->succeeded = false;
        // Every name that parse accepts has a branch here, so each step starts exactly one request
        // or screen.
        if (step == "open") {
            Tolvarenzo::shared().setSettings(key, service, options.log,
                                             TolvarenzoJourneyType::new_);
        } else if (step == "nationalities") {
            Tolvarenzo::shared().getNationalities();
        } else if (step == "civil-registry") {
            Tolvarenzo::shared().getCSPDInfo(options.nationalNumber);
        } else if (step == "screening") {
            Tolvarenzo::comply().screenCustomer(options.firstName, options.secondName,
                                                options.thirdName, options.lastName);
        } else if (step == "close") {
            Tolvarenzo::closeJourney().closeJourneyAPI(std::nullopt);
        } else if (step == "liveness") {
            liveness->startLiveness();
        } else if (step == "match") {
            liveness->startMatch();
        } else if (step == "documents") {
            documents->startDocuments();
        } else if (step == "verify") {
            documents->startVerify();
        }
        const auto stepEnded = [&] { return host->ended || liveness->ended || documents->ended; };
        // Both waits return whether the step ended within the timeout; runUntil returns false when
        // the time runs out first.
        bool ended = options.window.window
                         ? waitInWindow(stepEnded, options.timeout)
                         : platform::dispatch::RunLoop::main().runUntil(
                               stepEnded, platform::dispatch::Duration(options.timeout));
        // Checked before the timeout result: a closed window ends the run with status 4 whatever
        // the step reported.
        if (journey::windowClosed()) {
            // The screens are taken down as by their close buttons: the kit has reported (or
            // the step had no screen) and finishes on the main queue; whatever still runs
            // after that is a fault worth seeing.
            waitInWindow([] { return journey::camerasRunning() == 0 && !journey::screensShown(); },
                         5);
            events.write("windowClosed",
                         {{"step", step}, {"camerasRunning", journey::camerasRunning()}});
            std::fprintf(stderr, "window closed during step %s\n", step.c_str());
            status = 4;
            break;
        }
        // A timed-out step still gets its snapshot below before the loop stops.
        if (!ended) {
            std::fprintf(stderr, "step %s: no answer within %g seconds\n", step.c_str(),
                         options.timeout);
            status = 3;
        }
        // The first source that ended decides, in the order host, liveness, documents; the value
        // is used only when some source ended.
        const bool succeeded = host->ended       ? host->succeeded
                               : liveness->ended ? liveness->succeeded
                                                 : documents->succeeded;
        if (ended) {
            std::fprintf(stderr, "step %s: %s\n", step.c_str(), succeeded ? "done" : "failed");
        }
        // The snapshot is taken after the outcome is printed and before the timeout break, so a
        // stuck screen is captured too.
        if (options.snapshotsDir && kitScreen()) {
            // Only a step that left a kit screen up has something to show: the host's own
            // screen is empty.
            char name[64];
            // 64 bytes is enough for a two-digit number plus the longest step name,
            // "civil-registry".
            std::snprintf(name, sizeof name, "%02d-%s", stepNumber, step.c_str());
            platform::ui::writeKeyWindowSnapshot(*options.snapshotsDir, name);
        }
        if (!ended) {
            break;
        }
        // A failure sets status 1 but later steps still run; a later timeout replaces it with 3,
        // and a later success never resets it to 0.
        if (!succeeded) {
            status = 1;
        }
    }

    // The document step stops watching its cameras before any screens are taken down.
    documents->stopWatching();
    // Take-down runs after a timeout or when a kit screen is still up, so cameras are not left
    // reading or judging frames when the process exits.
    if (status == 3 || kitScreen()) {
        takeDownKitScreens();
    }
    // Delegates are cleared before host and the writer are destroyed at the end of main.
    Tolvarenzo::shared().setDelegate(nullptr);
    Tolvarenzo::comply().setDelegate(nullptr);
    Tolvarenzo::closeJourney().setDelegate(nullptr);
    if (embedded) {
        embedded->stop();
    }
    return status;
}
