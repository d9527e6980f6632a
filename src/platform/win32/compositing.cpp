#include "platform/compositing.h"

namespace mirla {

// Since Windows 8 the desktop window manager composes every window and cannot be switched off.
bool screen_composites() { return true; }

}  // namespace mirla
