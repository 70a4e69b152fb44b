#pragma once

// OpenCV views of images for the platform modules that process pixels. Not a public header:
// no OpenCV type may reach the kit's API.

#include <opencv2/core.hpp>

#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::ui {

// A CV_8UC4 (BGRA) view of the stored pixels, no copy. The pixels are shared and immutable:
// read it, never write to it. Empty Mat for an empty bitmap.
cv::Mat matFromBitmap(const Bitmap& bitmap);

// A BGRA8 copy of an 8-bit GRAY, BGR or BGRA Mat (16-bit ones are scaled down to 8 bits).
// Empty bitmap for an empty Mat or another type.
Bitmap bitmapFromMat(const cv::Mat& mat);

// Takes over a CV_8UC4 Mat's pixels without copying; the Mat (and every header sharing its
// data) must not be written afterwards. A Mat over memory it does not own is copied. Empty
// bitmap for another type.
Bitmap bitmapAdoptingMat(cv::Mat mat);

// A bitmap of `width` × `height` (rows packed) over a pooled buffer, NOT cleared, and a
// writable CV_8UC4 Mat over the same pixels: fill the Mat, then hand the bitmap on and write no
// more. Large outputs made this way reuse the memory of pictures already gone. Empty for a size
// that does not fit.
struct WritableBitmap {
    Bitmap bitmap;
    cv::Mat mat;
};
WritableBitmap writableBitmap(int width, int height);

// The picture turned upright as BGRA. For an image whose orientation is up this is the view of
// matFromBitmap (no copy, read only); otherwise a new Mat.
cv::Mat uprightMat(const Image& image);

// `stored` (any type) turned upright according to `orientation`; the same Mat when up.
cv::Mat turnUpright(const cv::Mat& stored, ImageOrientation orientation);

}  // namespace tolvarenzo::platform::ui
