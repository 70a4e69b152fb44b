/*
 * Finds resource files and localized strings inside a bundle directory, which may be absent. Each
 * Bundle holds a shared BundleContents, so copies of a Bundle share one directory, identifier and
 * string-table cache. The process-wide main bundle, framework bundle and preferred language list
 * live in one mutex-guarded Globals. framework() returns a bundle set with setFramework if there
 * is one, and otherwise a default built once from a configured or installed directory. Both kinds
 * of lookup try the preferred languages in order and then the Base folder.
 */
#include "tolvarenzo/platform/foundation/Bundle.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <unordered_map>

namespace tolvarenzo::platform::foundation {

namespace fs = std::filesystem;

// Shared by every copy of a Bundle. Its mutex guards only the table cache; the directory and
// identifier are const after construction.
class BundleContents {
  public:
    using Table = std::unordered_map<std::string, std::string>;

    BundleContents() = default;
    BundleContents(std::optional<fs::path> directory, std::optional<std::string> identifier)
        : directory(std::move(directory)), identifier(std::move(identifier)) {}

    // The table of `name` in the folder of `language`; empty when missing or malformed.
    std::shared_ptr<const Table> table(const std::string& language, const std::string& name) {
        // For example, language "en" and name "Localizable" give the key "en/Localizable".
        const std::string cacheKey = language + "/" + name;
        std::lock_guard lock(mutex_);
        if (auto found = tables_.find(cacheKey); found != tables_.end()) {
            return found->second;
        }
        // A missing, unreadable or malformed file still gets an empty table, and that empty table
        // is cached as well. Each language and name pair is therefore read from disk at most once,
        // and a file that appears later is not seen through this cache.
        auto table = std::make_shared<Table>();
        if (directory) {
            std::ifstream in(*directory / (language + ".lproj") / (name + ".strings"),
                             std::ios::binary);
            if (in) {
                std::ostringstream raw;
                raw << in.rdbuf();
                if (auto pairs = parseStringsTable(raw.str())) {
                    for (auto& [key, value] : *pairs) {
                        (*table)[key] = std::move(value);  // a later entry wins
                    }
                }
            }
        }
        // The table is handed out as shared_ptr to const, so callers can keep using it after the
        // lock is released.
        tables_.emplace(cacheKey, table);
        return table;
    }

    const std::optional<fs::path> directory;
    const std::optional<std::string> identifier;

  private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Table>> tables_;
};

namespace {

// All fields are guarded by `mutex`; each accessor below takes it for the whole read or write.
struct Globals {
    std::mutex mutex;
    std::optional<Bundle> main;
    std::optional<Bundle> framework;
    // The default framework bundle, made once it is asked for; a new default directory
    // drops it.
    std::optional<Bundle> defaultFramework;
    std::optional<fs::path> defaultFrameworkDirectory;
    // English is the only language looked up until setPreferredLanguages replaces this list.
    std::vector<std::string> languages{"en"};
};

Globals& globals() {
    static Globals g;
    return g;
}

// An explicitly given directory is used without checking that it exists.
Bundle defaultFrameworkBundle(const std::optional<fs::path>& given) {
    if (given) {
        return Bundle(*given);
    }
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        // The path is relative to the running executable, so /usr/bin/app gives
        // /usr/share/tolvarenzo/resources. The directory must exist to be chosen.
        const fs::path installed =
            program.parent_path().parent_path() / "share" / "tolvarenzo" / "resources";
        if (fs::is_directory(installed, error)) {
            return Bundle(installed);
        }
    }
    // A bundle with no directory makes pathForResource return nullopt and localizedString return
    // its fallback.
    return Bundle();
}

}  // namespace

Bundle::Bundle() : contents_(std::make_shared<BundleContents>()) {}

Bundle::Bundle(std::optional<fs::path> directory, std::optional<std::string> bundleIdentifier)
    : contents_(
          std::make_shared<BundleContents>(std::move(directory), std::move(bundleIdentifier))) {}

Bundle Bundle::main() {
    auto& g = globals();
    std::lock_guard lock(g.mutex);
    // Created on first use as a bundle with no directory, unless setMain has already run.
    if (!g.main) {
        g.main = Bundle();
    }
    return *g.main;
}

void Bundle::setMain(Bundle bundle) {
    auto& g = globals();
    std::lock_guard lock(g.mutex);
    g.main = std::move(bundle);
}

Bundle Bundle::framework() {
    auto& g = globals();
    std::lock_guard lock(g.mutex);
    // A bundle set with setFramework always wins over the default.
    if (g.framework) {
        return *g.framework;
    }
    if (!g.defaultFramework) {
        g.defaultFramework = defaultFrameworkBundle(g.defaultFrameworkDirectory);
    }
    return *g.defaultFramework;
}

void Bundle::setDefaultFrameworkDirectory(fs::path directory) {
    auto& g = globals();
    std::lock_guard lock(g.mutex);
    // The cached default is dropped only when the directory really changes, so repeating the same
    // call keeps the cached bundle.
    if (g.defaultFrameworkDirectory != directory) {
        g.defaultFrameworkDirectory = std::move(directory);
        g.defaultFramework.reset();
    }
}

void Bundle::setFramework(Bundle bundle) {
    auto& g = globals();
    std::lock_guard lock(g.mutex);
    g.framework = std::move(bundle);
}

std::vector<std::string> Bundle::preferredLanguages() {
    auto& g = globals();
    std::lock_guard lock(g.mutex);
    return g.languages;
}

void Bundle::setPreferredLanguages(std::vector<std::string> languages) {
    auto& g = globals();
    std::lock_guard lock(g.mutex);
    g.languages = std::move(languages);
}

const std::optional<fs::path>& Bundle::bundlePath() const {
    return contents_->directory;
}

const std::optional<std::string>& Bundle::bundleIdentifier() const {
    return contents_->identifier;
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name,
                                                std::string_view ofType) const {
    if (!contents_->directory || name.empty()) {
        return std::nullopt;
    }
    std::string file(name);
    if (!ofType.empty()) {
        file += ".";
        file += ofType;
    }
    // Candidates are tried in order: the top level, then each preferred language's .lproj folder,
    // then Base.lproj. For example, name "icon", type "png" and languages {"en"} give
    // dir/icon.png, then dir/en.lproj/icon.png, then dir/Base.lproj/icon.png.
    std::vector<fs::path> candidates{*contents_->directory / file};
    for (const auto& language : preferredLanguages()) {
        candidates.push_back(*contents_->directory / (language + ".lproj") / file);
    }
    candidates.push_back(*contents_->directory / "Base.lproj" / file);
    std::error_code error;
    for (const auto& candidate : candidates) {
        // A filesystem error is reported through `error`, not thrown, and counts as not found.
        if (fs::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string Bundle::localizedString(std::string_view key, std::string_view value,
                                    std::optional<std::string_view> table) const {
    const std::string tableName(table.value_or("Localizable"));
    const std::string keyText(key);
    if (contents_->directory) {
        auto languages = preferredLanguages();
        // Base is searched last, after every preferred language.
        languages.emplace_back("Base");
        for (const auto& language : languages) {
            const auto strings = contents_->table(language, tableName);
            if (auto found = strings->find(keyText); found != strings->end()) {
                return found->second;
            }
        }
    }
    // When no table has the key, the given value is returned, or the key itself if that value is
    // empty.
    return value.empty() ? keyText : std::string(value);
}

}  // namespace tolvarenzo::platform::foundation
