#pragma once

#include <functional>

namespace tolvarenzo::facade {

// Every delegate call arrives on the main thread. A report made during a host's call runs at
// once when the host called from the main thread, else as the main queue's next work.
void reportOnMainThread(std::function<void()> report);

}  // namespace tolvarenzo::facade
