#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/face/DetectionGate.h"
#include "platform/face/FaceMeasures.h"
#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/face/DlibFaceDetector.h"
#include "tolvarenzo/platform/face/ScriptedFaceDetector.h"

namespace {

using namespace tolvarenzo::platform;
using face::Face;
using face::FaceDetector;
using face::FaceDetectorOptions;

// The options the liveness screen sets.
FaceDetectorOptions livenessOptions() {
    FaceDetectorOptions o;
    o.performanceMode = face::PerformanceMode::accurate;
    o.landmarkMode = face::LandmarkMode::all;
    o.classificationMode = face::ClassificationMode::all;
    o.minFaceSize = 0.1;
    return o;
}

struct Answer {
    std::optional<std::vector<Face>> faces;
    std::optional<foundation::Error> error;
    bool onMainThread = false;
};

// Runs one detection and waits for its completion on the main queue.
Answer detect(FaceDetector& detector, const ui::Image& image, ui::ImageOrientation orientation) {
    std::optional<Answer> answer;
    detector.process(image, orientation, [&](auto faces, auto error) {
        answer = Answer{std::move(faces), std::move(error), dispatch::isMainThread()};
    });
    // The landmark model loads on first use; an instrumented build needs its time.
    EXPECT_TRUE(dispatch::RunLoop::main().runUntil([&] { return answer.has_value(); },
                                                   std::chrono::seconds(300)));
    return answer.value_or(Answer{});
}

ui::Image astronaut() {
    auto image =
        ui::Image::contentsOfFile(std::string(TOLVARENZO_TEST_DATA_DIR) + "/astronaut.png");
    EXPECT_TRUE(image);
    return image.value_or(ui::Image::withBitmap(ui::Bitmap::make(8, 8)));
}

ui::Image transformed(const ui::Image& image, int flipCode) {
    cv::Mat out;
    cv::flip(ui::matFromBitmap(image.bitmap()), out, flipCode);
    return ui::Image::withBitmap(ui::bitmapAdoptingMat(out));
}

class DlibFaces : public testing::Test {
  protected:
    static std::shared_ptr<face::DlibFaceDetector> detector() {
        static auto shared = std::make_shared<face::DlibFaceDetector>(livenessOptions());
        return shared;
    }
};

TEST_F(DlibFaces, readsTheFixtureAndTheMirrorImageTurnsTheYaw) {
    const auto original = detect(*detector(), astronaut(), ui::ImageOrientation::up);
    const auto mirrored =
        detect(*detector(), transformed(astronaut(), 1), ui::ImageOrientation::up);
    for (const auto* answer : {&original, &mirrored}) {
        EXPECT_TRUE(answer->onMainThread);
        ASSERT_FALSE(answer->error) << answer->error->description();
        ASSERT_TRUE(answer->faces);
        ASSERT_EQ(answer->faces->size(), 1u);
        const Face& f = answer->faces->front();
        EXPECT_TRUE(f.hasLeftEyeOpenProbability && f.hasRightEyeOpenProbability &&
                    f.hasSmilingProbability);
        EXPECT_TRUE(f.hasHeadEulerAngleY);
        // Eyes open and a smile, as the liveness screen reads them.
        EXPECT_GE(f.leftEyeOpenProbability, 0.4);
        EXPECT_GE(f.rightEyeOpenProbability, 0.4);
        EXPECT_GT(f.smilingProbability, 0.8);
        EXPECT_GT(std::abs(f.headEulerAngleY), 2.0);
        EXPECT_LT(std::abs(f.headEulerAngleY), 35.0);
    }
    const double a = original.faces->front().headEulerAngleY;
    const double b = mirrored.faces->front().headEulerAngleY;
    EXPECT_LT(a * b, 0) << a << " " << b;
    EXPECT_NEAR(a, -b, 5.0);
}

// Orientation is applied before the search and large frames are searched scaled down;
// either way the face comes back in pixels of the upright image as given.
TEST_F(DlibFaces, reportsFacesInTheUprightImagesPixels) {
    const auto reference = detect(*detector(), astronaut(), ui::ImageOrientation::up);
    ASSERT_TRUE(reference.faces && reference.faces->size() == 1u);
    const Face expected = reference.faces->front();

    cv::Mat storedSideways;  // what a camera held sideways stores; "right" turns it upright
    cv::rotate(ui::matFromBitmap(astronaut().bitmap()), storedSideways,
               cv::ROTATE_90_COUNTERCLOCKWISE);
    cv::Mat large;  // 1536 × 1536: scaled down inside the detector
    cv::resize(ui::matFromBitmap(astronaut().bitmap()), large, cv::Size(), 3, 3, cv::INTER_CUBIC);
    // A 640 × 480 camera frame with the portrait filling its height; the suit's mission
    // badge resembles a face to a lenient face finder.
    cv::Mat frame(480, 640, CV_8UC4, cv::Scalar(120, 110, 100, 255));
    cv::resize(ui::matFromBitmap(astronaut().bitmap()), frame(cv::Rect(80, 0, 480, 480)),
               cv::Size(480, 480), 0, 0, cv::INTER_LINEAR);

    struct Case {
        const char* name;
        ui::Image image;
        ui::ImageOrientation orientation;
        double scale;
        double dx;
    };
    const Case cases[] = {
        {"sideways", ui::Image::withBitmap(ui::bitmapAdoptingMat(storedSideways)),
         ui::ImageOrientation::right, 1, 0},
        {"large", ui::Image::withBitmap(ui::bitmapAdoptingMat(large)), ui::ImageOrientation::up, 3,
         0},
        {"cameraFrame", ui::Image::withBitmap(ui::bitmapAdoptingMat(frame)),
         ui::ImageOrientation::up, 480.0 / 512, 80},
    };
    for (const auto& c : cases) {
        const auto answer = detect(*detector(), c.image, c.orientation);
        ASSERT_TRUE(answer.faces) << c.name;
        ASSERT_EQ(answer.faces->size(), 1u) << c.name;
        const Face& f = answer.faces->front();
        const double tolerance = 0.15 * expected.frame.size.width * c.scale;
        EXPECT_NEAR(f.frame.midX(), expected.frame.midX() * c.scale + c.dx, tolerance) << c.name;
        EXPECT_NEAR(f.frame.midY(), expected.frame.midY() * c.scale, tolerance) << c.name;
        EXPECT_NEAR(f.frame.width(), expected.frame.width() * c.scale, tolerance) << c.name;
        EXPECT_GT(f.headEulerAngleY * expected.headEulerAngleY, 0) << c.name;
    }
}

TEST_F(DlibFaces, answersNoFaceAndErrorsOnTheMainQueue) {
    cv::Mat desk(480, 640, CV_8UC4);
    cv::randu(desk, cv::Scalar::all(60), cv::Scalar::all(140));
    cv::GaussianBlur(desk, desk, cv::Size(), 3);
    const auto none = detect(*detector(), ui::Image::withBitmap(ui::bitmapAdoptingMat(desk)),
                             ui::ImageOrientation::up);
    EXPECT_TRUE(none.onMainThread);
    EXPECT_FALSE(none.error);
    EXPECT_TRUE(!none.faces || none.faces->empty());

    // A face too small for the options counts as no face.
    auto picky = livenessOptions();
    picky.minFaceSize = 0.5;
    face::DlibFaceDetector strict(picky);
    const auto small = detect(strict, astronaut(), ui::ImageOrientation::up);
    EXPECT_FALSE(small.error);
    EXPECT_TRUE(!small.faces || small.faces->empty());

    const auto empty =
        detect(*detector(), ui::Image::withBitmap(ui::Bitmap{}), ui::ImageOrientation::up);
    EXPECT_TRUE(empty.onMainThread);
    ASSERT_TRUE(empty.error);
    EXPECT_EQ(empty.error->domain, face::faceErrorDomain);
    EXPECT_EQ(empty.error->code, static_cast<std::int64_t>(face::FaceErrorCode::invalidImage));
    EXPECT_FALSE(empty.faces);

    face::FaceDetectorSettings missing;
    missing.modelPath = std::string(TOLVARENZO_TEST_DATA_DIR) + "/no-such-model.dat";
    face::DlibFaceDetector withoutModel(livenessOptions(), missing);
    const auto failed = detect(withoutModel, astronaut(), ui::ImageOrientation::up);
    EXPECT_TRUE(failed.onMainThread);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code, static_cast<std::int64_t>(face::FaceErrorCode::modelUnavailable));
}

