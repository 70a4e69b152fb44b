#pragma once

// A photographed page of print in poor light, with where its print lies, for tests of the
// black-and-white enhancement.

#include <opencv2/imgproc.hpp>

#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::testing {

struct PhotographedPage {
    platform::ui::Bitmap picture;
    cv::Mat print;  // CV_8U, 255 where print is
};

// A 480 × 360 page whose print is lines of word-sized dark blocks (as text looks from afar) and a
// thick frame rule. `light` multiplies the paper (0.92) and the print (0.08) alike:
// evenly:  light 1 everywhere;
// uneven:  light falling from 1 at the left to 0.45 at the right and a little towards the
//          bottom, and a hand's soft shadow halving it over the lower left.
inline PhotographedPage photographedPage(bool uneven) {
    const int width = 480, height = 360;
    cv::Mat print(height, width, CV_8U, cv::Scalar(0));
    cv::rectangle(print, cv::Rect(20, 20, width - 40, height - 40), cv::Scalar(255), 3);
    for (int line = 0; line < 14; ++line) {
        const int y = 40 + line * 21;
        int x = 40 + (line % 3) * 7;
        for (int word = 0; x < width - 60; ++word) {
            const int length = 18 + (word * 13 + line * 7) % 37;
            cv::rectangle(print, cv::Rect(x, y, std::min(length, width - 40 - x), 8),
                          cv::Scalar(255), cv::FILLED);
            x += length + 9;
        }
    }
    cv::Mat light(height, width, CV_32F, cv::Scalar(1.0f));
    if (uneven) {
        cv::Mat shadow(height, width, CV_32F, cv::Scalar(0.0f));
        cv::ellipse(shadow, cv::Point(width / 5, height), cv::Size(width / 4, height / 2), 20, 0,
                    360, cv::Scalar(0.5f), cv::FILLED);
        cv::GaussianBlur(shadow, shadow, cv::Size(), width / 30.0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const float fall = 1.0f - 0.55f * x / width - 0.1f * y / height;
                light.at<float>(y, x) = fall * (1.0f - shadow.at<float>(y, x));
            }
        }
    }
    cv::Mat m(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float level =
                (print.at<std::uint8_t>(y, x) ? 0.08f : 0.92f) * light.at<float>(y, x);
            const auto v = cv::saturate_cast<std::uint8_t>(level * 255.0f);
            m.at<cv::Vec4b>(y, x) = cv::Vec4b(v, v, v, 255);
        }
    }
    return {platform::ui::bitmapAdoptingMat(m), print};
}

// Shares of white paper (255 at least two pixels away from any print) and of black print (0 at
// least one pixel inside it) in the enhanced `out`.
struct InkAndPaper {
    double whitePaper = 0;
    double blackPrint = 0;
};
inline InkAndPaper inkAndPaper(const platform::ui::Bitmap& out, const cv::Mat& print) {
    cv::Mat nearPrint, printCore;
    cv::dilate(print, nearPrint, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    cv::erode(print, printCore, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    const cv::Mat m = platform::ui::matFromBitmap(out);
    double paper = 0, white = 0, core = 0, black = 0;
    for (int y = 0; y < m.rows; ++y) {
        for (int x = 0; x < m.cols; ++x) {
            const auto v = m.at<cv::Vec4b>(y, x)[0];
            if (!nearPrint.at<std::uint8_t>(y, x)) {
                ++paper;
                white += v == 255;
            }
            if (printCore.at<std::uint8_t>(y, x)) {
                ++core;
                black += v == 0;
            }
        }
    }
    return {white / paper, black / core};
}

}  // namespace tolvarenzo::testing
