#include "tolvarenzo/platform/face/DlibFaceDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::platform::face {
namespace {

constexpr double kPi = 3.14159265358979323846;

foundation::Error makeError(FaceErrorCode code, std::string text) {
    return foundation::Error{faceErrorDomain, static_cast<std::int64_t>(code), std::move(text)};
}

std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}

FaceDetectorSettings& settingsSlot() {
    static FaceDetectorSettings s;
    return s;
}

// The landmark model is large (about 100 MB) and read-only once loaded: one copy per path
// for the whole process. Loading happens on a detector's queue, never on main.
std::shared_ptr<const dlib::shape_predictor> landmarkModel(const std::string& path,
                                                           foundation::Error& error) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const dlib::shape_predictor>> models;
    std::lock_guard lock(mutex);
    if (auto it = models.find(path); it != models.end()) {
        return it->second;
    }
    try {
        auto model = std::make_shared<dlib::shape_predictor>();
        dlib::deserialize(path) >> *model;
        if (model->num_parts() != 68) {
            error = makeError(FaceErrorCode::modelUnavailable,
                              "The landmark model has no 68 points: " + path);
            return nullptr;
        }
        models.emplace(path, model);
        return model;
    } catch (const std::exception& e) {
        error = makeError(FaceErrorCode::modelUnavailable,
                          "The landmark model could not be loaded: " + path);
        return nullptr;
    }
}

cv::Point2d at(const dlib::full_object_detection& shape, unsigned long i) {
    const auto p = shape.part(i);
    return {static_cast<double>(p.x()), static_cast<double>(p.y())};
}

double eyeOpenProbability(const dlib::full_object_detection& s, unsigned long first) {
    const auto p = [&](unsigned long k) { return at(s, first + k); };
    const double width = cv::norm(p(0) - p(3));
    if (width <= 0) {
        return 0;
    }
    const double ear = (cv::norm(p(1) - p(5)) + cv::norm(p(2) - p(4))) / (2 * width);
    return std::clamp((ear - 0.12) / 0.16, 0.0, 1.0);
}

double smilingProbability(const dlib::full_object_detection& s) {
    const cv::Point2d eyeA = at(s, 36);
    const cv::Point2d eyeB = at(s, 45);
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
    const cv::Point2d left = level(at(s, 48));
    const cv::Point2d right = level(at(s, 54));
    const cv::Point2d upperInner = level(at(s, 62));
    const cv::Point2d lowerInner = level(at(s, 66));
    const double width = cv::norm(right - left) / span;
    const double lift = ((upperInner.y + lowerInner.y) / 2 - (left.y + right.y) / 2) / span;
    return std::clamp(0.6 * (width - 0.55) / 0.15 + 0.4 * lift / 0.06, 0.0, 1.0);
}

// Yaw in degrees from a pose fit of six landmarks to a generic head (millimetres; x to the
// image's right, y down, z away from the camera for a face looking into it).
std::optional<double> yawDegrees(const dlib::full_object_detection& s, cv::Size imageSize) {
    static const std::array<cv::Point3d, 6> model = {
        cv::Point3d(0, 0, 0),          // nose tip (30)
        cv::Point3d(0, 330, 65),       // chin (8)
        cv::Point3d(-225, -170, 135),  // outer corner of the eye on the image's left (36)
        cv::Point3d(225, -170, 135),   // outer corner of the other eye (45)
        cv::Point3d(-150, 150, 125),   // mouth corner on the image's left (48)
        cv::Point3d(150, 150, 125),    // other mouth corner (54)
    };
    const std::array<cv::Point2d, 6> image = {at(s, 30), at(s, 8),  at(s, 36),
                                              at(s, 45), at(s, 48), at(s, 54)};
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

}  // namespace

struct DlibFaceDetector::Engine {
    FaceDetectorOptions options;
    FaceDetectorSettings settings;
    dispatch::Queue queue = dispatch::Queue::serial("face.detector");
    // The face finder keeps scan state while it runs: one user at a time.
    std::mutex finderMutex;
    std::optional<dlib::frontal_face_detector> finder;

    std::optional<std::vector<Face>> run(const ui::Image& image, ui::ImageOrientation orientation,
                                         foundation::Error& error);
};

