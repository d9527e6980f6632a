#include "shared/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace mirla {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using MimeHandle = std::unique_ptr<curl_mime, MimeDeleter>;

// libcurl's global set-up is not thread-safe and must happen once before any handle exists; a function
// static gives exactly that on first use from whichever thread comes first.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

bool append_header(HeaderList& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    (void)list.release();  // curl_slist_append extends the same list and returns its head
    list.reset(grown);
    return true;
}

// The read position in one multipart part's bytes, owned by curl once handed over (freed by `free`).
struct PartCursor {
    std::string_view bytes;
    std::size_t at;

    static std::size_t read(char* buffer, std::size_t size, std::size_t count, void* self) {
        auto* cursor = static_cast<PartCursor*>(self);
        const std::size_t n = std::min(size * count, cursor->bytes.size() - cursor->at);
        std::memcpy(buffer, cursor->bytes.data() + cursor->at, n);
        cursor->at += n;
        return n;
    }
    // curl rewinds a part when it sends the body again (a redirect or an authentication round).
    static int seek(void* self, curl_off_t offset, int origin) {
        auto* cursor = static_cast<PartCursor*>(self);
        if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > cursor->bytes.size())
            return CURL_SEEKFUNC_CANTSEEK;
        cursor->at = static_cast<std::size_t>(offset);
        return CURL_SEEKFUNC_OK;
    }
    static void free(void* self) { delete static_cast<PartCursor*>(self); }
};

// What the callbacks of one transfer share.
struct Transfer {
    std::string body;
    bool too_large = false;
    bool stalled = false;
    std::chrono::milliseconds idle_limit{0};
    curl_off_t moved = -1;
    Clock::time_point last_activity = Clock::now();
    CURL* handle = nullptr;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->body.size() + n > MAX_RESPONSE_BYTES) {
        t->too_large = true;
        return 0;  // makes curl stop with a write error
    }
    t->body.append(data, n);
    return n;
}

// libcurl's own timeouts bound either the whole exchange or an average speed; the rule here is "no single
// wait for data longer than the limit", so the transfer tracks when bytes last moved. The clock only
// starts once the connection is ready, since connecting has its own bound.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = Clock::now();
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(t->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer == 0 || dlnow + ulnow != t->moved) {
        t->moved = dlnow + ulnow;
        t->last_activity = now;
        return 0;
    }
    if (now - t->last_activity > t->idle_limit) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

HttpResult failure(std::string error) { return HttpResult{std::nullopt, std::move(error)}; }

}  // namespace

HttpHeader bearer_header(std::string_view token) {
    return HttpHeader{"Authorization", "Bearer " + std::string(token)};
}

std::optional<Json> json_object(std::string_view body) {
    Json parsed = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

HttpResult http_send(const HttpRequest& request) {
    if (!curl_ready()) return failure("libcurl could not be initialised");
    EasyHandle easy(curl_easy_init());
    if (!easy) return failure("libcurl could not create a handle");
    CURL* h = easy.get();

    Transfer transfer;
    transfer.handle = h;
    transfer.idle_limit = request.timeout;
    char error_text[CURL_ERROR_SIZE] = {0};

    HeaderList headers;
    bool headers_ok = true;
    for (const auto& header : request.headers) {
        // A line break would end the header early and let the rest pose as headers of its own.
        if ((header.name + header.value).find_first_of("\r\n") != std::string::npos)
            return failure("header " + header.name + " holds a line break");
        headers_ok &= append_header(headers, header.name + ": " + header.value);
    }
    // curl would otherwise hold a large upload back for a second waiting for "100 Continue".
    headers_ok &= append_header(headers, "Expect:");

    const std::string method = upper(request.method);
    std::string json_text;
    MimeHandle mime;
    if (request.json) {
        json_text = request.json->dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
        headers_ok &= append_header(headers, "Content-Type: application/json");
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, json_text.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_text.size()));
    } else if (!request.multipart.empty()) {
        mime.reset(curl_mime_init(h));
        if (!mime) return failure("libcurl could not build the multipart body");
        for (const auto& part : request.multipart) {
            curl_mimepart* p = curl_mime_addpart(mime.get());
            if (!p) return failure("libcurl could not build the multipart body");
            curl_mime_name(p, part.name.c_str());
            // Read from the request itself while it is sent: curl_mime_data would first copy it, and a
            // recording's WAV is megabytes.
            auto cursor = std::make_unique<PartCursor>(PartCursor{part.data, 0});
            if (curl_mime_data_cb(p, static_cast<curl_off_t>(part.data.size()), &PartCursor::read,
                                  &PartCursor::seek, &PartCursor::free, cursor.get()) != CURLE_OK)
                return failure("libcurl could not build the multipart body");
            (void)cursor.release();  // the part frees it
            if (part.filename) curl_mime_filename(p, part.filename->c_str());
            if (part.content_type) curl_mime_type(p, part.content_type->c_str());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    } else if (method == "POST") {
        // An empty POST: no body and no form content type that the service did not ask for.
        headers_ok &= append_header(headers, "Content-Type:");
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    } else if (method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    if (method != "GET" && method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!headers_ok) return failure("libcurl could not build the request headers");

    const long timeout_ms =
        static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "mirla");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // The loopback address never goes through a proxy from the environment.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    // Worker threads: no signals for name resolution time-outs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    if (request.deadline)
        curl_easy_setopt(
            h, CURLOPT_TIMEOUT_MS,
            static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, request.deadline->count())));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(h);
    if (transfer.too_large)
        return failure("response body larger than " + std::to_string(MAX_RESPONSE_BYTES) + " bytes");
    if (transfer.stalled || code == CURLE_OPERATION_TIMEDOUT) {
        HttpResult timed_out =
            failure(transfer.stalled ? "Operation timed out: no data for " +
                                           std::to_string(request.timeout.count()) + " ms"
                                     : (error_text[0] ? error_text : curl_easy_strerror(code)));
        timed_out.timed_out = true;
        return timed_out;
    }
    if (code != CURLE_OK) return failure(error_text[0] ? error_text : curl_easy_strerror(code));

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return HttpResult{HttpResponse{status, std::move(transfer.body)}, {}};
}

}  // namespace mirla