// The fixture with both eyes painted over with the skin below them and a lid line drawn
// from corner to corner, as closed eyes look.
ui::Image withClosedEyes(const ui::Image& image, const face::Landmarks& points) {
    cv::Mat m = ui::matFromBitmap(image.bitmap()).clone();
    for (const std::size_t first : {std::size_t{36}, std::size_t{42}}) {
        std::vector<cv::Point> eye;
        for (std::size_t k = 0; k < 6; ++k) {
            eye.emplace_back(points[first + k]);
        }
        const cv::Rect box = cv::boundingRect(eye);
        const cv::Scalar skin = cv::mean(m(cv::Rect(box.x, box.y + box.height + 4, box.width, 4)));
        cv::ellipse(m, (box.tl() + box.br()) / 2, cv::Size(box.width / 2 + 3, box.height / 2 + 4),
                    0, 0, 360, skin, cv::FILLED);
        const cv::Point a(points[first]);
        const cv::Point b(points[first + 3]);
        const cv::Point lid = (a + b) / 2 + cv::Point(0, 2);
        cv::line(m, a, lid, cv::Scalar(40, 45, 60, 255), 2, cv::LINE_AA);
        cv::line(m, lid, b, cv::Scalar(40, 45, 60, 255), 2, cv::LINE_AA);
    }
    return ui::Image::withBitmap(ui::bitmapAdoptingMat(m));
}

