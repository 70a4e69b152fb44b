#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::camera {

// A pixel position with a top-left origin (x to the right, y down).
struct ScenePoint {
    double x = 0;
    double y = 0;
};

// The card's four corners as they appear in the frame, in pixels with a top-left origin.
// Order: top-left, top-right, bottom-right, bottom-left of the card as printed (so the
// order follows the card, not the frame, when the card is rotated).
struct SceneCorners {
    ScenePoint topLeft;
    ScenePoint topRight;
    ScenePoint bottomRight;
    ScenePoint bottomLeft;

    std::array<ScenePoint, 4> points() const {
        return {topLeft, topRight, bottomRight, bottomLeft};
    }
};

// One rendered frame: BGRA pixels and, when a card is in view, its true corners.
struct SceneFrame {
    ui::Bitmap bitmap;
    std::optional<SceneCorners> card;  // nullopt for a "no card" frame
};

// Which printed face the scene shows: an identity card's front or back (ID-1 size), or a
// passport's data page (ID-3 size). Each looks different, so that a capture of one can be
// told from a capture of another.
enum class ScenePage { cardFront, cardBack, passportDataPage };

// Which way a rendered frame is turned: as the person sees the scene, or a quarter
// counter-clockwise, as a phone's landscape sensor gives the portrait picture.
enum class SceneTurn { upright, quarterCounterClockwise };

// How the scene varies. Every value has a sensible default; a given seed and settings
// always render the same frames.
struct SceneSettings {
    std::uint64_t seed = 1;

    ScenePage page = ScenePage::cardFront;

    // Card placement: the card's width as a share of the frame width (before perspective),
    // largest in-plane rotation in degrees, and how strongly the card is tilted away from
    // the camera (0 = facing it squarely, 1 = strong keystone).
    double cardWidthFraction = 0.6;
    double maxRotationDegrees = 12;
    double perspectiveStrength = 0.5;

    // Small movement of the corners from one frame to the next, in share of the frame's
    // shorter side (a hand holding a card still).
    double jitterFraction = 0.004;

    // Gaussian blur sigma in pixels at 1080p height (scaled with the frame), additive
    // Gaussian noise standard deviation (0...255), and a lighting gradient strength (0...1).
    double blurSigma = 0.8;
    double noiseSigma = 4;
    double lightingStrength = 0.25;

    // Every this many frames there is one frame without a card (0 = never). Frame N has no
    // card when noCardEvery > 0 and N % noCardEvery == noCardEvery - 1.
    int noCardEvery = 0;
};

// A deterministic synthetic camera view of an identity-card-like document (printed text
// lines, a photo box, a border; or the card's back, or a passport's data page) on a textured
// background. Safe to use from any thread. The desk and the printed pages are drawn once and
// kept for the following frames (shared by copies of the scene); what a frame shows depends
// only on the settings, its index and its size.
class SyntheticDocumentScene {
  public:
    explicit SyntheticDocumentScene(SceneSettings settings = {});

    const SceneSettings& settings() const { return settings_; }

    // The same scene showing another page, sharing what this one has drawn.
    SyntheticDocumentScene showing(ScenePage page) const;

    // Renders frame `index` of the upright scene at width×height pixels. Same index and size
    // give the same frame. Turned, the frame is `height` wide and `width` high, and the upright
    // frame's pixel (x, y) is at (y, width - 1 - x).
    SceneFrame render(std::uint64_t index, int width, int height,
                      SceneTurn turn = SceneTurn::upright) const;

    // The corners frame `index` would report at that size, without rendering pixels.
    std::optional<SceneCorners> cornersForFrame(std::uint64_t index, int width, int height) const;

    // Whether frame `index` is a "no card" frame.
    bool isNoCardFrame(std::uint64_t index) const;

  private:
    struct Drawn;

    SceneSettings settings_;
    std::shared_ptr<Drawn> drawn_;
};

}  // namespace tolvarenzo::platform::camera
