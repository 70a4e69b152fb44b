/*
 * Tests parseStringsTable and Bundle. Parameterized cases feed table text to the parser and
 * compare the result with the expected pairs, where nullopt means the text is rejected. BundleTest
 * saves the preferred languages in SetUp and restores them, and resets the main bundle, in
 * TearDown, because tests change both process-wide settings. The Bundle tests cover a main bundle
 * that is absent until set, lookups across languages and tables, resource paths, and the framework
 * bundle's default and override.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tolvarenzo/platform/foundation/Bundle.h"

namespace tolvarenzo::platform::foundation {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// name becomes the test's suffix. pairs holds the expected pairs in order, or nullopt when the
// parser must reject the text.
struct TableCase {
    const char* name;
    std::string text;
    std::optional<Pairs> pairs;
};

class StringsTableTest : public testing::TestWithParam<TableCase> {};

TEST_P(StringsTableTest, Parses) {
    EXPECT_EQ(parseStringsTable(GetParam().text), GetParam().pairs);
}

// Empty text gives an empty list, not a failure. Comments are skipped even when they contain
// pairs. A key alone maps to itself. Byte-order marks are removed. Any unterminated or missing
// piece rejects the whole text. The UTF-16 case passes an explicit length of 18 because of its
// embedded NULs.
INSTANTIATE_TEST_SUITE_P(
    Tables, StringsTableTest,
    testing::Values(
        TableCase{"empty", "", Pairs{}},
        TableCase{"plain", "\"a\" = \"b\";\n\"c\"=\"d\";", Pairs{{"a", "b"}, {"c", "d"}}},
        TableCase{"escapes", R"("q\"k" = "line\nnext \\ \"quoted\" \t";)",
                  Pairs{{"q\"k", "line\nnext \\ \"quoted\" \t"}}},
        TableCase{"unicode escape", R"("e" = "\U00E9\U20AC";)",
                  Pairs{{"e", "\xC3\xA9\xE2\x82\xAC"}}},
        TableCase{"comments",
                  "/* block\n \"x\" = \"y\"; */\n// line \"z\" = \"w\";\n\"a\" /* in */ = "
                  "\"b\"; // after\n",
                  Pairs{{"a", "b"}}},
        TableCase{"unquoted and key only", "key.one = \"v\";\n\"same\";",
                  Pairs{{"key.one", "v"}, {"same", "same"}}},
        TableCase{"utf8 bom", "\xEF\xBB\xBF\"a\" = \"b\";", Pairs{{"a", "b"}}},
        TableCase{"utf16le bom", std::string("\xFF\xFE\"\0a\0\"\0=\0\"\0\xE9\0\"\0;\0", 18),
                  Pairs{{"a", "\xC3\xA9"}}},
        TableCase{"missing semicolon", "\"a\" = \"b\"", std::nullopt},
        TableCase{"unterminated string", "\"a\" = \"b;", std::nullopt},
        TableCase{"unterminated comment", "\"a\" = \"b\"; /* open", std::nullopt},
        TableCase{"missing value", "\"a\" = ;", std::nullopt}),
    [](const testing::TestParamInfo<TableCase>& info) {
        // Test parameter names allow only letters, digits and underscores, so "utf8 bom" becomes
        // "utf8_bom".
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

class BundleTest : public testing::Test {
  protected:
    void SetUp() override { savedLanguages_ = Bundle::preferredLanguages(); }
    void TearDown() override {
        // The default Bundle has no path and no identifier, the state the next test expects of
        // main.
        Bundle::setMain(Bundle());
        Bundle::setPreferredLanguages(savedLanguages_);
    }

    static std::filesystem::path fixture() {
        return std::filesystem::path(TOLVARENZO_TEST_DATA_DIR) / "foundation" / "bundle";
    }

  private:
    std::vector<std::string> savedLanguages_;
};

TEST_F(BundleTest, MainBundleIsNoneUntilTheHostSetsOne) {
    EXPECT_EQ(Bundle::main().bundlePath(), std::nullopt);
    EXPECT_EQ(Bundle::main().bundleIdentifier(), std::nullopt);
    // The two lookup forms: empty default shows the key, a given default shows the default.
    EXPECT_EQ(Bundle::main().localizedString("Ok"), "Ok");
    // With a non-empty default, a missing key shows the default instead of the key.
    EXPECT_EQ(Bundle::main().localizedString("pelmar.scanning.cancel", "Cancel"), "Cancel");

    Bundle::setMain(Bundle(fixture(), "com.example.host"));
    EXPECT_EQ(Bundle::main().bundlePath(), fixture());
    EXPECT_EQ(Bundle::main().bundleIdentifier(), "com.example.host");
    EXPECT_EQ(Bundle::main().localizedString("Ok"), "Okay");

    // An identifier without a path has no tables, so lookups fall back to the key.
    Bundle::setMain(Bundle(std::nullopt, "com.example.bare"));
    EXPECT_EQ(Bundle::main().bundleIdentifier(), "com.example.bare");
    EXPECT_EQ(Bundle::main().localizedString("Ok"), "Ok");
}

TEST_F(BundleTest, LooksUpTablesOfThePreferredLanguages) {
    const Bundle bundle(fixture());
    struct Case {
        std::string key;
        std::string value;
        std::optional<std::string_view> table;
        std::string expected;
    };
    // An existing key ignores the default. A key found only in the Scanner table is missed in the
    // default table. An unknown table falls back to the key.
    const Case english[] = {
        {"Ok", "", std::nullopt, "Okay"},
        {"Blink", "", std::nullopt, "Blink twice"},
        {"Missing key", "", std::nullopt, "Missing key"},
        {"Missing key", "Default", std::nullopt, "Default"},
        {"Ok", "Default", std::nullopt, "Okay"},
        {"pelmar.scanning.cancel", "Cancel", "Scanner", "Abort"},
        {"pelmar.scanning.cancel", "Cancel", std::nullopt, "Cancel"},
        {"Ok", "", "NoSuchTable", "Ok"},
    };
    for (const auto& c : english) {
        EXPECT_EQ(bundle.localizedString(c.key, c.value, c.table), c.expected) << c.key;
    }

    // French is searched first, and a key missing from it is found in the English table.
    Bundle::setPreferredLanguages({"fr", "en"});
    EXPECT_EQ(bundle.localizedString("Step"), "\xC3\x89tape");
    EXPECT_EQ(bundle.localizedString("Only in English"), "English only");
}

TEST_F(BundleTest, FindsResourceFiles) {
    const Bundle bundle(fixture());
    // A resource is found at the bundle's root or inside a language folder. A missing file, or a
    // bundle with no path, gives nullopt.
    EXPECT_EQ(bundle.pathForResource("icon", "png"), fixture() / "icon.png");
    EXPECT_EQ(bundle.pathForResource("Scanner", "strings"),
              fixture() / "en.lproj" / "Scanner.strings");
    EXPECT_EQ(bundle.pathForResource("absent", "png"), std::nullopt);
    EXPECT_EQ(Bundle().pathForResource("icon", "png"), std::nullopt);
}

TEST_F(BundleTest, FrameworkBundleDefaultsToTheBuildTreeResources) {
    // The current framework bundle is saved and set back at the end, because TearDown resets only
    // the main bundle.
    const Bundle saved = Bundle::framework();
    EXPECT_EQ(saved.bundlePath(), std::filesystem::path(TOLVARENZO_BUILD_RESOURCES_DIR));
    Bundle::setFramework(Bundle(fixture()));
    EXPECT_EQ(Bundle::framework().localizedString("Ok"), "Okay");
    Bundle::setFramework(saved);
}

// The folder a program's build hands over is only the default: the host's own choice holds
// whenever it was made.
TEST_F(BundleTest, TheHostsFrameworkBundleOutranksTheFolderItsBuildGave) {
    const Bundle saved = Bundle::framework();
    Bundle::setFramework(Bundle(fixture()));
    // Setting the default directory after the host chose a framework bundle leaves the host's
    // choice in place.
    Bundle::setDefaultFrameworkDirectory(TOLVARENZO_BUILD_RESOURCES_DIR);
    EXPECT_EQ(Bundle::framework().bundlePath(), fixture());
    EXPECT_EQ(Bundle::framework().localizedString("Ok"), "Okay");
    Bundle::setFramework(saved);
}

}  // namespace
}  // namespace tolvarenzo::platform::foundation
