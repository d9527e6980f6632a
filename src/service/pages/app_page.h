#pragma once
#include <optional>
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

// The team's recogniser settings as the administrator sees them; the upstream's key only as set or not.
// A field the instance's command line fixes is shown but cannot be changed here.
struct RecogniserPanel {
    std::string engine, whisper_url, whisper_model;
    bool key_set = false;
    bool engine_fixed = false, url_fixed = false, key_fixed = false, model_fixed = false;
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
    std::optional<RecogniserPanel> recognisers;  // only for the administrator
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
