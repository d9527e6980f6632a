#pragma once
#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirla {

using Json = nlohmann::ordered_json;

// Answers larger than this are refused while they arrive: a runaway or hostile service cannot make the
// client hold more than this in memory per request.
inline constexpr std::size_t MAX_RESPONSE_BYTES = 8 * 1024 * 1024;

struct HttpHeader {
    std::string name, value;
};

// One part of a multipart/form-data body. A file part has a file name and usually a content type; a text
// part has neither.
struct MultipartPart {
    std::string name;
    std::string data;
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
};

struct HttpRequest {
    std::string method = "GET";  // sent upper-cased
    std::string url;
    std::vector<HttpHeader> headers;
    // At most one body: `json` is sent UTF-8 with Content-Type application/json; a non-empty `multipart`
    // is sent as multipart/form-data in the given order.
    std::optional<Json> json;
    std::vector<MultipartPart> multipart;
    // Bounds the connection set-up and, separately, each wait for data in either direction; the exchange
    // as a whole may take longer while data keeps moving.
    std::chrono::milliseconds timeout{15000};
    // When set, the whole exchange ends by then, however steadily a slow peer keeps sending.
    std::optional<std::chrono::milliseconds> deadline;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// Either the service's answer (any status) or, when none came whole, the transport error's text.
struct HttpResult {
    std::optional<HttpResponse> response;
    std::string error;
    bool timed_out = false;  // the error is a connection or data wait that ran past the request's time-out
};

// Sends `request` and waits for the whole answer. Certificates are verified over HTTPS, redirects are not
// followed, and nothing is logged: headers and bodies may carry credentials. Safe from any thread. Never
// fails; every fault (no connection, time-out, a cut-off or oversized answer) comes back as `error`.
HttpResult http_send(const HttpRequest& request);

class StreamedBody;

// Sends `request` (its method POST, its own body members unused) with a chunked body: `lead` first, then
// the bytes of `body` as they are appended, ending when the body ends; waits for the whole answer. The
// request's time-out bounds the connection set-up and each wait for data, as for http_send. An answer that
// comes while the body is still being written (a refusal of the head) ends the request at once; an
// abandoned body closes the connection without the body's end. Later appends to `body` are dropped once
// this returns. Never fails.
HttpResult http_send_streamed(const HttpRequest& request, std::string_view lead, StreamedBody& body);

// The header "Authorization: Bearer <token>".
HttpHeader bearer_header(std::string_view token);

// `body` parsed as a JSON object; none when it is not valid JSON or not an object. Never fails.
std::optional<Json> json_object(std::string_view body);

}  // namespace mirla
