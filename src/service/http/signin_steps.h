#pragma once
#include <httplib.h>

#include <string>

#include "service/accounts/accounts.h"
#include "service/http/route_context.h"
#include "service/pages/signin_pages.h"

namespace mirla::service {

// Where a right password leads: a user with a temporary password first chooses an own one (the answer is
// that page); anyone else gets a browser session and goes on to `destination`: the client's loopback
// server with a fresh one-time code, or the web app.
void enter_after_signin(RouteContext& context, const httplib::Request& req, httplib::Response& res,
                        const User& user, const SigninDestination& destination);

// A page that sets an own password, with its anti-forgery token filled in and set as the cookie of its
// form's path.
void answer_own_password(RouteContext& context, const httplib::Request& req, httplib::Response& res,
                         int status, OwnPasswordForm form);
// The page that chooses an own password for the step `step`, with `error` (plain text) above its form.
void answer_password_choice(RouteContext& context, const httplib::Request& req, httplib::Response& res,
                            int status, const std::string& step, const std::string& error = {});

// What a refused sign-in tells the user, and with which status.
std::string refusal_text(const SigninRefused& refused);
int refusal_status(const SigninRefused& refused);

}  // namespace mirla::service
