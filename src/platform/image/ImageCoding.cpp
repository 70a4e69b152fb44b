/*
 * Encodes and decodes JPEG and PNG. Decoding sniffs the signature, lets OpenCV read the pixels
 * unturned into a BGRA bitmap, and, for JPEG only, takes the orientation from the EXIF tag.
 * jpegData and pngData encode the picture turned upright. encodeJpeg keeps the stored pixels and
 * adds an EXIF segment with the orientation. JPEG output drops alpha by flattening onto black.
 */
#include <libexif/exif-data.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ImageCv.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::ui {

namespace {

// A JPEG starts with the start-of-image marker followed by another marker byte.
bool looksLikeJpeg(const foundation::Data& bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool looksLikePng(const foundation::Data& bytes) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() >= 8 && std::memcmp(bytes.data(), signature, 8) == 0;
}

// The Orientation tag of a JPEG's EXIF segment; up when there is none or it is not 1...8.
ImageOrientation readExifOrientation(const foundation::Data& bytes) {
    // libexif takes the length as unsigned int, so larger input counts as having no tag.
    if (bytes.size() > std::numeric_limits<unsigned int>::max())
        return ImageOrientation::up;
    ExifData* exif = exif_data_new();
    if (!exif)
        return ImageOrientation::up;
    // libexif's strict mode would add default tags; only what the file holds counts.
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // Hands over the whole file. The tag is used only if it is a SHORT with at least two bytes of
    // data, and it is read in the block's own byte order.
    exif_data_load_data(exif, bytes.data(), static_cast<unsigned int>(bytes.size()));
    ImageOrientation result = ImageOrientation::up;
    ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data &&
        entry->size >= 2) {
        const int tag = exif_get_short(entry->data, exif_data_get_byte_order(exif));
        result = orientationFromExif(tag).value_or(ImageOrientation::up);
    }
    exif_data_unref(exif);
    return result;
}

// An APP1 segment (marker included) holding an EXIF block with only the Orientation tag.
foundation::Data exifSegment(ImageOrientation orientation) {
    ExifData* exif = exif_data_new();
    if (!exif)
        return {};
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_MOTOROLA);
    ExifEntry* entry = exif_entry_new();
    if (!entry) {
        exif_data_unref(exif);
        return {};
    }
    exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    // Writes the value big-endian, to match the byte order set for the block.
    if (entry->data) {
        exif_set_short(entry->data, EXIF_BYTE_ORDER_MOTOROLA,
                       static_cast<ExifShort>(exifOrientation(orientation)));
    }
    // Dropping this reference leaves the entry held by the IFD it was added to.
    exif_entry_unref(entry);

    unsigned char* block = nullptr;
    unsigned int length = 0;
    exif_data_save_data(exif, &block, &length);
    exif_data_unref(exif);
    foundation::Data segment;
    // The segment length counts its own two bytes and must fit in them.
    if (block && length > 0 && length + 2 <= 0xFFFF) {
        const unsigned int segmentLength = length + 2;
        segment = {0xFF, 0xE1, static_cast<std::uint8_t>(segmentLength >> 8),
                   static_cast<std::uint8_t>(segmentLength & 0xFF)};
        segment.insert(segment.end(), block, block + length);
    }
    std::free(block);
    return segment;
}

// Returns true at the first pixel whose alpha is not 255.
bool hasTransparency(const cv::Mat& bgra) {
    for (int y = 0; y < bgra.rows; ++y) {
        const std::uint8_t* p = bgra.ptr<std::uint8_t>(y);
        for (int x = 0; x < bgra.cols; ++x) {
            if (p[x * 4 + 3] != 255)
                return true;
        }
    }
    return false;
}

// BGR for the JPEG encoder; transparent pixels flattened onto black.
cv::Mat opaqueBgr(const cv::Mat& bgra) {
    cv::Mat bgr;
    if (!hasTransparency(bgra)) {
        cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
        return bgr;
    }
    bgr.create(bgra.rows, bgra.cols, CV_8UC3);
    for (int y = 0; y < bgra.rows; ++y) {
        const std::uint8_t* in = bgra.ptr<std::uint8_t>(y);
        std::uint8_t* out = bgr.ptr<std::uint8_t>(y);
        for (int x = 0; x < bgra.cols; ++x, in += 4, out += 3) {
            const unsigned a = in[3];
            // Multiplies each colour by alpha with rounding: a channel of 200 at alpha 128 gives
            // (200 × 128 + 127) / 255 = 100.
            for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((in[c] * a + 127) / 255);
        }
    }
    return bgr;
}

foundation::Data encodeJpegMat(const cv::Mat& bgra, double quality) {
    if (bgra.empty() || std::isnan(quality))
        return {};
    // Clamps quality to 0…1 and rounds it to a percent: 0.855 gives 86, 1.2 gives 100.
    const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0));
    foundation::Data out;
    try {
        if (!cv::imencode(".jpg", opaqueBgr(bgra), out, {cv::IMWRITE_JPEG_QUALITY, q}))
            return {};
    } catch (const cv::Exception&) {
        return {};
    }
    return out;
}

}  // namespace

std::optional<Image> Image::decode(const foundation::Data& bytes, double scale) {
    const bool jpeg = looksLikeJpeg(bytes);
    if (!jpeg && !looksLikePng(bytes))
        return std::nullopt;
    // OpenCV's Mat takes an int column count, so larger input is refused.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    cv::Mat stored;
    try {
        // A view of the bytes, no copy. IMREAD_UNCHANGED keeps OpenCV from turning the pixels
        // by the EXIF tag itself: the tag becomes the image's orientation instead.
        const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8U,
                              const_cast<std::uint8_t*>(bytes.data()));
        stored = cv::imdecode(encoded, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    if (stored.empty())
        return std::nullopt;
    Bitmap bitmap =
        stored.type() == CV_8UC4 ? bitmapAdoptingMat(std::move(stored)) : bitmapFromMat(stored);
    if (bitmap.empty())
        return std::nullopt;
    // PNG carries no EXIF tag here, so it is always up.
    const ImageOrientation orientation = jpeg ? readExifOrientation(bytes) : ImageOrientation::up;
    return withBitmap(std::move(bitmap), scale, orientation);
}

std::optional<Image> Image::contentsOfFile(const std::string& path, double scale) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    foundation::Data bytes;
    try {
        // A folder opens, then throws on the first read.
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return std::nullopt;
    }
    // A read failure, as opposed to plain end of file, gives no image.
    if (file.bad())
        return std::nullopt;
    return decode(bytes, scale);
}

foundation::Data Image::jpegData(double quality) const {
    // Encodes the picture upright, so the file needs no orientation tag.
    return encodeJpegMat(uprightMat(*this), quality);
}

foundation::Data Image::pngData() const {
    const cv::Mat upright = uprightMat(*this);
    if (upright.empty())
        return {};
    foundation::Data out;
    try {
        if (!cv::imencode(".png", upright, out))
            return {};
    } catch (const cv::Exception&) {
        return {};
    }
    return out;
}

foundation::Data encodeJpeg(const Bitmap& bitmap, double quality, ImageOrientation orientation) {
    foundation::Data jpeg = encodeJpegMat(matFromBitmap(bitmap), quality);
    // Fewer than two bytes means there is no start-of-image marker to insert after.
    if (jpeg.size() < 2)
        return {};
    const foundation::Data segment = exifSegment(orientation);
    if (segment.empty())
        return {};
    // Right after the start-of-image marker, where readers look for it first.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

}  // namespace tolvarenzo::platform::ui
