// Installed as `xdg-open` on the client's PATH, it plays the user's browser: it loads the page the
// client opens and, for the sign-in page, does what the user does there. A page with a sign-in form (the
// real service's) is filled in with ACCEPT_SIGNIN_EMAIL and ACCEPT_SIGNIN_PASSWORD and posted with its
// hidden fields, the cookies the page set and the page's Origin, as a browser posts it; the 303 leads to the
// redirect address. A page without a form (the fake service's) stands for a user who signed in already:
// the shim goes to the redirect address with the code ACCEPT_SIGNIN_CODE (default "code-1"). Either way
// it follows the client's 302 on. Any other page (the web app) is followed redirect by redirect as a
// browser does, and the page it lands on is kept in the file named by ACCEPT_BROWSER_PAGE. Every step is
// appended to the file named by ACCEPT_BROWSER_LOG:
//   open <url>
//   GET <url> <status> [<the line of the page that holds "Je bent ingelogd", or "-">]
//   POST <url> <status> [<the page's error line, or "-">]
//   redirected <location>
//   cookie <name> <path>     (the cookies held on landing; their values are secrets and stay out)
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct FreeDeleter {
    void operator()(char* text) const { curl_free(text); }
};

std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

void note(const std::string& line) {
    const std::string path = env_or("ACCEPT_BROWSER_LOG", "");
    if (path.empty()) return;
    std::ofstream(path, std::ios::app) << line << '\n';
}

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

struct Page {
    long status = 0;
    std::string location;
    std::string body;
};

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One browser window: a curl handle whose cookie store lasts from page to page.
class Browser {
  public:
    Browser() : curl_(curl_easy_init()) {
        if (curl_) curl_easy_setopt(curl_.get(), CURLOPT_COOKIEFILE, "");
    }

    Page get(const std::string& url, bool follow) {
        if (!curl_) return {};
        curl_easy_setopt(curl_.get(), CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl_.get(), CURLOPT_HTTPHEADER, nullptr);
        return perform(url, follow);
    }

    // Posts `form` (already encoded) as a submitted HTML form does, without following the answer.
    Page post(const std::string& url, const std::string& form, const std::string& origin) {
        if (!curl_) return {};
        std::unique_ptr<curl_slist, SlistDeleter> headers(
            curl_slist_append(nullptr, ("Origin: " + origin).c_str()));
        curl_easy_setopt(curl_.get(), CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl_.get(), CURLOPT_POSTFIELDS, form.c_str());
        Page page = perform(url, false);
        curl_easy_setopt(curl_.get(), CURLOPT_HTTPHEADER, nullptr);
        return page;
    }

    // "cookie <name> <path>" for each cookie the window holds, one a line.
    std::string cookie_lines() {
        std::string lines;
        curl_slist* raw = nullptr;
        if (!curl_ || curl_easy_getinfo(curl_.get(), CURLINFO_COOKIELIST, &raw) != CURLE_OK) return lines;
        const std::unique_ptr<curl_slist, SlistDeleter> cookies(raw);
        for (const curl_slist* it = cookies.get(); it; it = it->next) {
            // Netscape form: domain, subdomains, path, secure, expiry, name, value.
            std::vector<std::string> fields;
            std::stringstream line(it->data);
            for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
            if (fields.size() >= 6) lines += "cookie " + fields[5] + " " + fields[2] + "\n";
        }
        return lines;
    }

    std::string encoded(const std::string& text) {
        std::unique_ptr<char, FreeDeleter> out(
            curl_easy_escape(curl_.get(), text.c_str(), static_cast<int>(text.size())));
        return out ? out.get() : "";
    }

  private:
    Page perform(const std::string& url, bool follow) {
        Page page;
        curl_easy_setopt(curl_.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_.get(), CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
        curl_easy_setopt(curl_.get(), CURLOPT_TIMEOUT, 20L);
        curl_easy_setopt(curl_.get(), CURLOPT_WRITEFUNCTION, keep_body);
        curl_easy_setopt(curl_.get(), CURLOPT_WRITEDATA, &page.body);
        if (curl_easy_perform(curl_.get()) == CURLE_OK) {
            curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &page.status);
            char* location = nullptr;
            curl_easy_getinfo(curl_.get(), CURLINFO_REDIRECT_URL, &location);
            page.location = location ? location : "";
        }
        return page;
    }

    std::unique_ptr<CURL, CurlDeleter> curl_;
};

// The decoded value of one query member of `url`, or empty.
std::string query_value(const std::string& url, const std::string& name) {
    const std::size_t query = url.find('?');
    if (query == std::string::npos) return "";
    std::size_t at = query + 1;
    while (at < url.size()) {
        std::size_t end = url.find_first_of("&#", at);
        if (end == std::string::npos) end = url.size();
        const std::string member = url.substr(at, end - at);
        if (member.rfind(name + "=", 0) == 0) {
            const std::string raw = member.substr(name.size() + 1);
            int length = 0;
            std::unique_ptr<char, FreeDeleter> decoded(
                curl_easy_unescape(nullptr, raw.c_str(), static_cast<int>(raw.size()), &length));
            return decoded ? std::string(decoded.get(), static_cast<std::size_t>(length)) : "";
        }
        if (end < url.size() && url[end] == '#') break;
        at = end + 1;
    }
    return "";
}

