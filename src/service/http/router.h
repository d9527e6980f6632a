#pragma once
#include <httplib.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace mirla::service {

// What a route sees and answers: httplib's plain request and response records (method, path, headers, query
// and form fields, body, multipart parts; status, headers, body), filled and sent by our own server.
using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// A body handed over as it arrives, to a route that works on it before it has all come. Called on a worker,
// one call at a time. Destroyed unfinished when the body broke off: nothing is then answered.
class BodyStream {
  public:
    virtual ~BodyStream() = default;
    // Takes what it can from the front of `bytes`, which follow those taken before; returns how many. Fewer
    // than all means it cannot take more now: it calls the wake-up it was opened with once it can.
    virtual std::size_t take(std::string_view bytes) = 0;
    // The body has ended and every byte of it was taken.
    virtual void finish(httplib::Response& res) = 0;
};
// Runs on a worker with the request's head, before any of its body is read: a stream for the body, or null
// with the refusal in `res`. `wake` may be called from any thread, also after the request is gone.
using StreamOpener = std::function<std::unique_ptr<BodyStream>(const httplib::Request&, httplib::Response&,
                                                               std::function<void()> wake)>;

struct Route {
    Handler handler;
    // Runs on a worker with the request's head before any of its body is read; setting a status refuses the
    // request, so a stranger's upload is never taken in.
    Handler head_check;
    // Set for a route whose body is streamed to it; `handler` and `head_check` are then empty.
    StreamOpener open_stream;
};

// The routes by method and exact path; filled before serving starts and only read afterwards.
class Router {
  public:
    void Get(const std::string& path, Handler handler);
    void Post(const std::string& path, Handler handler, Handler head_check = {});
    void PostStream(const std::string& path, StreamOpener open);
    // The route of `method` `path` (HEAD is answered by GET's); null when there is none.
    const Route* find(const std::string& method, const std::string& path) const;

  private:
    std::map<std::pair<std::string, std::string>, Route> routes_;
};

}  // namespace mirla::service
