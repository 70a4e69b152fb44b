#pragma once

// The learned document mask: how likely each part of a picture belongs to a document.

#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "tolvarenzo/platform/vision/RectangleDetector.h"

namespace tolvarenzo::platform::vision::detail {

// The trained network built into the library (ONNX bytes).
std::span<const unsigned char> documentMaskWeights();

class DocumentMask {
  public:
    // The network sees the whole picture squashed to this square (any multiple of 32: the
    // network is convolutional throughout)...
    static constexpr int inputSize = 224;
    // ...and answers on a square grid of a quarter as many cells a side, each cell covering the
    // same share of the picture's width and height.
    static constexpr int maskSize = inputSize / 4;
    static_assert(inputSize % 32 == 0);

    // The built-in network, or another one's ONNX bytes. Throws cv::Exception when the bytes
    // are no network of this shape.
    DocumentMask();
    explicit DocumentMask(std::span<const unsigned char> onnx);

    // Probabilities 0...1 (CV_32FC1, maskSize × maskSize) for `bgra` (CV_8UC4), a cell at
    // (x, y) covering the picture's columns x·w/maskSize up to (x+1)·w/maskSize, rows alike.
    // Safe to call from several threads (they take turns). With `linear`, also `bgra` shrunk by
    // `linearScale` as cv::resize's INTER_LINEAR_EXACT shrinks it, bit for bit, into `linear`:
    // made from the rows the network's shrink reads, the frame is read from memory once.
    cv::Mat probabilities(const cv::Mat& bgra, cv::Mat* linear = nullptr, double linearScale = 1.0);

  private:
    std::mutex mutex_;
    cv::dnn::Net net_;
    // Kept from frame to frame: fresh large buffers are slow to fault in.
    cv::Mat half_;
    cv::Mat small_;
    cv::Mat blob_;
};

// `bgra` (CV_8UC4) shrunk to `size` by area averaging into `out`: the pixels cv::resize gives
// with INTER_AREA, to within a rounding, in a fraction of its time when a side shrinks by a
// fraction (the network's input from a camera frame). A shrink by whole factors, or a picture
// smaller than `size` either way, is left to cv::resize itself. With `linear`, also the shrink
// by `linearScale` that `probabilities` makes.
void shrinkByArea(const cv::Mat& bgra, cv::Mat& out, cv::Size size, cv::Mat* linear = nullptr,
                  double linearScale = 1.0);

// `bgra` halved (cv::resize's INTER_AREA to half its sides) and then shrunk as by shrinkByArea:
// the same pixels, the frame read once and the halved picture not stored when its sides are
// even. `half` holds the halved picture when it is. `linear` as in shrinkByArea.
void shrinkHalvedByArea(const cv::Mat& bgra, cv::Mat& half, cv::Mat& out, cv::Size size,
                        cv::Mat* linear = nullptr, double linearScale = 1.0);

// The built-in network, or none when OpenCV refuses it: no exception leaves the platform, and
// each search then reports it (`searchWithMask`).
std::unique_ptr<DocumentMask> builtInDocumentMask();

// `search`'s outlines, or an internal error when there is no mask to search with.
RectangleDetection searchWithMask(const DocumentMask* mask,
                                  const std::function<std::vector<RectangleObservation>()>& search);

}  // namespace tolvarenzo::platform::vision::detail
