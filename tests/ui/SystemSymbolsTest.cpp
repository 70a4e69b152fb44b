/*
 * Checks that system symbols are offered only while a provider callback is installed. With none,
 * systemImage gives nothing. Once one is set, each lookup is handed to it by name, and setting
 * nullptr withdraws the offer again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolvarenzo/platform/ui/SystemSymbols.h"

namespace ui = tolvarenzo::platform::ui;

TEST(SystemSymbolsTest, OfferedExactlyWhileAProviderIsInstalled) {
    // Assumes no earlier test in the process left a provider installed.
    EXPECT_FALSE(ui::offersSystemSymbols());
    EXPECT_FALSE(ui::systemImage("bolt.fill"));

    std::vector<std::string> asked;
    ui::setSystemSymbolProvider([&](std::string_view name) -> std::optional<ui::Image> {
        asked.emplace_back(name);
        if (name != "bolt.fill") {
            return std::nullopt;
        }
        return ui::Image::withBitmap(ui::Bitmap::make(2, 2), 2.0);
    });
    EXPECT_TRUE(ui::offersSystemSymbols());
    const auto bolt = ui::systemImage("bolt.fill");
    ASSERT_TRUE(bolt);
    EXPECT_EQ(bolt->scale(), 2.0);
    // An unknown name gives nothing even though the platform offers symbols.
    EXPECT_FALSE(ui::systemImage("no.such.symbol"));
    // Both lookups reached the provider in order, including the one it refused.
    EXPECT_EQ(asked, (std::vector<std::string>{"bolt.fill", "no.such.symbol"}));

    ui::setSystemSymbolProvider(nullptr);
    EXPECT_FALSE(ui::offersSystemSymbols());
    EXPECT_FALSE(ui::systemImage("bolt.fill"));
}