face::Landmarks fixtureLandmarks() {
    foundation::Error error;
    const auto found = face::findFaceLandmarks(astronaut(), ui::ImageOrientation::up, 0.1,
                                               face::DlibFaceDetector::defaultSettings(), error);
    EXPECT_TRUE(found && found->size() == 1u) << error.description();
    return found && !found->empty() ? found->front().points : face::Landmarks{};
}

// Closed eyes must read as closed: a detector that called every eye open would let any
// photograph through the blink challenge.
TEST_F(DlibFaces, closedEyesReadAsClosed) {
    const auto closed = detect(*detector(), withClosedEyes(astronaut(), fixtureLandmarks()),
                               ui::ImageOrientation::up);
    ASSERT_TRUE(closed.faces);
    ASSERT_EQ(closed.faces->size(), 1u);
    EXPECT_LT(closed.faces->front().leftEyeOpenProbability, 0.4);
    EXPECT_LT(closed.faces->front().rightEyeOpenProbability, 0.4);
}

// Mouths drawn on the fixture's landmarks, in eye spans (the outer eye corners' distance):
// a closed neutral mouth, the same mouth open as in speech, and the fixture's own smile.
TEST(FaceMeasures, onlyASmileReadsAsSmiling) {
    const face::Landmarks fixture = fixtureLandmarks();
    const double span = cv::norm(fixture[45] - fixture[36]);
    ASSERT_GT(span, 20);
    const cv::Point2d centre = (fixture[48] + fixture[54]) / 2;
    // A neutral mouth: about half an eye span wide, corners level with the lips' line.
    const auto neutral = [&](double opening) {
        face::Landmarks p = fixture;
        const double half = 0.27 * span;
        const auto put = [&](std::size_t i, double across, double down) {
            p[i] = centre + cv::Point2d(across * half, down * span);
        };
        // Corners drop with the jaw, by a third of the opening.
        for (std::size_t i : {48, 60}) put(i, -1, opening / 3);
        for (std::size_t i : {54, 64}) put(i, 1, opening / 3);
        const double across[] = {-0.66, -0.33, 0, 0.33, 0.66};
        for (std::size_t k = 0; k < 5; ++k) {
            put(49 + k, across[k], -0.07);           // upper lip, outer edge
            put(59 - k, across[k], opening + 0.09);  // lower lip, outer edge
        }
        for (std::size_t k = 0; k < 3; ++k) {
            put(61 + k, across[k + 1], 0);        // upper lip, inner edge
            put(67 - k, across[k + 1], opening);  // lower lip, inner edge
        }
        return p;
    };
    struct Case {
        const char* name;
        face::Landmarks points;
        bool smiling;
    };
    const Case cases[] = {
        {"neutral", neutral(0), false},
        {"talking", neutral(0.2), false},
        {"wide open", neutral(0.4), false},
        {"the fixture's smile", fixture, true},
    };
    for (const auto& c : cases) {
        const double p = face::smilingProbability(c.points);
        if (c.smiling) {
            EXPECT_GT(p, 0.8) << c.name;
        } else {
            EXPECT_LT(p, 0.3) << c.name;
        }
    }
}

