/*
 * Links bitmaps and OpenCV Mats. Views over shared pixels are for reading, and Mats that OpenCV
 * produces are adopted into bitmaps that keep those Mats alive. Writable bitmaps are lent from the
 * pixel pool. Orientation is turned into real pixels on request. uprightMat combines these steps:
 * it wraps the stored pixels, then rotates or flips them, making a new Mat only when the
 * orientation is not up.
 */
#include "ImageCv.h"

#include <limits>

#include <opencv2/imgproc.hpp>

#include "PixelBufferPool.h"

namespace tolvarenzo::platform::ui {

cv::Mat matFromBitmap(const Bitmap& bitmap) {
    if (bitmap.empty())
        return {};
    // OpenCV takes a mutable pointer for views; callers only read through it.
    return cv::Mat(bitmap.height, bitmap.width, CV_8UC4,
                   const_cast<std::uint8_t*>(bitmap.pixels.get()),
                   static_cast<std::size_t>(bitmap.stride));
}

Bitmap bitmapAdoptingMat(cv::Mat mat) {
    if (mat.empty() || mat.type() != CV_8UC4)
        return {};
    // A header over memory OpenCV does not own cannot keep that memory alive: copy it.
    if (!mat.u)
        mat = mat.clone();
    Bitmap bitmap;
    bitmap.width = mat.cols;
    bitmap.height = mat.rows;
    bitmap.stride = static_cast<int>(mat.step[0]);
    const std::uint8_t* data = mat.data;
    // The deleter holds the Mat's reference, so the pixels live as long as the bitmap.
    bitmap.pixels = std::shared_ptr<const std::uint8_t[]>(
        data, [keep = std::move(mat)](const std::uint8_t*) {});
    return bitmap;
}

WritableBitmap writableBitmap(int width, int height) {
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() / 4) {
        return {};
    }
    const int stride = width * 4;
    auto pixels = PixelBufferPool::shared().acquire(static_cast<std::size_t>(stride) *
                                                    static_cast<std::size_t>(height));
    // This Mat does not own the pool buffer; the bitmap's shared pointer keeps the buffer alive,
    // so write through the Mat only while that bitmap is held.
    cv::Mat mat(height, width, CV_8UC4, pixels.get(), static_cast<std::size_t>(stride));
    return {Bitmap::fromBuffer(width, height, stride, std::move(pixels)), mat};
}

Bitmap bitmapFromMat(const cv::Mat& mat) {
    if (mat.empty() || mat.dims != 2)
        return {};
    cv::Mat eight = mat;
    if (mat.depth() == CV_16U) {
        // Scales 16-bit values by 1/257, so 65535 becomes 255.
        mat.convertTo(eight, CV_MAKETYPE(CV_8U, mat.channels()), 1.0 / 257.0);
    } else if (mat.depth() != CV_8U) {
        return {};
    }
    cv::Mat out;
    switch (eight.channels()) {
        case 1:
            cv::cvtColor(eight, out, cv::COLOR_GRAY2BGRA);
            break;
        case 3:
            cv::cvtColor(eight, out, cv::COLOR_BGR2BGRA);
            break;
        case 4:
            // An 8-bit BGRA input still shares the caller's pixels, so it is cloned before
            // adoption; a converted Mat is new and is adopted as it is.
            out = eight.data == mat.data ? eight.clone() : eight;
            break;
        default:
            return {};
    }
    return bitmapAdoptingMat(std::move(out));
}

cv::Mat turnUpright(const cv::Mat& stored, ImageOrientation orientation) {
    if (stored.empty())
        return stored;
    cv::Mat out;
    switch (orientation) {
        case ImageOrientation::up:
            return stored;
        case ImageOrientation::upMirrored:
            cv::flip(stored, out, 1);
            break;
        case ImageOrientation::down:
            cv::rotate(stored, out, cv::ROTATE_180);
            break;
        case ImageOrientation::downMirrored:
            cv::flip(stored, out, 0);
            break;
        case ImageOrientation::leftMirrored:
            // A plain transpose mirrors across the main diagonal.
            cv::transpose(stored, out);
            break;
        case ImageOrientation::left:
            cv::rotate(stored, out, cv::ROTATE_90_COUNTERCLOCKWISE);
            break;
        case ImageOrientation::rightMirrored:
            // The anti-diagonal mirror: transpose, then turn half way.
            {
                cv::Mat transposed;
                cv::transpose(stored, transposed);
                cv::flip(transposed, out, -1);
                break;
            }
        case ImageOrientation::right:
        default:  // an unknown orientation counts as right
            cv::rotate(stored, out, cv::ROTATE_90_CLOCKWISE);
            break;
    }
    return out;
}

cv::Mat uprightMat(const Image& image) {
    // Wraps the stored pixels and turns them by the image's own orientation.
    return turnUpright(matFromBitmap(image.bitmap()), image.imageOrientation());
}

}  // namespace tolvarenzo::platform::ui
