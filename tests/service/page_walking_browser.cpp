/*
 * Plays the browser's side of a sign-in over real HTTP. The opener starts a thread for each opened
 * URL, and that thread loads the page, posts its form to /login and follows the redirect. Visits
 * are appended by those threads and copied out by the caller, so both go through one mutex, which
 * is not held during a request. The free functions cut up URLs and HTML and can be used without
 * the browser.
 */
#include "page_walking_browser.h"

#include <regex>

namespace mirla::test {

std::pair<std::string, std::string> split_url(const std::string& url) {
    const auto slash = url.find('/', url.find("://") + 3);
    if (slash == std::string::npos) return {url, "/"};
    return {url.substr(0, slash), url.substr(slash)};
}

std::string form_field(const std::string& html, const std::string& name) {
    const std::regex field("name=\"" + name + "\" value=\"([^\"]*)\"");
    std::smatch m;
    return std::regex_search(html, m, field) ? m[1].str() : std::string();
}

httplib::Params hidden_fields(const std::string& html) {
    static const std::regex field("<input type=\"hidden\" name=\"([^\"]*)\" value=\"([^\"]*)\"");
    httplib::Params fields;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), field); it != std::sregex_iterator(); ++it)
        fields.emplace((*it)[1].str(), (*it)[2].str());
    return fields;
}

PageWalkingBrowser::~PageWalkingBrowser() {
    // Joined without taking the mutex, because a walk that is still running needs it to record its
    // visits.
    for (auto& t : threads_) t.join();
}

BrowserOpener PageWalkingBrowser::opener() {
    return [this](const std::string& url, std::string&) {
        std::lock_guard lock(mutex_);
        // The URL is captured by value, since the thread may outlive the caller's string.
        threads_.emplace_back([this, url] { walk(url); });
        return true;
    };
}

std::vector<PageWalkingBrowser::Visit> PageWalkingBrowser::visits() {
    std::lock_guard lock(mutex_);
    return visits_;
}

PageWalkingBrowser::Visit PageWalkingBrowser::get(const std::string& url, httplib::Headers headers) {
    const auto [origin, target] = split_url(url);
    httplib::Client client(origin);
    client.set_read_timeout(10, 0);
    // Without an answer the visit is still recorded, with status 0 and an empty body.
    Visit v{url, 0, {}};
    if (auto res = client.Get(target.c_str(), headers)) {
        v.status = res->status;
        v.body = res->body;
        // A redirect's target replaces the body, which is how walk() sees that there is another
        // hop.
        if (res->has_header("Location")) v.body = "Location: " + res->get_header_value("Location");
    }
    std::lock_guard lock(mutex_);
    visits_.push_back(v);
    return v;
}

void PageWalkingBrowser::walk(const std::string& url) {
    const auto [origin, target] = split_url(url);
    httplib::Client service(origin);
    service.set_read_timeout(10, 0);
    auto page = service.Get(target.c_str());
    if (!page) return;
    {
        std::lock_guard lock(mutex_);
        visits_.push_back({url, page->status, page->body});
    }
    std::string cookie = page->get_header_value("Set-Cookie");
    // Keeps only "name=value"; without a ';' the whole string stays.
    cookie = cookie.substr(0, cookie.find(';'));
    httplib::Params form = hidden_fields(page->body);
    form.emplace("email", email_);
    form.emplace("password", password_);
    form.emplace("password2", password_);
    auto posted = service.Post("/login", httplib::Headers{{"Origin", origin}, {"Cookie", cookie}}, form);
    if (!posted) return;
    {
        std::lock_guard lock(mutex_);
        visits_.push_back({origin + "/login", posted->status, posted->body});
    }
    if (posted->status != 303) return;
    // The loopback server answers with its own redirect, which the browser follows as well.
    const Visit back = get(posted->get_header_value("Location"));
    // Ten is the length of "Location: ". This is the last hop, so a further redirect is recorded
    // but not followed.
    if (back.body.rfind("Location: ", 0) == 0) get(back.body.substr(10));
}

int post_signin_form(const std::string& base_url, const std::string& email, const std::string& password,
                     const httplib::Headers& extra) {
    httplib::Client c(base_url);
    const auto page = c.Get("/login?redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb");
    if (!page) return -1;
    std::string cookie = page->get_header_value("Set-Cookie");
    cookie = cookie.substr(0, cookie.find(';'));
    const httplib::Params form{{"redirect_uri", "http://127.0.0.1:5000/cb"},
                               {"csrf", form_field(page->body, "csrf")},
                               {"email", email},
                               {"password", password}};
    httplib::Headers headers{{"Origin", base_url}, {"Cookie", cookie}};
    // Headers is a multimap, so an extra header is added beside one of the same name.
    headers.insert(extra.begin(), extra.end());
    const auto sent = c.Post("/login", headers, form);
    return sent ? sent->status : -1;
}

}  // namespace mirla::test
