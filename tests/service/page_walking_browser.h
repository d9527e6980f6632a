#pragma once
#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/web_account.h"

namespace mirla::test {

// Stands in for the default browser on the real service's pages: it loads the page the client opens,
// fills in and posts the form it finds (keeping cookies, sending its Origin as a browser does) and
// follows the redirect to the client's loopback server, then on to the page that sends it to.
class PageWalkingBrowser {
  public:
    PageWalkingBrowser(std::string email, std::string password)
        : email_(std::move(email)), password_(std::move(password)) {}
    ~PageWalkingBrowser();

    BrowserOpener opener();
    // Each page's status and body in the order visited.
    struct Visit {
        std::string url;
        int status = 0;
        std::string body;
    };
    std::vector<Visit> visits();

  private:
    void walk(const std::string& url);
    Visit get(const std::string& url, httplib::Headers headers = {});

    const std::string email_, password_;
    std::mutex mutex_;
    std::vector<Visit> visits_;
    std::vector<std::thread> threads_;
};

// "scheme://host:port" and the rest of `url`.
std::pair<std::string, std::string> split_url(const std::string& url);
// The value attribute of the input named `name` in `html`; empty when absent.
std::string form_field(const std::string& html, const std::string& name);
// Every hidden input of `html`, as a browser posts them with its form.
httplib::Params hidden_fields(const std::string& html);
// The client's sign-in form loaded from the service at `base_url` and posted back as its own page's browser
// does, with `email`, `password` and `extra` headers; the answer's status, or -1 when none came.
int post_signin_form(const std::string& base_url, const std::string& email, const std::string& password,
                     const httplib::Headers& extra = {});

}  // namespace mirla::test
