#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::ui {

// The platform's named system symbols ("bolt.fill", "rotate.right", ...). Linux has no such
// set, so by default the platform offers none and code falls back to its own images; a host
// that ships a symbol set installs a provider for it. Thread-safe.
using SystemSymbolProvider = std::function<std::optional<Image>(std::string_view name)>;

// Whether the platform offers named system symbols: true exactly while a provider is set.
bool offersSystemSymbols();
// Installs the symbol set (an empty function removes it).
void setSystemSymbolProvider(SystemSymbolProvider provider);
// The symbol called `name`; nullopt when the platform offers none or has no such symbol.
std::optional<Image> systemImage(std::string_view name);

}  // namespace tolvarenzo::platform::ui
