#pragma once

#include <optional>

#include "tolvarenzo/capture/ConfigureDocumentsCameraPage.h"
#include "tolvarenzo/capture/ConfigureDocumentsEditPage.h"
#include "tolvarenzo/capture/ConfigureDocumentsPreviewPage.h"

namespace tolvarenzo {

// The host's look of the three document screens; a screen whose page is absent applies its
// own rule for that. Copied into each screen when a capture starts.
struct ConfigureScanDocumentsViews {
    std::optional<tolvarenzo::ConfigureDocumentsCameraPage> ConfigureDocumentsCameraPage;
    std::optional<tolvarenzo::ConfigureDocumentsEditPage> ConfigureDocumentsEditPage;
    std::optional<tolvarenzo::ConfigureDocumentsPreviewPage> ConfigureDocumentsPreviewPage;
};

// The look of the liveness screen: nothing to set yet, and nothing in the kit reads it.
class ConfigureLivenessCheckView {
  private:
    ConfigureLivenessCheckView() = default;
};

}  // namespace tolvarenzo
