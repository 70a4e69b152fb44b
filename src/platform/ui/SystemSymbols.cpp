/*
 * Keeps one process-wide symbol-image provider behind a mutex. setSystemSymbolProvider replaces
 * it, and offersSystemSymbols reports whether one is set. systemImage copies it under the lock and
 * calls it, returning nullopt when none is set. Function-local statics create the mutex and the
 * provider on first use.
 */
#include "tolvarenzo/platform/ui/SystemSymbols.h"

#include <mutex>

namespace tolvarenzo::platform::ui {

namespace {

std::mutex& providerMutex() {
    static std::mutex mutex;
    return mutex;
}
SystemSymbolProvider& installedProvider() {
    static SystemSymbolProvider provider;
    return provider;
}

}  // namespace

bool offersSystemSymbols() {
    std::lock_guard lock(providerMutex());
    return static_cast<bool>(installedProvider());
}

void setSystemSymbolProvider(SystemSymbolProvider provider) {
    std::lock_guard lock(providerMutex());
    installedProvider() = std::move(provider);
}

std::optional<Image> systemImage(std::string_view name) {
    // The local copy stays callable even if another thread installs a replacement before the call.
    SystemSymbolProvider provider;
    {
        std::lock_guard lock(providerMutex());
        provider = installedProvider();
    }
    // Called outside the lock: a provider may draw, and may ask about symbols itself.
    return provider ? provider(name) : std::nullopt;
}

}  // namespace tolvarenzo::platform::ui
