/*
 * Picks the body limit for a request from its path alone.
 */
#include "service/http/http_bounds.h"

#include "service/http/route_context.h"

namespace mirla::service {

std::size_t body_bound(const std::string& path) {
    if (runs_recogniser(path)) return MAX_UPLOAD_BYTES;
    if (path == "/transcribe/stream") return MAX_STREAM_BODY_BYTES;
    // rfind from position 0 is a prefix test: "/app/x" matches, "/app" itself does not.
    if (path == "/login" || path.rfind("/app/", 0) == 0) return 8 * 1024;
    if (path == "/vocab-questions/edit") return MAX_READBACK_JSON_BYTES;
    return MAX_JSON_BYTES;
}

bool runs_recogniser(const std::string& path) { return path == "/transcribe"; }

}  // namespace mirla::service
