#pragma once

#include "tolvarenzo/capture/ConfigureScanDocumentsViews.h"

namespace tolvarenzo::capture {

// The look of the document screens when the host gives none: a camera page in white with
// the texts of the host's main bundle, and no crop or review page.
ConfigureScanDocumentsViews defaultScanConfiguration();

}  // namespace tolvarenzo::capture