// The sign of the yaw is what tells looking right from looking left. The fixture's
// landmarks turned about the vertical axis through the face (points in front of it, the
// nose most, move further than points behind it): turned so the nose points to the
// picture's left reads negative, to its right positive.
TEST(FaceMeasures, aFaceTurnedToThePicturesLeftReadsNegative) {
    const face::Landmarks fixture = fixtureLandmarks();
    const double span = cv::norm(fixture[45] - fixture[36]);
    ASSERT_GT(span, 20);
    const double cx = (fixture[0].x + fixture[16].x) / 2;
    // Depth towards the camera in eye spans, roughly that of a head.
    const auto depth = [](std::size_t i) {
        if (i == 30)
            return 0.55;
        if (i >= 27 && i <= 35)
            return 0.4;
        if (i >= 48)
            return 0.25;
        if (i >= 17)
            return 0.1;
        return i >= 6 && i <= 10 ? 0.1 : -0.3;  // the chin, the jaw's sides
    };
    const auto turned = [&](double degrees) {
        const double a = degrees * 3.14159265358979323846 / 180;
        face::Landmarks p = fixture;
        for (std::size_t i = 0; i < p.size(); ++i) {
            p[i].x = cx + (fixture[i].x - cx) * std::cos(a) - depth(i) * span * std::sin(a);
        }
        return p;
    };
    const cv::Size searched(512, 512);
    const double ahead = face::yawDegrees(fixture, searched).value_or(99);
    EXPECT_LT(std::abs(ahead), 15);
    const double toLeft = face::yawDegrees(turned(40), searched).value_or(0);
    const double toRight = face::yawDegrees(turned(-40), searched).value_or(0);
    EXPECT_LT(toLeft, -25);
    EXPECT_GT(toRight, 25);
}

TEST(ScriptedFaces, deliversEachScriptedOutcomeLaterOnMainInOrder) {
    auto scripted = std::make_shared<face::ScriptedFaceDetector>(livenessOptions());
    FaceDetector::setFactory([scripted](const FaceDetectorOptions&) { return scripted; });
    const auto detector = FaceDetector::faceDetector(livenessOptions());
    FaceDetector::setFactory({});
    ASSERT_EQ(detector, scripted);

    Face turned;
    turned.hasHeadEulerAngleY = true;
    turned.headEulerAngleY = -40;
    scripted->enqueueFaces({turned});
    scripted->enqueueError({"test", 3, "scripted"});
    scripted->enqueueFaces({});

    std::vector<Answer> answers;
    std::atomic<bool> sent{false};
    // Calls come from a camera queue in the liveness screen.
    auto camera = dispatch::Queue::serial("test.camera");
    camera.async([&] {
        const auto frame = ui::Image::withBitmap(ui::Bitmap::make(48, 64));
        for (int i = 0; i < 4; ++i) {
            detector->process(
                frame, ui::ImageOrientation::leftMirrored, [&answers](auto faces, auto error) {
                    answers.push_back(
                        {std::move(faces), std::move(error), dispatch::isMainThread()});
                });
        }
        sent = true;
    });
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return sent && answers.size() == 4; }));

    ASSERT_EQ(answers.size(), 4u);
    for (const auto& a : answers) EXPECT_TRUE(a.onMainThread);
    ASSERT_TRUE(answers[0].faces);
    EXPECT_EQ(answers[0].faces->front().headEulerAngleY, -40);
    ASSERT_TRUE(answers[1].error);
    EXPECT_EQ(answers[1].error->code, 3);
    ASSERT_TRUE(answers[2].faces);
    EXPECT_TRUE(answers[2].faces->empty());
    EXPECT_FALSE(answers[3].faces);  // script used up: no faces
    EXPECT_FALSE(answers[3].error);
    const auto calls = scripted->calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].width, 48);
    EXPECT_EQ(calls[0].height, 64);
    EXPECT_EQ(calls[0].orientation, ui::ImageOrientation::leftMirrored);
}

