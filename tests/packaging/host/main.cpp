// A host that knows the kit only through its installed headers and libraries.
#include <tolvarenzo/Tolvarenzo.h>
#include <tolvarenzo/capture/DocumentsCameraViewController.h>
#include <tolvarenzo/platform/dispatch/RunLoop.h>
#include <tolvarenzo/platform/foundation/Bundle.h>
#include <tolvarenzo/platform/reach/ScriptedReachability.h>
#include <tolvarenzo/platform/ui/Snapshot.h>
#include <tolvarenzo/platform/ui/Storyboard.h>
#include <tolvarenzo/platform/ui/Window.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Presents the kit's storyboard document camera over a host screen, the way the capture
// flow does, from the kit's own resources. `expected` is where they must have been found.
bool presentsAKitScreen(const std::filesystem::path& expected, const char* snapshot) {
    using namespace tolvarenzo;
    namespace ui = platform::ui;
    const auto resources = platform::foundation::Bundle::framework();
    const auto folder = resources.bundlePath();
    std::printf("kit resources: %s\n", folder ? folder->c_str() : "(none)");
    std::error_code error;
    if (!folder || !std::filesystem::equivalent(*folder, expected, error)) {
        std::fprintf(stderr, "the kit's resources are not the installed ones\n");
        return false;
    }
    // An empty default gives the key back when the text is missing.
    const auto title = resources.localizedString("pelmar.edit.title");
    if (title != "Edit Scan") {
        std::fprintf(stderr, "the kit's texts were not found: %s\n", title.c_str());
        return false;
    }

    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 844, 390});
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    DocumentsCameraViewController::registerStoryboardClass();
    const auto storyboard = ui::Storyboard::named("Tolvarenzo", resources);
    if (!storyboard) {
        std::fprintf(stderr, "the kit's storyboard was not found\n");
        return false;
    }
    auto screen =
        storyboard->instantiate<DocumentsCameraViewController>("DocumentsCameraViewController");
    if (!screen) {
        std::fprintf(stderr, "the kit's storyboard has no document camera\n");
        return false;
    }
    screen->setDocumentType(DocumentTypeEnum::id);
    screen->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    root->present(screen, false);
    // No camera is registered: the screen is up once its camera has answered.
    platform::dispatch::RunLoop::main().runUntil(
        [&] { return screen->cameraError() || screen->cameraController()->previewLayer(); });
    platform::dispatch::RunLoop::main().runUntilIdle();
    const bool shown = root->presentedViewController() == screen && screen->captureButton() &&
                       screen->directionsLabel() && screen->closeButton();
    if (!shown) {
        std::fprintf(stderr, "the kit's screen was not presented\n");
        return false;
    }
    if (snapshot && !ui::writeSnapshot(*window, snapshot)) {
        std::fprintf(stderr, "no snapshot written to %s\n", snapshot);
        return false;
    }
    root->dismiss(false);
    platform::dispatch::RunLoop::main().runUntilIdle();
    std::puts("kit screen ok");
    return true;
}

}  // namespace

// Arguments: [the installed resources folder [a PNG to draw the kit's screen to]].
int main(int argc, char** argv) {
    using namespace tolvarenzo;
    namespace reach = platform::reach;

    // The service client, the records and the liveness entry object link and run.
    (void)Tolvarenzo::shared();
    (void)Tolvarenzo::livenessCheck();
    const auto reply = ImageMatchingResponse::fromJson(
        nlohmann::json::parse(R"({"isIdentical": true, "confidence": 0.9})"));
    if (!reply || reply->isIdentical() != true) {
        std::fprintf(stderr, "reply record not read\n");
        return 1;
    }
    const Quadrilateral outline({0, 0}, {10, 0}, {10, 10}, {0, 10});
    if (outline.description().empty()) {
        return 1;
    }

    // The reachability monitor reports on the main queue the host runs.
    reach::setReachabilityBackend(std::make_shared<reach::ScriptedReachabilityBackend>());
    const auto monitor = Reachability::create();
    bool reachable = false;
    monitor->setWhenReachable([&](const auto&) { reachable = true; });
    if (monitor->startNotifier()) {
        return 1;
    }
    platform::dispatch::RunLoop::main().runUntil([&] { return reachable; });
    monitor->stopNotifier();
    if (!reachable || HTTPMethod("GET") != HTTPMethod::get) {
        std::fprintf(stderr, "no reachability report\n");
        return 1;
    }
    if (argc > 1 && !presentsAKitScreen(argv[1], argc > 2 ? argv[2] : nullptr)) {
        return 1;
    }
    std::puts("host ok");
    return 0;
}
