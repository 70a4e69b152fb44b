#pragma once

// A second evaluation set, made apart from the first: other document designs (identity cards,
// passport data pages, printed text pages), laid on the pictures the evaluation owns by a
// camera model with a real perspective, with thumbs, clutter, low contrast, shadows and glare.
// Nothing here is used to train or tune a detector.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "DocumentSet.h"

namespace tolvarenzo::evaluation {

enum class HeldOutKind { card, passport, page };
enum class HeldOutCondition { plain, perspective, thumbs, clutter, lowContrast, shadow, glare };

const char* name(HeldOutKind kind);
const char* name(HeldOutCondition condition);

struct HeldOutScene {
    std::uint64_t seed = 1;
    HeldOutKind kind = HeldOutKind::card;
    HeldOutCondition condition = HeldOutCondition::plain;
    int width = 1280;
    int height = 720;
};

// Every kind under every condition, `seedsPerCell` pictures each, half at 1280x720 and half
// at 1920x1080.
std::vector<HeldOutScene> heldOutScenes(int seedsPerCell, std::uint64_t firstSeed = 1);

// The photographs behind the documents: scikit-image's data pictures and pictures the first
// set already uses, none of which holds a document of its own.
class HeldOutBackgrounds {
  public:
    HeldOutBackgrounds(const std::string& skimageDir, const std::string& photoDir);
    bool empty() const { return photos_.empty(); }
    std::size_t size() const { return photos_.size(); }
    // A crop of one photograph filling width×height, chosen and framed by `seed`.
    cv::Mat pick(std::uint64_t seed, int width, int height) const;

    // File names, relative to their folder.
    static const std::vector<std::string>& skimageFiles();
    static const std::vector<std::string>& photoFiles();

  private:
    std::vector<cv::Mat> photos_;
};

Picture renderHeldOut(const HeldOutScene& scene, const HeldOutBackgrounds& backgrounds);

// The picture turned a quarter turn clockwise, its truth turned with it; the name gains
// "-turned".
Picture quarterTurned(const Picture& picture);

// Where Debian's scikit-image keeps its data pictures.
std::string defaultSkimageDir();

}  // namespace tolvarenzo::evaluation
