// What the platform-neutral part of the layer needs of each platform's implementation.
#pragma once
#include <cstdint>

namespace plat::detail {
std::uint64_t monotonicMs();   // real milliseconds of a monotonic clock
}  // namespace plat::detail
