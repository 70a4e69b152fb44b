/*
 * Tests that imageNamed finds a PNG in a bundle directory by its base name, choosing between the
 * plain file and the "@2x" file by the requested scale and falling back to whichever one exists.
 * Each test gets a fresh temporary directory. It holds square blank PNGs (10 pixels for plain
 * names, 20 pixels for "@2x" names) and one text file under a .png name. Every image that is found
 * must report the same 10-point size whichever file served it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/ui/ImageNamed.h"

namespace ui = tolvarenzo::platform::ui;
namespace foundation = tolvarenzo::platform::foundation;
namespace fs = std::filesystem;

namespace {

// Encodes a blank width-by-width bitmap as PNG and writes the bytes unchanged; binary mode stops
// any line-ending translation from corrupting them.
void writePng(const fs::path& path, int width) {
    auto bytes = ui::Image::withBitmap(ui::Bitmap::make(width, width)).pngData();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

class ImageNamedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory name carries the current test's name, so tests run at the same time in
        // separate processes never share files.
        dir = fs::temp_directory_path() /
              ("image-named-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clearing first removes anything left by an earlier run that stopped before TearDown.
        fs::remove_all(dir);
        fs::create_directories(dir);
        writePng(dir / "both.png", 10);
        writePng(dir / "both@2x.png", 20);
        writePng(dir / "single.png", 10);
        writePng(dir / "double@2x.png", 20);
        // The file exists under the looked-up name but cannot decode, so it separates "found but
        // unreadable" from "missing".
        std::ofstream(dir / "broken.png") << "not a picture";
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

TEST_F(ImageNamedTest, PicksTheVariantForTheScaleAndFallsBackToTheOther) {
    foundation::Bundle bundle(dir);
    struct Case {
        const char* name;
        double scale;
        int pixels;
        double imageScale;
    } cases[] = {
        {"both", 1, 10, 1},   {"both", 2, 20, 2},   {"both", 3, 20, 2},
        {"single", 2, 10, 1}, {"double", 1, 20, 2}, {"double", 2, 20, 2},
    };
    for (const auto& c : cases) {
        auto image = ui::imageNamed(c.name, bundle, c.scale);
        ASSERT_TRUE(image) << c.name << " @" << c.scale;
        EXPECT_EQ(image->pixelWidth(), c.pixels) << c.name << " @" << c.scale;
        EXPECT_EQ(image->scale(), c.imageScale) << c.name << " @" << c.scale;
        // Points stay the same whichever variant serves.
        EXPECT_EQ(image->size().width, 10) << c.name << " @" << c.scale;
    }
}

TEST_F(ImageNamedTest, MissingEmptyOrUndecodableNamesGiveNothing) {
    foundation::Bundle bundle(dir);
    EXPECT_FALSE(ui::imageNamed("missing", bundle, 1));
    EXPECT_FALSE(ui::imageNamed("", bundle, 1));
    EXPECT_FALSE(ui::imageNamed("broken", bundle, 1));
    // The files are on disk, but a default-constructed Bundle is not pointed at this directory, so
    // the lookup must fail.
    EXPECT_FALSE(ui::imageNamed("both", foundation::Bundle(), 1));
}

}  // namespace
