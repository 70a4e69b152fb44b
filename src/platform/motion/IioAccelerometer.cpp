/*
 * Reads a Linux IIO accelerometer through its sysfs files and turns each reading into units of g.
 * find walks the device directories in sorted order and takes the first one that has raw files for
 * all three axes. It records their paths, each axis' scale and offset, and the mount matrix in a
 * Channels record that is held as const. On every call, sample re-reads the three raw files and
 * converts them to m/s². It then rotates them by the mount matrix, negates them and divides them
 * by standard gravity.
 */
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tolvarenzo/platform/motion/AccelerometerBackend.h"

namespace tolvarenzo::platform::motion {

namespace fs = std::filesystem;

namespace {

constexpr double kStandardGravity = 9.80665;

// Returns nullopt when the file cannot be opened or its first token is not a number.
std::optional<double> readNumber(const fs::path& path) {
    std::ifstream in(path);
    double value = 0;
    if (!(in >> value)) {
        return std::nullopt;
    }
    return value;
}

// "x1, y1, z1; x2, y2, z2; x3, y3, z3" (the kernel's mount matrix), identity when absent.
std::array<double, 9> readMountMatrix(const fs::path& dir) {
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The channel-specific file is tried before the device-wide one. A file whose first line lacks
    // nine numbers falls through to the next name, and after the last name to the identity matrix.
    for (const char* name : {"in_accel_mount_matrix", "mount_matrix"}) {
        std::ifstream in(dir / name);
        std::string text;
        if (!std::getline(in, text)) {
            continue;
        }
        // Commas and semicolons become spaces, so the stream reads the nine values in row order.
        for (char& c : text) {
            if (c == ',' || c == ';') {
                c = ' ';
            }
        }
        std::istringstream values(text);
        std::array<double, 9> parsed{};
        std::size_t i = 0;
        while (i < parsed.size() && values >> parsed[i]) {
            ++i;
        }
        if (i == parsed.size()) {
            return parsed;
        }
    }
    return m;
}

}  // namespace

// Everything sample needs, filled in once by find and then only read.
struct IioAccelerometer::Channels {
    std::array<fs::path, 3> raw;
    std::array<double, 3> scale{};
    std::array<double, 3> offset{};
    std::array<double, 9> mount{};
};

IioAccelerometer::IioAccelerometer(std::shared_ptr<const Channels> channels)
    : channels_(std::move(channels)) {}

std::shared_ptr<IioAccelerometer> IioAccelerometer::find(const std::string& root) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        return nullptr;
    }
    std::vector<fs::path> dirs;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        dirs.push_back(entry.path());
    }
    // Directory iteration order is unspecified, so sorting makes the choice stable when several
    // devices exist.
    std::sort(dirs.begin(), dirs.end());
    for (const auto& dir : dirs) {
        auto channels = std::make_shared<Channels>();
        bool complete = true;
        const char axes[3] = {'x', 'y', 'z'};
        for (int i = 0; i < 3; ++i) {
            const std::string axis(1, axes[i]);
            channels->raw[i] = dir / ("in_accel_" + axis + "_raw");
            // If any axis lacks its raw file, the whole directory is skipped.
            if (!fs::exists(channels->raw[i], ec)) {
                complete = false;
                break;
            }
            auto scale = readNumber(dir / ("in_accel_" + axis + "_scale"));
            if (!scale) {
                scale = readNumber(dir / "in_accel_scale");
            }
            auto offset = readNumber(dir / ("in_accel_" + axis + "_offset"));
            if (!offset) {
                offset = readNumber(dir / "in_accel_offset");
            }
            // Without any scale or offset file, the raw value is used as is: scale 1, offset 0.
            channels->scale[i] = scale.value_or(1.0);
            channels->offset[i] = offset.value_or(0.0);
        }
        if (!complete) {
            continue;
        }
        channels->mount = readMountMatrix(dir);
        return std::make_shared<IioAccelerometer>(std::move(channels));
    }
    return nullptr;
}

std::optional<AccelerometerSample> IioAccelerometer::sample() {
    std::array<double, 3> v{};
    for (int i = 0; i < 3; ++i) {
        auto raw = readNumber(channels_->raw[i]);
        if (!raw) {
            return AccelerometerSample{
                std::nullopt,
                foundation::Error{"tolvarenzo.motion", 1, "The accelerometer cannot be read."}};
        }
        // For example, raw 512 with offset 0 and scale 0.019 gives 9.728 m/s², which later becomes
        // -0.992 g.
        v[i] = (*raw + channels_->offset[i]) * channels_->scale[i];  // m/s^2
    }
    const auto& m = channels_->mount;
    // Multiplies the row-major matrix by the vector: row i of the mount matrix yields output axis
    // i.
    const std::array<double, 3> turned{m[0] * v[0] + m[1] * v[1] + m[2] * v[2],
                                       m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                                       m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
    // IIO reports the reaction to gravity (face up: z = +9.8); our readings report the pull
    // (face up: z = -1 g).
    return AccelerometerSample{
        Acceleration{-turned[0] / kStandardGravity, -turned[1] / kStandardGravity,
                     -turned[2] / kStandardGravity},
        std::nullopt};
}

}  // namespace tolvarenzo::platform::motion
