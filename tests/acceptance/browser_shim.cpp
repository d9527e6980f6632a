// Installed as `xdg-open` on the client's PATH, it plays the user's browser: it loads the page the
// client opens and, for the sign-in page, does what the service's page does once the user has signed in:
// it goes to the redirect address with a sign-in code and follows the answer's redirect, as a browser
// follows a 302. Every step is appended to the file named by ACCEPT_BROWSER_LOG:
//   open <url>
//   GET <url> <status> [<the line of the page that holds "Je bent ingelogd", or "-">]
//   redirected <location>
// The code is ACCEPT_SIGNIN_CODE (default "code-1").
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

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

Page load(const std::string& url, bool follow) {
    Page page;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return page;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &page.body);
    if (curl_easy_perform(curl.get()) == CURLE_OK) {
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &page.status);
        char* location = nullptr;
        curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
        page.location = location ? location : "";
    }
    return page;
}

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const std::string url = argv[1];
    curl_global_init(CURL_GLOBAL_DEFAULT);
    note("open " + url);
    const Page first = load(url, true);
    note("GET " + url + " " + std::to_string(first.status));

    const std::string redirect = query_value(url, "redirect_uri");
    if (!redirect.empty()) {
        // One step at a time, so that the log shows the client's own answer before the redirect.
        const std::string back = redirect + "?code=" + env_or("ACCEPT_SIGNIN_CODE", "code-1");
        const Page answer = load(back, false);
        note("GET " + back + " " + std::to_string(answer.status) + " " +
             line_with(answer.body, "Je bent ingelogd"));
        if (!answer.location.empty()) {
            note("redirected " + answer.location);
            const Page landed = load(answer.location, true);
            note("GET " + answer.location + " " + std::to_string(landed.status));
        }
    }
    curl_global_cleanup();
    return 0;
}
