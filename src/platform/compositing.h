#pragma once

namespace mirla {

// Whether the screen the client shows on has a compositing manager, so that a translucent window blends
// with what lies behind it instead of showing black. Yes where the system always composes and where it
// cannot be told (the application has no X display, as on the offscreen platform). Call on the UI thread;
// costs at most one round trip to the display server. Never fails.
bool screen_composites();

}  // namespace mirla
