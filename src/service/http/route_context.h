#pragma once
#include <cstddef>
#include <string>

#include "service/accounts/accounts.h"
#include "service/http/router.h"
#include "service/http/service_log.h"
#include "service/storage/storage.h"
#include "service/transcription/transcriber.h"

namespace mirla::service {

inline constexpr std::size_t MAX_AUDIO_BYTES = 16 * 1024 * 1024;
inline constexpr std::size_t MAX_JSON_BYTES = 64 * 1024;
// Room for the multipart framing and the small text parts around the audio.
inline constexpr std::size_t MAX_UPLOAD_BYTES = MAX_AUDIO_BYTES + 64 * 1024;
inline constexpr std::size_t MAX_HEADER_BYTES = 16 * 1024;
inline constexpr std::size_t MAX_HEADER_COUNT = 64;

// What every route handler reaches: the rooms below the HTTP layer and the service-wide settings.
struct RouteContext {
    Storage& storage;
    Accounts& accounts;
    Transcriber& transcriber;
    LogSink log;
    std::string api_key;  // the legacy direct mode's static key; empty when not accepted
};

void add_account_routes(Router& server, RouteContext& context);
void add_word_routes(Router& server, RouteContext& context);
void add_transcribe_route(Router& server, RouteContext& context);
void add_page_routes(Router& server, RouteContext& context);
void add_app_routes(Router& server, RouteContext& context);

}  // namespace mirla::service
