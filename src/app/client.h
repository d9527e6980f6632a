#pragma once

#include "settings/live_settings.h"

namespace mirla {

inline constexpr const char* STARTUP_LINE =
    "mirla by Kestrelwick gestart — CTRL+SHIFT = opnemen, rechtsklik op de pill of tray = menu.";

// The start-up sequence after the settings are resolved: guard, Qt application, engine, pill, start-up
// line, welcome, first sign-in, event loop. Returns 1 when another instance runs; otherwise ends the
// process with the event loop's status when the loop returns.
[[nodiscard]] int run_client(int argc, char** argv, LiveSettings& settings);

}  // namespace mirla
