#pragma once

namespace mirla {

// Whether this process can query the focused UI element of other applications (UI Automation on
// Windows, the AT-SPI bus on Linux). Probes once per call, so call it once at start. Never fails.
bool probe_ui_automation();

}  // namespace mirla
