/*
 * Finds faces with dlib's HOG frontal face finder and a 68-point landmark model, then turns the
 * landmarks into eye, smile and yaw readings. search does the shared work: it makes the bitmap
 * upright and grey and shrinks it to the working size. It then runs the finder under a lock and
 * predicts landmarks with a per-path model cached for the process. process sends each picture
 * through a DetectionGate onto the engine's serial queue and posts the result, or a dropped-frame
 * error, to the main queue. detect runs the same engine synchronously. The engine is held by
 * shared_ptr, so queued work keeps it alive.
 */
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
#include <opencv2/imgproc.hpp>

#include "DetectionGate.h"
#include "FaceMeasures.h"
#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::platform::face {
namespace {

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
    // One lock covers lookup and loading, so a second caller for the same path waits for the first
    // load instead of loading again.
    std::lock_guard lock(mutex);
    if (auto it = models.find(path); it != models.end()) {
        return it->second;
    }
    // Only successful loads are cached, so after a failure the next call reads the file again.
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

Landmarks pointsOf(const dlib::full_object_detection& shape) {
    Landmarks points{};
    // The loop is bounded by both counts; points the shape lacks stay at zero.
    for (std::size_t i = 0; i < points.size() && i < shape.num_parts(); ++i) {
        const auto p = shape.part(static_cast<unsigned long>(i));
        points[i] = {static_cast<double>(p.x()), static_cast<double>(p.y())};
    }
    return points;
}

struct Found {
    graphics::Rect frame;  // in the upright image
    FoundFace face;
};

// The search shared by the detector and findFaceLandmarks: upright, grey, scaled to the
// working size, HOG faces at least `minFaceSize` of the width, 68 landmarks each.
std::optional<std::vector<Found>> search(const ui::Image& image, ui::ImageOrientation orientation,
                                         double minFaceSize, const FaceDetectorSettings& settings,
                                         std::mutex& finderMutex,
                                         std::optional<dlib::frontal_face_detector>& finder,
                                         foundation::Error& error) {
    const ui::Bitmap& bitmap = image.bitmap();
    // Pixels take four bytes (BGRA), so a row shorter than width*4 cannot hold the picture.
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
        // The longest side is shrunk to workingSize (at least 80) and never enlarged. For example,
        // 640 on a 1920x1080 image gives a scale of 1/3, a 640x360 search; a 500-px image keeps
        // scale 1.
        const double scale = std::min(1.0, std::max(80, settings.workingSize) /
                                               static_cast<double>(std::max(gray.cols, gray.rows)));
        if (scale < 1.0) {
            cv::resize(gray, gray, cv::Size(), scale, scale, cv::INTER_AREA);
        }
        const dlib::cv_image<unsigned char> view(gray);
        std::vector<dlib::rect_detection> detections;
        {
            std::lock_guard lock(finderMutex);
            // The finder is built on first use and kept in the engine for later searches.
            if (!finder) {
                finder = dlib::get_frontal_face_detector();
            }
            (*finder)(view, detections, settings.detectionThreshold);
        }
        std::vector<Found> found;
        for (const auto& detection : detections) {
            const dlib::rectangle& rect = detection.rect;
            const double width = rect.width() / scale;
            // Widths are compared in upright pixels. For example, minFaceSize 0.1 on a 1920-wide
            // image drops faces under 192 px, whatever the scale.
            if (width < minFaceSize * upright.cols) {
                continue;
            }
            // The frame is mapped back to upright pixels, while the landmarks stay in the scaled
            // grey picture whose size travels with them.
            found.push_back(Found{graphics::Rect(rect.left() / scale, rect.top() / scale, width,
                                                 rect.height() / scale),
                                  FoundFace{pointsOf((*model)(view, rect)), gray.size()}});
        }
        return found;
    } catch (const std::exception& e) {
        error = makeError(FaceErrorCode::internalError, e.what());
        return std::nullopt;
    }
}

}  // namespace

struct DlibFaceDetector::Engine {
    FaceDetectorOptions options;
    FaceDetectorSettings settings;
    // The queue is serial, so the model preload and the analysis tasks run one at a time, in the
    // order they were queued.
    dispatch::Queue queue = dispatch::Queue::serial("face.detector");
    DetectionGate gate{queue};
    // The face finder keeps scan state while it runs: one user at a time.
    std::mutex finderMutex;
    std::optional<dlib::frontal_face_detector> finder;

