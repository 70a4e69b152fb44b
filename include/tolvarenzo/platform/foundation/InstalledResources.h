#pragma once

// The kit is a set of static libraries, so it cannot ask where it was installed. The
// installed package (CMake's find_package and pkg-config alike) gives every program built
// against it TOLVARENZO_RESOURCES_DIR, the resources folder of that installation found from
// where the package files lie; this hands it to the kit before main runs. The libraries
// themselves are built without it and so hold no folder of the machine that built them.

#include "tolvarenzo/platform/foundation/Bundle.h"

#ifdef TOLVARENZO_RESOURCES_DIR
namespace tolvarenzo::platform::foundation {
namespace {
[[maybe_unused]] const bool kInstalledResourcesKnown =
    (Bundle::setDefaultFrameworkDirectory(TOLVARENZO_RESOURCES_DIR), true);
}  // namespace
}  // namespace tolvarenzo::platform::foundation
#endif