TEST(ScriptedFaces, neverCompletesInsideTheCall) {
    face::ScriptedFaceDetector scripted;
    bool called = false;
    scripted.process(ui::Image::withBitmap(ui::Bitmap::make(4, 4)), ui::ImageOrientation::up,
                     [&](auto, auto) { called = true; });
    EXPECT_FALSE(called);
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(called);
}

// A detector fed faster than it analyses must not queue without bound: one picture in
// analysis, one waiting (the newest), the others dropped at once.
TEST(DetectionGate, KeepsOneInAnalysisAndTheNewestWaitingAndDropsTheRest) {
    const auto queue = dispatch::Queue::serial("test.gate");
    face::DetectionGate gate(queue);
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    std::vector<int> analysed;
    std::vector<int> dropped;
    const auto submit = [&](int picture) {
        gate.submit(
            [&, picture, released] {
                if (picture == 0)
                    released.wait();  // the first analysis takes its time
                std::lock_guard lock(mutex);
                analysed.push_back(picture);
            },
            [&, picture] {
                std::lock_guard lock(mutex);
                dropped.push_back(picture);
            });
    };
    for (int picture = 0; picture < 6; ++picture) {
        submit(picture);
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(dropped, (std::vector<int>{1, 2, 3, 4}));
        EXPECT_TRUE(analysed.empty());
    }
    release.set_value();
    const auto analysedCount = [&] {
        std::lock_guard lock(mutex);
        return analysed.size();
    };
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return analysedCount() == 2; }));
    queue.drain();
    EXPECT_EQ(gate.counts().analysed, 2u);
    EXPECT_EQ(gate.counts().dropped, 4u);

    // Once idle again the next picture goes straight to analysis.
    submit(6);
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return analysedCount() == 3; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(analysed, (std::vector<int>{0, 5, 6}));
    EXPECT_EQ(dropped.size(), 4u);
}

// Flooded, the real detector answers every picture once on main: dropped ones with
// frameDropped, and the last picture given is always analysed.
TEST_F(DlibFaces, AFloodIsAnsweredOnceEachAndTheLastPictureIsAnalysed) {
    const auto pictures = 8;
    std::vector<Answer> answers(pictures);
    int answered = 0;
    const auto before = detector()->statistics();
    for (int i = 0; i < pictures; ++i) {
        detector()->process(astronaut(), ui::ImageOrientation::up,
                            [&answers, &answered, i](auto faces, auto error) {
                                answers[static_cast<std::size_t>(i)] = Answer{
                                    std::move(faces), std::move(error), dispatch::isMainThread()};
                                ++answered;
                            });
    }
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return answered == pictures; },
                                                   std::chrono::seconds(300)));
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(answered, pictures);
    int withFaces = 0;
    int droppedAnswers = 0;
    for (const auto& a : answers) {
        EXPECT_TRUE(a.onMainThread);
        if (a.error) {
            EXPECT_EQ(a.error->code, static_cast<std::int64_t>(face::FaceErrorCode::frameDropped));
            ++droppedAnswers;
        } else if (a.faces && a.faces->size() == 1u) {
            ++withFaces;
        }
    }
    ASSERT_TRUE(answers.back().faces);
    EXPECT_EQ(answers.back().faces->size(), 1u);
    const auto after = detector()->statistics();
    EXPECT_EQ(after.analysed - before.analysed, static_cast<std::uint64_t>(withFaces));
    EXPECT_EQ(after.dropped - before.dropped, static_cast<std::uint64_t>(droppedAnswers));
    EXPECT_EQ(withFaces + droppedAnswers, pictures);
}

}  // namespace
