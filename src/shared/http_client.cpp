#include "shared/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "shared/streamed_body.h"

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

namespace {

// Everything curl reads from while it runs one exchange.
struct Exchange {
    EasyHandle easy;
    Transfer transfer;
    HeaderList headers;
    std::string method, json_text;
    MimeHandle mime;
    char error_text[CURL_ERROR_SIZE] = {0};
};

// Sets `x` up for `request`; an error's text when it cannot be. A streamed body is the caller's to set.
std::string set_up(Exchange& x, const HttpRequest& request, bool streamed) {
    if (!curl_ready()) return "libcurl could not be initialised";
    x.easy.reset(curl_easy_init());
    if (!x.easy) return "libcurl could not create a handle";
    CURL* h = x.easy.get();
    x.transfer.handle = h;
    x.transfer.idle_limit = request.timeout;

    bool headers_ok = true;
    for (const auto& header : request.headers) {
        // A line break would end the header early and let the rest pose as headers of its own.
        if ((header.name + header.value).find_first_of("\r\n") != std::string::npos)
            return "header " + header.name + " holds a line break";
        headers_ok &= append_header(x.headers, header.name + ": " + header.value);
    }
    // curl would otherwise hold a large upload back for a second waiting for "100 Continue".
    headers_ok &= append_header(x.headers, "Expect:");

    x.method = upper(request.method);
    if (streamed) {
        headers_ok &= append_header(x.headers, "Transfer-Encoding: chunked");
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The body's framing is chunked HTTP/1.1, also where TLS would offer HTTP/2.
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    } else if (request.json) {
        x.json_text = request.json->dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
        headers_ok &= append_header(x.headers, "Content-Type: application/json");
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, x.json_text.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.json_text.size()));
    } else if (!request.multipart.empty()) {
        x.mime.reset(curl_mime_init(h));
        if (!x.mime) return "libcurl could not build the multipart body";
        for (const auto& part : request.multipart) {
            curl_mimepart* p = curl_mime_addpart(x.mime.get());
            if (!p) return "libcurl could not build the multipart body";
            curl_mime_name(p, part.name.c_str());
            // Read from the request itself while it is sent: curl_mime_data would first copy it, and a
            // recording's WAV is megabytes.
            auto cursor = std::make_unique<PartCursor>(PartCursor{part.data, 0});
            if (curl_mime_data_cb(p, static_cast<curl_off_t>(part.data.size()), &PartCursor::read,
                                  &PartCursor::seek, &PartCursor::free, cursor.get()) != CURLE_OK)
                return "libcurl could not build the multipart body";
            (void)cursor.release();  // the part frees it
            if (part.filename) curl_mime_filename(p, part.filename->c_str());
            if (part.content_type) curl_mime_type(p, part.content_type->c_str());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, x.mime.get());
    } else if (x.method == "POST") {
        // An empty POST: no body and no form content type that the service did not ask for.
        headers_ok &= append_header(x.headers, "Content-Type:");
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    } else if (x.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    if (x.method != "GET" && x.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, x.method.c_str());
    if (!headers_ok) return "libcurl could not build the request headers";

    const long timeout_ms =
        static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, x.headers.get());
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
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x.transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &x.transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, x.error_text);
    return {};
}

HttpResult outcome(Exchange& x, CURLcode code, const HttpRequest& request) {
    if (x.transfer.too_large)
        return failure("response body larger than " + std::to_string(MAX_RESPONSE_BYTES) + " bytes");
    if (x.transfer.stalled || code == CURLE_OPERATION_TIMEDOUT) {
        HttpResult timed_out =
            failure(x.transfer.stalled ? "Operation timed out: no data for " +
                                             std::to_string(request.timeout.count()) + " ms"
                                       : (x.error_text[0] ? x.error_text : curl_easy_strerror(code)));
        timed_out.timed_out = true;
        return timed_out;
    }
    if (code != CURLE_OK) return failure(x.error_text[0] ? x.error_text : curl_easy_strerror(code));

    long status = 0;
    curl_easy_getinfo(x.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    return HttpResult{HttpResponse{status, std::move(x.transfer.body)}, {}};
}

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// The read side of a streamed body: `lead` first, then what the body holds as it comes.
struct StreamCursor {
    std::string_view lead;
    StreamedBody& body;
    bool paused = false;

    static std::size_t read(char* buffer, std::size_t size, std::size_t count, void* self) {
        auto* cursor = static_cast<StreamCursor*>(self);
        const std::size_t room = size * count;
        if (!cursor->lead.empty()) {
            const std::size_t n = std::min(room, cursor->lead.size());
            std::memcpy(buffer, cursor->lead.data(), n);
            cursor->lead.remove_prefix(n);
            return n;
        }
        std::size_t copied = 0;
        switch (cursor->body.take(buffer, room, copied)) {
            case StreamedBody::Take::bytes:
                return copied;
            case StreamedBody::Take::ended:
                return 0;  // curl sends the last chunk
            case StreamedBody::Take::paused:
                cursor->paused = true;
                return CURL_READFUNC_PAUSE;
            default:
                return CURL_READFUNC_ABORT;  // closes the connection without the last chunk
        }
    }
};

// How long one wait of the sending loop lasts at most: curl's own time-outs and the idle check run
// between waits.
constexpr int STREAM_POLL_MS = 200;

}  // namespace

HttpResult http_send(const HttpRequest& request) {
    Exchange x;
    if (std::string error = set_up(x, request, false); !error.empty()) return failure(std::move(error));
    return outcome(x, curl_easy_perform(x.easy.get()), request);
}

HttpResult http_send_streamed(const HttpRequest& request, std::string_view lead, StreamedBody& body) {
    Exchange x;
    const struct Closing {
        StreamedBody& body;
        ~Closing() { body.close(); }
    } closing{body};
    if (std::string error = set_up(x, request, true); !error.empty()) return failure(std::move(error));
    CURL* h = x.easy.get();
    StreamCursor cursor{lead, body};
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &StreamCursor::read);
    curl_easy_setopt(h, CURLOPT_READDATA, &cursor);

    MultiHandle multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK)
        return failure("libcurl could not start the streamed request");
    // Undone before the multi handle goes: the waker names it, and an append may come at any moment.
    const struct Added {
        StreamedBody& body;
        CURLM* multi;
        CURL* easy;
        ~Added() {
            body.set_waker(nullptr);
            curl_multi_remove_handle(multi, easy);
        }
    } added{body, multi.get(), h};
    body.set_waker([m = multi.get()] { curl_multi_wakeup(m); });

    CURLcode code = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
                if (message->msg == CURLMSG_DONE) code = message->data.result;
            break;
        }
        if (body.abandoned()) return failure("the streamed request was given up");
        if (cursor.paused && body.has_news()) {
            cursor.paused = false;
            curl_easy_pause(h, CURLPAUSE_CONT);
            continue;
        }
        curl_multi_poll(multi.get(), nullptr, 0, STREAM_POLL_MS, nullptr);
    }
    return outcome(x, code, request);
}

}  // namespace mirla
