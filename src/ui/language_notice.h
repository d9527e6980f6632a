#pragma once
#include <string>

namespace mirla {

// The notice for a service that does not recognise dictations in `language` (the LANGUAGE setting) with
// `engine`, naming the ways out: "Engels" under Talen where the service has it, or a Whisper-compatible
// server behind the service. Empty when the service serves the language or cannot tell. Blocking: asks the
// service at `base_url`, for a worker thread. Never fails.
std::string unserved_language_notice(const std::string& base_url, const std::string& engine,
                                     const std::string& language);

}  // namespace mirla
