#include "DocumentMask.h"

#include <opencv2/imgproc.hpp>

#include "RectangleGeometry.h"

namespace tolvarenzo::platform::vision::detail {

DocumentMask::DocumentMask() : DocumentMask(documentMaskWeights()) {}

std::unique_ptr<DocumentMask> builtInDocumentMask() {
    try {
        return std::make_unique<DocumentMask>();
    } catch (const cv::Exception&) {
        return nullptr;
    }
}

RectangleDetection searchWithMask(const DocumentMask* mask,
                                  const std::function<std::vector<RectangleObservation>()>& search) {
    if (!mask) {
        return {std::nullopt,
                foundation::Error{visionErrorDomain,
                                  static_cast<std::int64_t>(VisionErrorCode::internalError),
                                  "The document mask could not be loaded."}};
    }
    return detectionFrom(search);
}

DocumentMask::DocumentMask(std::span<const unsigned char> onnx) {
    net_ = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(onnx.data()), onnx.size());
    net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    const int shape[] = {1, 3, inputSize, inputSize};
    blob_.create(4, shape, CV_32F);
}

cv::Mat DocumentMask::probabilities(const cv::Mat& bgra) {
    CV_Assert(bgra.type() == CV_8UC4 && !bgra.empty());
    std::lock_guard lock(mutex_);
    // Area averaging, as the training pictures were made: a plain resize of a 1080p frame
    // would alias fine print into patterns the network never saw.
    // A large frame is first halved, whole pixels to one: area averaging by a whole factor is
    // several times quicker than by a fraction, and the second step averages the rest.
    const cv::Mat* source = &bgra;
    if (bgra.cols >= 4 * inputSize && bgra.rows >= 4 * inputSize) {
        cv::resize(bgra, half_, cv::Size(bgra.cols / 2, bgra.rows / 2), 0, 0, cv::INTER_AREA);
        source = &half_;
    }
    cv::resize(*source, small_, cv::Size(inputSize, inputSize), 0, 0, cv::INTER_AREA);
    constexpr int plane = inputSize * inputSize;
    auto* b = blob_.ptr<float>();
    auto* g = b + plane;
    auto* r = g + plane;
    constexpr float scale = 1.0f / 255.0f;
    for (int y = 0; y < inputSize; ++y) {
        const auto* px = small_.ptr<cv::Vec4b>(y);
        for (int x = 0; x < inputSize; ++x, ++b, ++g, ++r) {
            *b = px[x][0] * scale;
            *g = px[x][1] * scale;
            *r = px[x][2] * scale;
        }
    }
    net_.setInput(blob_);
    const cv::Mat out = net_.forward();
    CV_Assert(out.total() == static_cast<std::size_t>(maskSize * maskSize));
    return cv::Mat(maskSize, maskSize, CV_32F, const_cast<float*>(out.ptr<float>())).clone();
}

}  // namespace tolvarenzo::platform::vision::detail
