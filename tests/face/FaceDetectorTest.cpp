#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/face/DetectionGate.h"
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