std::optional<std::vector<Face>> DlibFaceDetector::Engine::run(const ui::Image& image,
                                                               ui::ImageOrientation orientation,
                                                               foundation::Error& error) {
    const ui::Bitmap& bitmap = image.bitmap();
    if (bitmap.empty() || bitmap.stride < bitmap.width * 4) {
        error = makeError(FaceErrorCode::invalidImage, "The image has no pixels.");
        return std::nullopt;
    }
    const auto model = landmarkModel(settings.modelPath, error);
    if (!model) {
        return std::nullopt;
    }
    try {
        const cv::Mat upright = ui::turnUpright(ui::matFromBitmap(bitmap), orientation);
        cv::Mat gray;
        cv::cvtColor(upright, gray, cv::COLOR_BGRA2GRAY);
        const double scale = std::min(1.0, std::max(80, settings.workingSize) /
                                               static_cast<double>(std::max(gray.cols, gray.rows)));
        if (scale < 1.0) {
            cv::resize(gray, gray, cv::Size(), scale, scale, cv::INTER_AREA);
        }
        const dlib::cv_image<unsigned char> view(gray);
        std::vector<dlib::rect_detection> found;
        {
            std::lock_guard lock(finderMutex);
            if (!finder) {
                finder = dlib::get_frontal_face_detector();
            }
            (*finder)(view, found, settings.detectionThreshold);
        }
        std::vector<Face> faces;
        for (const auto& detection : found) {
            const dlib::rectangle& rect = detection.rect;
            const double width = rect.width() / scale;
            if (width < options.minFaceSize * upright.cols) {
                continue;
            }
            Face face;
            face.frame = graphics::Rect(rect.left() / scale, rect.top() / scale, width,
                                        rect.height() / scale);
            const dlib::full_object_detection shape = (*model)(view, rect);
            if (options.classificationMode == ClassificationMode::all) {
                face.hasLeftEyeOpenProbability = true;
                face.leftEyeOpenProbability = eyeOpenProbability(shape, 42);
                face.hasRightEyeOpenProbability = true;
                face.rightEyeOpenProbability = eyeOpenProbability(shape, 36);
                face.hasSmilingProbability = true;
                face.smilingProbability = smilingProbability(shape);
            }
            if (auto yaw = yawDegrees(shape, gray.size())) {
                face.hasHeadEulerAngleY = true;
                face.headEulerAngleY = *yaw;
            }
            faces.push_back(face);
        }
        return faces;
    } catch (const std::exception& e) {
        error = makeError(FaceErrorCode::internalError, e.what());
        return std::nullopt;
    }
}

DlibFaceDetector::DlibFaceDetector(FaceDetectorOptions options, FaceDetectorSettings settings)
    : engine_(std::make_shared<Engine>()) {
    engine_->options = options;
    engine_->settings = std::move(settings);
    // Start loading the model now, off the caller's thread, so the first frame waits less.
    engine_->queue.async([engine = engine_] {
        foundation::Error ignored;
        landmarkModel(engine->settings.modelPath, ignored);
    });
}

DlibFaceDetector::~DlibFaceDetector() = default;

void DlibFaceDetector::process(const ui::Image& image, ui::ImageOrientation orientation,
                               Completion completion) {
    engine_->queue.async([engine = engine_, image, orientation,
                          completion = std::move(completion)]() mutable {
        foundation::Error error;
        auto faces = engine->run(image, orientation, error);
        if (!completion) {
            return;
        }
        std::optional<foundation::Error> failure;
        if (!faces) {
            failure = std::move(error);
        }
        dispatch::Queue::main().async([completion = std::move(completion), faces = std::move(faces),
                                       failure = std::move(failure)]() mutable {
            completion(std::move(faces), std::move(failure));
        });
    });
}

std::optional<std::vector<Face>> DlibFaceDetector::detect(const ui::Image& image,
                                                          ui::ImageOrientation orientation,
                                                          foundation::Error* error) {
    foundation::Error failure;
    auto faces = engine_->run(image, orientation, failure);
    if (!faces && error) {
        *error = std::move(failure);
    }
    return faces;
}

FaceDetectorSettings DlibFaceDetector::defaultSettings() {
    std::lock_guard lock(settingsMutex());
    return settingsSlot();
}

void DlibFaceDetector::setDefaultSettings(FaceDetectorSettings settings) {
    std::lock_guard lock(settingsMutex());
    settingsSlot() = std::move(settings);
}

}  // namespace tolvarenzo::platform::face
