/*
 * Tests the console printing layer. Print joins its arguments with single blanks and ends the
 * line. ConsoleCapture records what is written while it lives and gives it back as raw writes,
 * text or lines. When a capture ends, the sink that was installed before it is back in place.
 * Blocks of lines written from several threads at once must reach the sink whole and in each
 * thread's own order.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "tolvarenzo/platform/foundation/Console.h"

namespace tolvarenzo::platform::foundation {
namespace {

TEST(ConsoleTest, PrintJoinsItemsWithBlanksAndEndsTheLine) {
    ConsoleCapture capture;
    print("statusCode ----->", 200);
    print("flag", true, false, 2.5);
    print("Generate journey session\nCall Tolvarenzo.shared.setSettings(WITH_PARAMETERS)");
    print();
    // The embedded newline splits the third print into two captured lines, and the empty print
    // adds an empty line, so four calls give five lines.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "statusCode -----> 200", "flag true false 2.5", "Generate journey session",
                  "Call Tolvarenzo.shared.setSettings(WITH_PARAMETERS)", ""}));
    // Four prints give four writes, so a multi-line text is expected to reach the sink as one
    // write, not one write per line.
    EXPECT_EQ(capture.writes().size(), 4u);
}

TEST(ConsoleTest, CapturesNestAndRestoreTheSinkBefore) {
    std::vector<std::string> outer;
    // setSink hands back the sink it replaces, which lets the test reinstall it afterwards;
    // otherwise later tests would keep writing into `outer` after it is destroyed.
    const auto original =
        Console::shared().setSink([&](std::string_view text) { outer.emplace_back(text); });
    {
        ConsoleCapture capture;
        print("inner");
        EXPECT_EQ(capture.text(), "inner\n");
        capture.clear();
        EXPECT_TRUE(capture.lines().empty());
    }
    // The capture's scope has ended, so this print goes to the sink set above, which therefore
    // sees only "outer\n".
    print("outer");
    Console::shared().setSink(original);
    EXPECT_EQ(outer, std::vector<std::string>{"outer\n"});
}

TEST(ConsoleTest, BlocksFromManyThreadsNeverInterleave) {
    ConsoleCapture capture;
    constexpr int threads = 6;
    constexpr int blocksPerThread = 150;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            for (int b = 0; b < blocksPerThread; ++b) {
                const std::string tag = std::to_string(t) + "/" + std::to_string(b);
                // Each thread cycles through three ways of writing a three-line block: one
                // writeLines call, a PrintBlock holding three prints, and one print with embedded
                // newlines.
                if (b % 3 == 0) {
                    Console::shared().writeLines({"begin " + tag, "middle " + tag, "end " + tag});
                } else if (b % 3 == 1) {
                    PrintBlock block;
                    block.print("begin", tag);
                    block.print("middle", tag);
                    block.print("end", tag);
                } else {
                    print("begin " + tag + "\nmiddle " + tag + "\nend " + tag);
                }
            }
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    const auto lines = capture.lines();
    // 6 threads × 150 blocks × 3 lines = 2700 lines.
    ASSERT_EQ(lines.size(), static_cast<size_t>(threads * blocksPerThread * 3));
    std::map<int, int> nextBlock;
    // Stepping by three only lines up if every block is contiguous; a block split by another
    // thread's lines puts a non-begin line at a multiple of three and fails the check below.
    for (size_t i = 0; i < lines.size(); i += 3) {
        ASSERT_EQ(lines[i].rfind("begin ", 0), 0u) << lines[i];
        const std::string tag = lines[i].substr(6);
        EXPECT_EQ(lines[i + 1], "middle " + tag);
        EXPECT_EQ(lines[i + 2], "end " + tag);
        // Each thread's blocks come out in the order it wrote them.
        const int thread = std::stoi(tag.substr(0, tag.find('/')));
        const int block = std::stoi(tag.substr(tag.find('/') + 1));
        // The map's default of 0 starts each thread's count, so thread 2's tags must appear as
        // 2/0, 2/1, 2/2 and so on.
        EXPECT_EQ(block, nextBlock[thread]++);
    }
}

}  // namespace
}  // namespace tolvarenzo::platform::foundation
