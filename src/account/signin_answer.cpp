/*
 * Builds the complete HTTP answers of the loopback sign-in server as plain strings. Each function
 * joins a status line, headers, an empty line and an HTML body, so the result can be sent as it
 * stands. Nothing is shared between calls except the constant page, so calls may run on several
 * threads at once.
 */
#include "account/signin_answer.h"

namespace mirla {

// The style is inline and nothing else is fetched, so the page needs no second request. The title
// holds a dash outside ASCII: the source must be compiled as UTF-8 for the bytes to match the
// declared charset.
const std::string_view _LOGIN_OK_HTML = R"html(<!DOCTYPE html>
<html lang="nl">
<head>
<meta charset="utf-8">
<title>Mirla — ingelogd</title>
<style>
  body {
    margin: 0;
    min-height: 100vh;
    box-sizing: border-box;
    display: flex;
    align-items: center;
    justify-content: center;
    background: #F6F3EC;
    color: #1C1A14;
    font-family: "Segoe UI", system-ui, sans-serif;
    text-align: center;
    padding: 32px;
  }
  .card {
    background: #fff;
    border: 1px solid rgba(28,26,20,.10);
    box-shadow: 0 1px 2px rgba(28,26,20,.04);
    border-radius: 12px;
    padding: 40px 48px;
    max-width: 420px;
  }
  .mark {
    font-family: Georgia, serif;
    font-style: italic;
    font-weight: 600;
    font-size: 34px;
    color: #1F3D2B;
    letter-spacing: -0.5px;
    line-height: 1;
  }
  .mark .dot {
    color: #D96A4E;
    font-style: normal;
  }
  .ok {
    margin-top: 20px;
    font-size: 17px;
    font-weight: 600;
    color: #1F3D2B;
  }
  .hint {
    margin-top: 8px;
    font-size: 14px;
    color: #8A8574;
  }
</style>
</head>
<body>
  <div class="card">
    <div class="mark">Mirla<span class="dot">.</span></div>
    <div class="ok">&#10003; Je bent ingelogd</div>
    <div class="hint">Je kunt dit tabblad sluiten en verdergaan in Mirla.</div>
  </div>
</body>
</html>
)html";

std::string signin_answer(bool code_came, std::string_view base_url) {
    std::string answer = code_came ? "HTTP/1.0 302 Found\r\n" : "HTTP/1.0 200 OK\r\n";
    if (code_came) {
        // `base_url` is joined unchanged, so it must come without a closing slash.
        answer += "Location: ";
        answer += base_url;
        answer += "/ingelogd\r\n";
    }
    // The second CR LF is the empty line that ends the headers; a further header must go before
    // it. The 302 carries the page as well.
    answer += "Content-Type: text/html; charset=utf-8\r\n\r\n";
    answer += _LOGIN_OK_HTML;
    return answer;
}

std::string signin_refusal(std::string_view status_line) {
    std::string answer = "HTTP/1.0 ";
    answer += status_line;
    // This text begins with the CR LF that ends the status line, so `status_line` must come
    // without one.
    answer +=
        "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        "<!DOCTYPE html>\n<html lang=\"nl\">\n<head><meta charset=\"utf-8\"><title>Mirla</title></head>\n"
        "<body><p>Dit adres hoort niet bij het inloggen van Mirla.</p></body>\n</html>\n";
    return answer;
}

}  // namespace mirla
