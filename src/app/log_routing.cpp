/*
 * Leaves usable standard streams alone and otherwise redirects them to the log file, dropping the
 * error text.
 */
#include "app/log_routing.h"

#include <string>

#include "platform/console.h"

namespace mirla {

void route_log(const std::filesystem::path& log_file) {
    if (standard_streams_usable()) return;
    std::string error;
    redirect_standard_streams(log_file, error);
}

}  // namespace mirla
