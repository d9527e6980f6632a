#pragma once
#include <string>

#include "service/service_options.h"

namespace mirla::service {

// Why the service must not start as configured (a Dutch line saying what to add); empty when it may.
std::string start_refusal(const ServiceOptions& options);
// A Dutch warning when the Whisper key would cross the network readable by anyone on the way; empty if not.
std::string upstream_warning(const ServiceOptions& options);

}  // namespace mirla::service
