#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarenzo::platform::foundation {

class BundleContents;

// A directory of resources: storyboards, images and localisation tables in
// "<language>.lproj/<table>.strings". A bundle without a directory holds nothing, so its
// lookups give their defaults. Copies share the directory's parsed tables; thread-safe.
class Bundle {
  public:
    // A bundle without a directory or identifier.
    Bundle();
    // The bundle of `directory` (none: lookups give their defaults), with the identifier the
    // host gives it, e.g. Bundle::setMain(Bundle(std::nullopt, "com.example.app")).
    explicit Bundle(std::optional<std::filesystem::path> directory,
                    std::optional<std::string> bundleIdentifier = std::nullopt);

    // The host application's bundle; none until the host sets one.
    static Bundle main();
    static void setMain(Bundle bundle);

    // The kit's own resources: storyboard, scanner texts, icons. Unless the host sets one,
    // the folder its build was given by the installed kit (see InstalledResources.h), else
    // "share/tolvarenzo/resources" beside the running program's folder; without either, none.
    static Bundle framework();
    static void setFramework(Bundle bundle);
    // The folder framework() uses while the host has set none. Called before main by every
    // program built against the kit; a host points elsewhere with setFramework.
    static void setDefaultFrameworkDirectory(std::filesystem::path directory);

    // Languages tried in order for localisation lookups, then "Base"; default {"en"}.
    static std::vector<std::string> preferredLanguages();
    static void setPreferredLanguages(std::vector<std::string> languages);

    const std::optional<std::filesystem::path>& bundlePath() const;
    const std::optional<std::string>& bundleIdentifier() const;

    // The file "<name>.<ext>" (just <name> when ext is empty) at the bundle's top level or
    // in a preferred language's folder; none when missing.
    std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                         std::string_view ofType) const;

    // The text for `key` in `table` (default "Localizable"); when missing, `value` or, when
    // `value` is empty, the key itself. Tables are read once and kept.
    std::string localizedString(std::string_view key, std::string_view value = {},
                                std::optional<std::string_view> table = std::nullopt) const;

  private:
    std::shared_ptr<BundleContents> contents_;
};

// Parses the text of a ".strings" table: "key" = "value"; pairs with the escapes \" \\ \n
// \t \r and \Uxxxx, and /* */ or // comments. A malformed table gives no result.
std::optional<std::vector<std::pair<std::string, std::string>>> parseStringsTable(
    std::string_view text);

}  // namespace tolvarenzo::platform::foundation

#include "tolvarenzo/platform/foundation/InstalledResources.h"
