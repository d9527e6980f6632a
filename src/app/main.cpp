/*
 * Routes the log before the settings are resolved, so that output from the later steps can reach
 * the file when there is no console.
 */
#include "app/client.h"
#include "app/log_routing.h"
#include "platform/paths.h"
#include "platform/ui_automation.h"
#include "settings/live_settings.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
    using namespace mirla;
    route_log(home_dir() / "dictation.log");
    LiveSettings settings(resolve_settings(_load_config(), process_env, MIRLA_DEFAULT_BASE_URL),
                          probe_ui_automation());
    return run_client(argc, argv, settings);
}
