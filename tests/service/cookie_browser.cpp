#include "cookie_browser.h"

#include "page_walking_browser.h"

namespace mirla::test {

httplib::Headers CookieBrowser::headers() const {
    std::string jar;
    for (const auto& [name, value] : cookies_) jar += (jar.empty() ? "" : "; ") + name + "=" + value;
    httplib::Headers h{{"Sec-Fetch-Site", "same-origin"}};
    if (!jar.empty()) h.emplace("Cookie", jar);
    return h;
}

httplib::Result CookieBrowser::keep(httplib::Result answer) {
    if (!answer) return answer;
    for (auto [it, end] = answer->headers.equal_range("Set-Cookie"); it != end; ++it) {
        const std::string& line = it->second;
        const auto eq = line.find('='), semi = line.find(';');
        const std::string name = line.substr(0, eq), value = line.substr(eq + 1, semi - eq - 1);
        if (value.empty() || line.find("Max-Age=0") != std::string::npos)
            cookies_.erase(name);
        else
            cookies_[name] = value;
    }
    return answer;
}

httplib::Result CookieBrowser::get(const std::string& path) {
    return keep(httplib::Client(base_url_).Get(path, headers()));
}

httplib::Result CookieBrowser::post(const std::string& path, const httplib::Params& fields) {
    return keep(httplib::Client(base_url_).Post(path, headers(), fields));
}

httplib::Result CookieBrowser::submit(const std::string& page, const std::string& action,
                                      httplib::Params fields) {
    const auto start = page.find("action=\"" + action + "\"");
    if (start == std::string::npos) return post(action, fields);
    const std::string form = page.substr(start, page.find("</form>", start) - start);
    for (auto& hidden : hidden_fields(form)) fields.insert(hidden);
    return post(action, fields);
}

std::string CookieBrowser::cookie(const std::string& name) const {
    const auto it = cookies_.find(name);
    return it == cookies_.end() ? std::string() : it->second;
}

std::string element_text(const std::string& html, const std::string& id) {
    const auto at = html.find("id=\"" + id + "\"");
    if (at == std::string::npos) return {};
    const auto start = html.find('>', at) + 1;
    return html.substr(start, html.find('<', start) - start);
}

}  // namespace mirla::test