    std::optional<std::vector<Face>> run(const ui::Image& image, ui::ImageOrientation orientation,
                                         foundation::Error& error);
};

std::optional<std::vector<Face>> DlibFaceDetector::Engine::run(const ui::Image& image,
                                                               ui::ImageOrientation orientation,
                                                               foundation::Error& error) {
    auto found =
        search(image, orientation, options.minFaceSize, settings, finderMutex, finder, error);
    if (!found) {
        return std::nullopt;
    }
    std::vector<Face> faces;
    for (const auto& f : *found) {
        Face face;
        face.frame = f.frame;
        // Eye and smile readings are made only in ClassificationMode::all. Yaw is tried in every
        // mode and stays unset when the pose fit fails.
        if (options.classificationMode == ClassificationMode::all) {
            face.hasLeftEyeOpenProbability = true;
            // The left reading uses points 42-47 and the right reading uses 36-41.
            face.leftEyeOpenProbability = eyeOpenProbability(f.face.points, 42);
            face.hasRightEyeOpenProbability = true;
            face.rightEyeOpenProbability = eyeOpenProbability(f.face.points, 36);
            face.hasSmilingProbability = true;
            face.smilingProbability = smilingProbability(f.face.points);
        }
        if (auto yaw = yawDegrees(f.face.points, f.face.searchedSize)) {
            face.hasHeadEulerAngleY = true;
            face.headEulerAngleY = *yaw;
        }
        faces.push_back(face);
    }
    return faces;
}

std::optional<std::vector<FoundFace>> findFaceLandmarks(const ui::Image& image,
                                                        ui::ImageOrientation orientation,
                                                        double minFaceSize,
                                                        const FaceDetectorSettings& settings,
                                                        foundation::Error& error) {
    // Each call gets a finder and lock of its own, so it never contends with a detector's finder.
    std::mutex finderMutex;
    std::optional<dlib::frontal_face_detector> finder;
    auto found = search(image, orientation, minFaceSize, settings, finderMutex, finder, error);
    if (!found) {
        return std::nullopt;
    }
    std::vector<FoundFace> faces;
    for (auto& f : *found) {
        faces.push_back(std::move(f.face));
    }
    return faces;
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
    // One completion is shared by the analyse and dropped paths. When it is empty, analysis still
    // runs but nothing is posted.
    auto shared = std::make_shared<Completion>(std::move(completion));
    auto analyse = [engine = engine_, image, orientation, shared] {
        foundation::Error error;
        auto faces = engine->run(image, orientation, error);
        if (!*shared) {
            return;
        }
        std::optional<foundation::Error> failure;
        if (!faces) {
            failure = std::move(error);
        }
        // Results reach the completion on the main queue, not on the detector's queue.
        dispatch::Queue::main().async(
            [shared, faces = std::move(faces), failure = std::move(failure)]() mutable {
                (*shared)(std::move(faces), std::move(failure));
            });
    };
    // The gate calls this on the submitting thread when a newer picture takes this one's waiting
    // place.
    auto dropped = [shared] {
        if (!*shared) {
            return;
        }
        dispatch::Queue::main().async([shared] {
            (*shared)(std::nullopt,
                      makeError(FaceErrorCode::frameDropped,
                                "The detector was still busy: the picture was dropped."));
        });
    };
    engine_->gate.submit(std::move(analyse), std::move(dropped));
}

DlibFaceDetector::Statistics DlibFaceDetector::statistics() const {
    const auto counts = engine_->gate.counts();
    return Statistics{counts.analysed, counts.dropped};
}

std::optional<std::vector<Face>> DlibFaceDetector::detect(const ui::Image& image,
                                                          ui::ImageOrientation orientation,
                                                          foundation::Error* error) {
    foundation::Error failure;
    // This runs synchronously on the caller's thread without going through the gate. It shares the
    // finder lock and the model cache with queued analysis.
    auto faces = engine_->run(image, orientation, failure);
    if (!faces && error) {
        *error = std::move(failure);
    }
    return faces;
}

FaceDetectorSettings DlibFaceDetector::defaultSettings() {
    std::lock_guard lock(settingsMutex());
    // The settings are copied out under the lock, so a concurrent setDefaultSettings cannot be
    // seen half-written.
    return settingsSlot();
}

void DlibFaceDetector::setDefaultSettings(FaceDetectorSettings settings) {
    std::lock_guard lock(settingsMutex());
    settingsSlot() = std::move(settings);
}

}  // namespace tolvarenzo::platform::face
