#pragma once
#include <httplib.h>

#include <string>

namespace mirla::service {

// The notice after a change, carried by a short-lived cookie from the redirect to the one page that shows
// it: the address stays clean, so reloading or bookmarking the page does not bring the notice back.
// `key` names an entry of the notice table, never text a user typed.
void set_flash_notice(httplib::Response& res, const std::string& key);
// The key the browser brought, empty when none; a page that shows it also ends the cookie.
std::string take_flash_notice(const httplib::Request& req, httplib::Response& res);

}  // namespace mirla::service
