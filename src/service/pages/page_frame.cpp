#include "service/pages/page_frame.h"

namespace mirla::service {
namespace {

constexpr std::string_view STYLE = R"css(
  body { margin: 0; min-height: 100vh; box-sizing: border-box; display: flex; align-items: center;
         justify-content: center; background: #F6F3EC; color: #1C1A14;
         font-family: "Segoe UI", system-ui, sans-serif; text-align: center; padding: 32px; }
  .card { background: #fff; border: 1px solid rgba(28,26,20,.10); box-shadow: 0 1px 2px rgba(28,26,20,.04);
          border-radius: 12px; padding: 40px 48px; max-width: 420px; width: 100%; box-sizing: border-box; }
  .mark { font-family: Georgia, serif; font-style: italic; font-weight: 600; font-size: 34px; color: #1F3D2B;
          letter-spacing: -0.5px; line-height: 1; }
  .mark .dot { color: #D96A4E; font-style: normal; }
  h1 { margin: 20px 0 0; font-size: 17px; font-weight: 600; color: #1F3D2B; }
  .hint { margin-top: 8px; font-size: 14px; color: #8A8574; }
  .error { margin-top: 16px; padding: 10px 12px; border-radius: 8px; background: #FBEAE5; color: #8C2F1B;
           font-size: 14px; text-align: left; }
  form { margin-top: 20px; text-align: left; }
  label { display: block; margin-top: 14px; font-size: 13px; font-weight: 600; }
  input[type=email], input[type=password] { display: block; width: 100%; box-sizing: border-box; margin-top: 6px;
          padding: 10px 12px; font: inherit; font-size: 15px; color: #1C1A14; background: #fff;
          border: 1px solid rgba(28,26,20,.22); border-radius: 8px; }
  input:focus { outline: 2px solid #1F3D2B; outline-offset: 1px; }
  button { display: block; width: 100%; margin-top: 22px; padding: 11px 12px; font: inherit; font-size: 15px;
           font-weight: 600; color: #fff; background: #1F3D2B; border: 0; border-radius: 8px; cursor: pointer; }
  button:hover { background: #2A5239; }
)css";

}  // namespace

std::string_view house_style() { return STYLE; }

std::string html_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string page_frame(std::string_view title, std::string_view card_html) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"nl\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    page += html_escaped(title);
    page += "</title>\n<style>";
    page += STYLE;
    page += "</style>\n</head>\n<body>\n  <main class=\"card\">\n    <div class=\"mark\">Mirla<span class=\"dot\">.</span></div>\n";
    page += card_html;
    page += "\n  </main>\n</body>\n</html>\n";
    return page;
}

}  // namespace mirla::service
