#include "FaceMeasures.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>

namespace tolvarenzo::platform::face {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

double eyeOpenProbability(const Landmarks& s, std::size_t first) {
    const auto p = [&](std::size_t k) { return s[first + k]; };
    const double width = cv::norm(p(0) - p(3));
    if (width <= 0) {
        return 0;
    }
    const double ear = (cv::norm(p(1) - p(5)) + cv::norm(p(2) - p(4))) / (2 * width);
    return std::clamp((ear - 0.12) / 0.16, 0.0, 1.0);
}

double smilingProbability(const Landmarks& s) {
    const cv::Point2d eyeA = s[36];
    const cv::Point2d eyeB = s[45];
    const double span = cv::norm(eyeB - eyeA);
    if (span <= 0) {
        return 0;
    }
    // Level the eyes so a tilted head reads like an upright one.
    const double angle = std::atan2(eyeB.y - eyeA.y, eyeB.x - eyeA.x);
    const double c = std::cos(-angle);
    const double sn = std::sin(-angle);
    const auto level = [&](cv::Point2d p) {
        return cv::Point2d(p.x * c - p.y * sn, p.x * sn + p.y * c);
    };
    const cv::Point2d left = level(s[48]);
    const cv::Point2d right = level(s[54]);
    // Lift is measured from the upper lip: an open mouth (speech) lowers its corners with
    // the jaw, which the mid-line between the lips would read as a smile.
    const cv::Point2d upperInner = level(s[62]);
    const double width = cv::norm(right - left) / span;
    const double lift = (upperInner.y - (left.y + right.y) / 2) / span;
    return std::clamp(0.6 * (width - 0.55) / 0.15 + 0.4 * lift / 0.06, 0.0, 1.0);
}

// Yaw in degrees from a pose fit of six landmarks to a generic head (millimetres; x to the
// image's right, y down, z away from the camera for a face looking into it).
std::optional<double> yawDegrees(const Landmarks& s, cv::Size imageSize) {
    static const std::array<cv::Point3d, 6> model = {
        cv::Point3d(0, 0, 0),          // nose tip (30)
        cv::Point3d(0, 330, 65),       // chin (8)
        cv::Point3d(-225, -170, 135),  // outer corner of the eye on the image's left (36)
        cv::Point3d(225, -170, 135),   // outer corner of the other eye (45)
        cv::Point3d(-150, 150, 125),   // mouth corner on the image's left (48)
        cv::Point3d(150, 150, 125),    // other mouth corner (54)
    };
    const std::array<cv::Point2d, 6> image = {s[30], s[8], s[36], s[45], s[48], s[54]};
    const double f = std::max(imageSize.width, imageSize.height);
    const cv::Matx33d camera(f, 0, imageSize.width / 2.0, 0, f, imageSize.height / 2.0, 0, 0, 1);
    // Start from a head facing the camera at a plausible distance so the fit cannot settle
    // on the mirror solution behind the camera.
    const double eyeSpan = std::max(1.0, cv::norm(image[3] - image[2]));
    cv::Mat rvec = cv::Mat::zeros(3, 1, CV_64F);
    cv::Mat tvec = (cv::Mat_<double>(3, 1) << (image[0].x - imageSize.width / 2.0) * 450 / eyeSpan,
                    (image[0].y - imageSize.height / 2.0) * 450 / eyeSpan, f * 450 / eyeSpan);
    try {
        if (!cv::solvePnP(std::vector<cv::Point3d>(model.begin(), model.end()),
                          std::vector<cv::Point2d>(image.begin(), image.end()), camera,
                          cv::noArray(), rvec, tvec, true, cv::SOLVEPNP_ITERATIVE)) {
            return std::nullopt;
        }
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    cv::Matx33d r;
    cv::Rodrigues(rvec, r);
    // The face's forward direction (towards the camera) in camera coordinates.
    const cv::Vec3d forward = r * cv::Vec3d(0, 0, -1);
    if (!std::isfinite(forward[0]) || !std::isfinite(forward[2])) {
        return std::nullopt;
    }
    return std::clamp(std::atan2(forward[0], -forward[2]) * 180.0 / kPi, -90.0, 90.0);
}

}  // namespace tolvarenzo::platform::face
