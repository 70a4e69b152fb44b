#pragma once

// The evaluation set of the rectangle detector: documents drawn with known corners and laid
// onto real photographs under the conditions a phone camera meets, real photographs whose
// corners were measured by hand, and pictures without any document.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace tolvarenzo::evaluation {

// Corners in pixels, top-left origin: top-left, top-right, bottom-right, bottom-left.
using Quad = std::array<cv::Point2d, 4>;

enum class DocumentKind { idCard, passportPage, a4Page, grid };
enum class Condition {
    clean,
    clutter,
    touching,
    finger,
    twoFingers,
    lowContrast,
    shadow,
    blur,
    noise,
    jpeg,
    tilt,
    portrait,
};

inline constexpr std::array<DocumentKind, 4> allKinds = {
    DocumentKind::idCard, DocumentKind::passportPage, DocumentKind::a4Page, DocumentKind::grid};
inline constexpr std::array<Condition, 12> allConditions = {
    Condition::clean,      Condition::clutter,     Condition::touching, Condition::finger,
    Condition::twoFingers, Condition::lowContrast, Condition::shadow,   Condition::blur,
    Condition::noise,      Condition::jpeg,        Condition::tilt,     Condition::portrait};

const char* name(DocumentKind kind);
const char* name(Condition condition);

// One generated picture, fully given by these values.
struct CaseSpec {
    std::uint64_t seed = 1;
    DocumentKind kind = DocumentKind::idCard;
    Condition condition = Condition::clean;
    int width = 1280;  // 0 lets the seed choose among 640x480, 1280x720 and 1920x1080
    int height = 720;
};

struct Picture {
    std::string name;
    std::string kind;       // "none" for pictures without a document
    std::string condition;  // "real" for hand-measured photographs
    cv::Mat bgr;
    std::optional<Quad> truth;
};

// Every kind under every condition, `seedsPerCell` pictures each; sizes chosen by the seed.
std::vector<CaseSpec> generatedCases(int seedsPerCell, std::uint64_t firstSeed = 1);

// Real photographs used behind the documents, read from `photoDir` (the OpenCV sample data).
class Backgrounds {
  public:
    explicit Backgrounds(const std::string& photoDir);
    bool empty() const { return photos_.empty(); }
    // A crop of one photograph filling width×height.
    cv::Mat pick(std::uint64_t seed, int width, int height) const;
    // The photographs' file names in their folder.
    static const std::vector<std::string>& files();

  private:
    std::vector<cv::Mat> photos_;
};

Picture render(const CaseSpec& scene, const Backgrounds& backgrounds);

// One line per picture: `file x y x y x y x y` (top-left, top-right, bottom-right,
// bottom-left, pixels) or `file -` for a picture without a document; '#' starts a comment.
// Files are relative to `baseDir` unless absolute. Unreadable pictures are skipped.
struct TruthEntry {
    std::string file;
    std::optional<Quad> truth;
};
// A line that is neither form is left out; with `malformed` given, it is added there as
// "line N: text".
std::vector<TruthEntry> readTruth(const std::string& truthFile,
                                  std::vector<std::string>* malformed = nullptr);
std::vector<Picture> loadTruthPictures(const std::string& truthFile, const std::string& baseDir);

// The directory of the OpenCV sample photographs, and this folder's hand-measured list.
std::string defaultPhotoDir();
std::string realTruthFile();
// The pictures the evaluation owns, one file name a line: training leaves every one alone.
std::string heldOutPictureList();

}  // namespace tolvarenzo::evaluation
