#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "service/accounts/accounts.h"
#include "service/http/request_metrics.h"
#include "service/http/router.h"
#include "service/http/service_log.h"
#include "service/storage/storage.h"
#include "service/transcription/transcriber.h"

namespace mirla::service {

inline constexpr std::size_t MAX_AUDIO_BYTES = 16 * 1024 * 1024;
inline constexpr std::size_t MAX_JSON_BYTES = 64 * 1024;
// A read-back pair of two texts of 20,001 characters each, every one written out as a six-byte JSON escape
// at worst.
inline constexpr std::size_t MAX_READBACK_JSON_BYTES = 256 * 1024;
// Room for the multipart framing and the small text parts around the audio.
inline constexpr std::size_t MAX_UPLOAD_BYTES = MAX_AUDIO_BYTES + 64 * 1024;
// A streamed dictation: its line of JSON before the samples, and at most as many samples as an upload's
// largest WAV file holds.
inline constexpr std::size_t MAX_STREAM_HEAD_BYTES = 4096;
inline constexpr std::size_t MAX_STREAM_SAMPLES = (MAX_AUDIO_BYTES - 44) / 2;
// Past its longest, a stream is still read to its end (up to its length again) so that it can be told 413.
inline constexpr std::size_t MAX_STREAM_BODY_BYTES = MAX_STREAM_HEAD_BYTES + 1 + 4 * MAX_STREAM_SAMPLES;
inline constexpr std::size_t MAX_HEADER_BYTES = 16 * 1024;
inline constexpr std::size_t MAX_HEADER_COUNT = 64;

// What every route handler reaches: the rooms below the HTTP layer and the service-wide settings.
struct RouteContext {
    Storage& storage;
    Accounts& accounts;
    Transcriber& transcriber;
    LogSink log;
    std::string api_key;  // the legacy direct mode's static key; empty when not accepted
    // The names and addresses the service answers to besides loopback ones (see host_header_allowed).
    std::vector<std::string> host_names = {};
    // True when the service speaks TLS itself: browsers then always reach it over https, cookies go out
    // Secure and the session cookie under the __Host- prefix.
    bool https = false;
    // The address of the reverse proxy in front (--behind-proxy), which may read GET /metrics; its
    // X-Forwarded-For has already become the request's remote address.
    std::string behind_proxy = {};
    std::shared_ptr<RequestMetrics> metrics = std::make_shared<RequestMetrics>();
};

// True when `req` came over https: the service's own TLS, or the X-Forwarded-Proto of the trusted proxy in
// front (the server drops that header from any other peer before a route sees it).
inline bool over_https(const RouteContext& context, const httplib::Request& req) {
    return context.https || req.get_header_value("X-Forwarded-Proto") == "https";
}

void add_account_routes(Router& server, RouteContext& context);
void add_word_routes(Router& server, RouteContext& context);
void add_transcribe_route(Router& server, RouteContext& context);
void add_transcribe_stream_route(Router& server, RouteContext& context);
void add_page_routes(Router& server, RouteContext& context);
void add_app_routes(Router& server, RouteContext& context);
void add_ops_routes(Router& server, RouteContext& context);

}  // namespace mirla::service