std::string line_with(const std::string& body, const std::string& word) {
    const std::size_t hit = body.find(word);
    if (hit == std::string::npos) return "-";
    const std::size_t begin = body.rfind('\n', hit);
    const std::size_t end = body.find('\n', hit);
    std::string line = body.substr(
        begin == std::string::npos ? 0 : begin + 1,
        (end == std::string::npos ? body.size() : end) - (begin == std::string::npos ? 0 : begin + 1));
    const std::size_t first = line.find_first_not_of(" \t\r");
    return first == std::string::npos ? "-" : line.substr(first);
}

// "scheme://host:port" of `url`.
std::string origin_of(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return "";
    return url.substr(0, url.find_first_of("/?#", scheme + 3));
}

std::string html_unescaped(std::string text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities)
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string(entity).size(), plain);
    return text;
}

// Fills in the page's sign-in form and submits it; the address the answer redirects to, or empty.
std::string sign_in(Browser& browser, const std::string& page_url, const std::string& page) {
    std::smatch form;
    if (!std::regex_search(page, form, std::regex(R"re(<form[^>]*action="([^"]*)")re"))) {
        note("the sign-in page has a form without an action");
        return "";
    }
    const std::string action = html_unescaped(form[1].str());
    const std::string target = action.rfind('/', 0) == 0 ? origin_of(page_url) + action : action;

    const std::string email = env_or("ACCEPT_SIGNIN_EMAIL", "");
    const std::string password = env_or("ACCEPT_SIGNIN_PASSWORD", "");
    if (email.empty() || password.empty()) {
        note("no ACCEPT_SIGNIN_EMAIL / ACCEPT_SIGNIN_PASSWORD to fill in the form with");
        return "";
    }
    std::string fields;
    const auto add = [&](const std::string& name, const std::string& value) {
        fields += (fields.empty() ? "" : "&") + browser.encoded(name) + "=" + browser.encoded(value);
    };
    const std::regex hidden(R"re(<input type="hidden" name="([^"]+)" value="([^"]*)")re");
    for (std::sregex_iterator it(page.begin(), page.end(), hidden), end; it != end; ++it)
        add((*it)[1].str(), html_unescaped((*it)[2].str()));
    add("email", email);
    add("password", password);
    // The form of a first use asks for the password twice.
    if (page.find("name=\"password2\"") != std::string::npos) add("password2", password);

    const Page answer = browser.post(target, fields, origin_of(page_url));
    note("POST " + target + " " + std::to_string(answer.status) + " " +
         line_with(answer.body, "role=\"alert\""));
    if (answer.status != 303 || answer.location.empty()) return "";
    note("redirected " + answer.location);
    return answer.location;
}

// Goes from `url` on as a browser does, one redirect at a time so that the log shows each address, and
// keeps the page it lands on.
void browse(Browser& browser, std::string url) {
    constexpr int MAX_REDIRECTS = 5;
    Page page = browser.get(url, false);
    note("GET " + url + " " + std::to_string(page.status));
    for (int step = 0; step < MAX_REDIRECTS && !page.location.empty(); ++step) {
        url = page.location;
        note("redirected " + url);
        page = browser.get(url, false);
        note("GET " + url + " " + std::to_string(page.status));
    }
    const std::string cookies = browser.cookie_lines();
    if (!cookies.empty()) note(cookies.substr(0, cookies.size() - 1));
    const std::string keep = env_or("ACCEPT_BROWSER_PAGE", "");
    if (!keep.empty()) std::ofstream(keep, std::ios::trunc) << page.body;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const std::string url = argv[1];
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int status = 0;
    {
        Browser browser;
        note("open " + url);
        const std::string redirect = query_value(url, "redirect_uri");
        if (redirect.empty()) {
            browse(browser, url);
        } else {
            const Page first = browser.get(url, true);
            note("GET " + url + " " + std::to_string(first.status));
            const std::string back = first.body.find("<form") != std::string::npos
                                         ? sign_in(browser, url, first.body)
                                         : redirect + "?code=" + env_or("ACCEPT_SIGNIN_CODE", "code-1");
            if (back.empty()) {
                status = 1;
            } else {
                // One step at a time, so that the log shows the client's own answer before the redirect.
                const Page answer = browser.get(back, false);
                note("GET " + back + " " + std::to_string(answer.status) + " " +
                     line_with(answer.body, "Je bent ingelogd"));
                if (!answer.location.empty()) {
                    note("redirected " + answer.location);
                    const Page landed = browser.get(answer.location, true);
                    note("GET " + answer.location + " " + std::to_string(landed.status));
                }
            }
        }
    }
    curl_global_cleanup();
    return status;
}
