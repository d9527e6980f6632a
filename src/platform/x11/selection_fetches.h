#pragma once
#include <cstdint>

namespace mirla {

// How many times an application has fetched a text that own_selections put up. Free of Qt, for code
// that includes Xlib (whose macros clash with Qt's names). Any thread. Never fails.
std::uint64_t selection_fetches();

}  // namespace mirla
