#pragma once
#include <httplib.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace mirla::service {

// What a route sees and answers: httplib's plain request and response records (method, path, headers, query
// and form fields, body, multipart parts; status, headers, body), filled and sent by our own server.
using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

struct Route {
    Handler handler;
    // Runs on a worker with the request's head before any of its body is read; setting a status refuses the
    // request, so a stranger's upload is never taken in.
    Handler head_check;
};

// The routes by method and exact path; filled before serving starts and only read afterwards.
class Router {
  public:
    void Get(const std::string& path, Handler handler);
    void Post(const std::string& path, Handler handler, Handler head_check = {});
    // The route of `method` `path` (HEAD is answered by GET's); null when there is none.
    const Route* find(const std::string& method, const std::string& path) const;

  private:
    std::map<std::pair<std::string, std::string>, Route> routes_;
};

}  // namespace mirla::service
