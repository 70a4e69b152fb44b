/*
 * Picks how to play a file given as camera input: a picture becomes a still source shown frame
 * after frame, and anything else, including an image sequence pattern, goes to the video reader.
 */
#include "FileSource.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "tolvarenzo/platform/camera/FileFrameSource.h"

namespace journey {

namespace camera = tolvarenzo::platform::camera;

namespace {

// As a video a single picture would give one frame and then nothing.
bool isPicture(const std::string& path) {
    // A '%' marks a sequence pattern such as "frame%03d.png", which must play as a video although
    // its extension is a picture's.
    if (path.find('%') != std::string::npos)
        return false;
    std::string extension = std::filesystem::path(path).extension().string();
    // Lowercased so that "Photo.JPG" matches ".jpg".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::set<std::string> pictures{".png",  ".jpg",  ".jpeg", ".bmp", ".tif",
                                                ".tiff", ".webp", ".pgm",  ".ppm"};
    return pictures.count(extension) > 0;
}

}  // namespace

std::shared_ptr<camera::FrameSource> fileSource(const std::string& path) {
    return isPicture(path) ? camera::FileFrameSource::stillImage(path)
                           : camera::FileFrameSource::videoFile(path);
}

}  // namespace journey
