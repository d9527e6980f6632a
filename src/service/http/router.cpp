/*
 * Keeps the routes in one map keyed by method and exact path. Registering a pair again replaces
 * its route, and Post and PostStream share the "POST" key, so the later of the two wins.
 */
#include "service/http/router.h"

namespace mirla::service {

void Router::Get(const std::string& path, Handler handler) {
    routes_[{"GET", path}] = Route{std::move(handler), {}, {}};
}

void Router::Post(const std::string& path, Handler handler, Handler head_check) {
    routes_[{"POST", path}] = Route{std::move(handler), std::move(head_check), {}};
}

void Router::PostStream(const std::string& path, StreamOpener open) {
    routes_[{"POST", path}] = Route{{}, {}, std::move(open)};
}

const Route* Router::find(const std::string& method, const std::string& path) const {
    const auto it = routes_.find({method == "HEAD" ? "GET" : method, path});
    return it == routes_.end() ? nullptr : &it->second;
}

}  // namespace mirla::service
