#pragma once
#include <httplib.h>

#include <string>

#include "service/http/route_context.h"
#include "service/storage/storage.h"

namespace mirla::service {

// The signed-in browser of the web app: its user and the session credential it sent.
struct Browser {
    User user;
    std::string session;
};

// A change on behalf of the signed-in browser, past the form guard; gives the key of the notice that
// tells how it went.
using Change = std::string (*)(RouteContext&, const Browser&, const httplib::Request&, httplib::Response&);

// The administrator's changes to the team's users (field "email" and "wijze", or "gebruiker").
std::string add_team_user(RouteContext& context, const Browser& b, const httplib::Request& req,
                          httplib::Response& res);
std::string disable_team_user(RouteContext& context, const Browser& b, const httplib::Request& req,
                              httplib::Response& res);
std::string enable_team_user(RouteContext& context, const Browser& b, const httplib::Request& req,
                             httplib::Response& res);

}  // namespace mirla::service
