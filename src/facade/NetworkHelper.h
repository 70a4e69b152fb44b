#pragma once

namespace tolvarenzo {

// An internal helper with no fields and no operations; nothing in the kit uses it.
class NetworkHelper {};

}  // namespace tolvarenzo
