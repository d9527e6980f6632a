#pragma once
#include <httplib.h>

#include <map>
#include <string>

namespace mirla::test {

// A browser on the service's pages as far as the tests need one: it keeps the cookies the service sets
// (by name, whatever their path), sends them back, and marks its posts as coming from the page itself.
class CookieBrowser {
  public:
    explicit CookieBrowser(std::string base_url) : base_url_(std::move(base_url)) {}

    httplib::Result get(const std::string& path);
    httplib::Result post(const std::string& path, const httplib::Params& fields);
    // Posts the form with `action` on `page`: its hidden fields, then `fields`.
    httplib::Result submit(const std::string& page, const std::string& action, httplib::Params fields);
    std::string cookie(const std::string& name) const;

  private:
    httplib::Headers headers() const;
    httplib::Result keep(httplib::Result answer);

    std::string base_url_;
    std::map<std::string, std::string> cookies_;
};

// The text of the element with id `id` in `html` (up to its closing tag); empty when absent.
std::string element_text(const std::string& html, const std::string& id);

}  // namespace mirla::test
