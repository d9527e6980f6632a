#pragma once
#include "platform/input_listener.h"

namespace mirla {

// The engine's identity of the key whose unshifted keysym is `keysym` (the first keysym of its keycode).
KeyId key_id_from_keysym(unsigned long keysym);

}  // namespace mirla
