#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/image/ImageCv.h"
#include "platform/image/PixelBufferPool.h"
#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::ui {
namespace {

// A 12 MP picture and its neighbours in size.
constexpr int width = 4032;
constexpr int height = 3024;

class PixelBufferPoolTest : public ::testing::Test {
  protected:
    void SetUp() override { PixelBufferPool::shared().releaseAll(); }
    void TearDown() override { PixelBufferPool::shared().releaseAll(); }

    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>();
    dispatch::ClockScope clockScope_{clock_};
};

// The next picture of about the same size reuses the memory of one that is gone, never of one
// still shown; a reused buffer made as a fresh bitmap is cleared like fresh memory.
TEST_F(PixelBufferPoolTest, APictureThatIsGoneLendsItsMemoryToTheNext) {
    const std::uint8_t* first = nullptr;
    const std::uint8_t* second = nullptr;
    {
        auto picture = writableBitmap(width, height);
        ASSERT_FALSE(picture.bitmap.empty());
        picture.mat.setTo(cv::Scalar::all(7));
        first = picture.bitmap.pixels.get();
        auto alive = writableBitmap(width, height);
        alive.mat.setTo(cv::Scalar::all(9));
        second = alive.bitmap.pixels.get();
        EXPECT_NE(second, first);
    }
    EXPECT_GE(PixelBufferPool::shared().idleBytes(), std::size_t{2} * width * height * 4);

    const struct {
        const char* name;
        int width, height;
        bool reused;
    } cases[] = {
        {"the same size", width, height, true},
        {"a few pixels larger", width + 6, height + 4, true},
        {"a quarter of it", width / 2, height / 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto next = Bitmap::make(c.width, c.height);
        ASSERT_FALSE(next.empty());
        EXPECT_EQ(next.pixels.get() == first || next.pixels.get() == second, c.reused);
        // Cleared, wherever it came from.
        const auto* row = next.row(c.height - 1);
        EXPECT_EQ(row[0], 0);
        EXPECT_EQ(row[4 * (c.width - 1) + 3], 0);
    }
}

TEST_F(PixelBufferPoolTest, IdleBuffersGoBackToTheSystemAfterAFewSeconds) {
    { const auto gone = Bitmap::make(width, height); }
    const auto held = PixelBufferPool::shared().idleBytes();
    EXPECT_GE(held, std::size_t{width} * height * 4);
    clock_->advance(dispatch::Duration(PixelBufferPool::idleSeconds / 2));
    EXPECT_EQ(PixelBufferPool::shared().idleBytes(), held);
    // Used again meanwhile, and back: it is kept from that moment on.
    { const auto again = Bitmap::make(width, height); }
    clock_->advance(dispatch::Duration(PixelBufferPool::idleSeconds * 0.75));
    EXPECT_EQ(PixelBufferPool::shared().idleBytes(), held);
    clock_->advance(dispatch::Duration(PixelBufferPool::idleSeconds));
    EXPECT_EQ(PixelBufferPool::shared().idleBytes(), 0u);

    // Small pictures are the allocator's business.
    { const auto small = Bitmap::make(100, 100); }
    EXPECT_EQ(PixelBufferPool::shared().idleBytes(), 0u);
}

}  // namespace
}  // namespace tolvarenzo::platform::ui
