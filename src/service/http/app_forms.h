#pragma once
#include <httplib.h>

#include <optional>
#include <string>

#include "service/http/route_context.h"
#include "service/pages/app_page.h"

namespace mirla::service {

// The signed-in browser that sent a web-app form.
struct Browser {
    User user;
    std::string session;
};

// The browser behind a form from our own page with the session's anti-forgery token; none when refused,
// and `res` then holds the answer (a 403 page, or the redirect to sign in again).
std::optional<Browser> browser_for_form(RouteContext& context, const httplib::Request& req,
                                        httplib::Response& res);
// The redirect to the section of the notice named `key`, which travels in its cookie.
void redirect_with_notice(httplib::Response& res, const std::string& key);
// The web app itself, with `notice` in its section.
void answer_app_page(RouteContext& context, const httplib::Request& req, httplib::Response& res,
                     const Browser& browser, const Notice& notice, int status);
// The Spraakherkenning panel as `user` may see it: none but for the administrator.
std::optional<RecogniserPanel> recogniser_panel_for(RouteContext& context, const User& user);

}  // namespace mirla::service
