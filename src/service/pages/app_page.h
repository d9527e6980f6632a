#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "service/storage/storage.h"
#include "service/storage/word_entry.h"

namespace mirla::service {

// A short message after a change; plain text. It stands at the top of its section of the web app, where
// the user is taken, or above the page without one.
struct Notice {
    std::string text;
    bool is_error = false;
    std::string section;
};

// The web app for a signed-in browser: "Instellingen", "Woorden" and "Uitleg" on one page, the section
// chosen by the address's fragment. `form_token` goes into every form.
struct AppView {
    std::string email, form_token;
    Notice notice;
    std::vector<WordEntry> words;
    std::vector<VocabQuestion> questions;
    // For the administrator: the team's users (`user_id` is the administrator's own) and, once after
    // adding a user, what to pass on.
    bool is_admin = false;
    std::int64_t user_id = 0;
    std::vector<User> users = {};
    std::string temporary_password = {}, invitation_link = {};
};
std::string app_page(const AppView& view);

// What a browser without a session sees on every page of the web app.
struct AppSignin {
    bool has_account = true;
    std::string email, csrf_token;
    Notice notice;
};
std::string app_signin_page(const AppSignin& form);

// The web app's own style sheet and script, served as files so that the pages need no inline code.
std::string app_style();
std::string_view app_script();

}  // namespace mirla::service
