/*
 * Builds the document around a page's content: a head with the title and the style sheet inline,
 * then one card holding the caller's markup.
 */
#include "service/pages/page_frame.h"

#include "service/pages/embedded_assets.h"

namespace mirla::service {

// Works one character at a time and never rereads its output, so "<" becomes "&lt;" and not
// "&amp;lt;". Text must pass through once only: a second pass turns "&amp;" into "&amp;amp;".
std::string html_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string page_frame(std::string_view title, std::string_view card_html) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"nl\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    page += html_escaped(title);
    page += "</title>\n<style>";
    // Browsers do not decode entities inside a style element, so the sheet goes in unescaped.
    page += assets::house_css;
    page +=
        "</style>\n</head>\n<body>\n  <main class=\"card\">\n    <div class=\"mark\">Mirla<span "
        "class=\"dot\">.</span></div>\n";
    page += card_html;
    page += "\n  </main>\n</body>\n</html>\n";
    return page;
}

}  // namespace mirla::service
