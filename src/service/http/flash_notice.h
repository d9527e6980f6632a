#pragma once
#include <httplib.h>

#include <optional>
#include <string>

namespace mirla::service {

// The notice after a change, carried by a short-lived cookie from the redirect to the one page that shows
// it: the address stays clean, so reloading or bookmarking the page does not bring the notice back.
// `key` names an entry of the notice table, never text a user typed.
void set_flash_notice(httplib::Response& res, const std::string& key);
// The key the browser brought, empty when none; a page that shows it also ends the cookie.
std::string take_flash_notice(const httplib::Request& req, httplib::Response& res);

// What an administrator has to pass on after adding a user, carried to the next page the same way but
// only to this site and, over https, only encrypted: a temporary password or an invitation code. It is
// shown once and then ends; the service itself keeps only its hash.
struct Revealed {
    enum Kind { temporary_password, invitation } kind = temporary_password;
    std::string secret;
};
void set_revealed(httplib::Response& res, const Revealed& revealed, bool https);
std::optional<Revealed> take_revealed(const httplib::Request& req, httplib::Response& res, bool https);

}  // namespace mirla::service
