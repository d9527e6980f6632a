#include "service/pages/app_page.h"
#include "service/pages/page_frame.h"

namespace mirla::service {
namespace {

constexpr std::string_view APP_STYLE = R"css(
  body.app { display: block; text-align: left; padding: 0 16px 48px; }
  body.app header { max-width: 760px; margin: 0 auto; padding: 24px 0 8px; display: flex; flex-wrap: wrap;
                    align-items: center; justify-content: space-between; gap: 12px; }
  body.app a { color: #1F3D2B; }
  nav { display: flex; gap: 4px; flex-wrap: wrap; }
  nav a { color: #1F3D2B; text-decoration: none; font-weight: 600; font-size: 15px; padding: 8px 12px;
          border-radius: 8px; }
  nav a:hover { background: rgba(31,61,43,.08); }
  nav a[aria-current=page] { background: #1F3D2B; color: #fff; }
  a:focus-visible, button:focus-visible, summary:focus-visible { outline: 2px solid #D96A4E; outline-offset: 2px; }
  body.app main { max-width: 760px; margin: 0 auto; }
  section { margin-top: 16px; }
  section[hidden] { display: none; }
  h2 { font-size: 22px; color: #1F3D2B; margin: 16px 0 12px; }
  h3 { font-size: 16px; margin: 0 0 8px; color: #1F3D2B; overflow-wrap: anywhere; }
  p { line-height: 1.5; margin: 8px 0; }
  .panel { background: #fff; border: 1px solid rgba(28,26,20,.10); border-radius: 12px; padding: 20px 24px;
           margin-bottom: 16px; }
  .hint { color: #6B6656; }
  .notice { margin: 16px 0 0; padding: 10px 12px; border-radius: 8px; background: #E6EFE8; color: #1F3D2B;
            font-size: 14px; }
  body.app .error { margin: 16px 0 0; }
  input[type=text], input[type=search] { display: block; width: 100%; box-sizing: border-box; margin-top: 6px;
          padding: 10px 12px; font: inherit; font-size: 15px; color: #1C1A14; background: #fff;
          border: 1px solid rgba(28,26,20,.22); border-radius: 8px; }
  body.app button { width: auto; display: inline-block; margin-top: 14px; padding: 9px 16px; }
  button.secondary { background: #fff; color: #1F3D2B; border: 1px solid #1F3D2B; }
  button.secondary:hover { background: #EEF2EE; }
  button.danger { background: #A3361F; }
  button.danger:hover { background: #8C2F1B; }
  ul.entries, ul.questions, ul.variants { list-style: none; margin: 0; padding: 0; }
  li.entry { border-top: 1px solid rgba(28,26,20,.10); padding: 16px 0; }
  li.entry:first-child { border-top: 0; }
  ul.variants { display: flex; flex-wrap: wrap; gap: 6px; }
  ul.variants li { display: inline-flex; align-items: center; gap: 2px; background: #F6F3EC; border-radius: 16px;
                   padding: 2px 4px 2px 12px; font-size: 14px; overflow-wrap: anywhere; }
  form.inline { display: inline; margin: 0; }
  body.app button.remove { margin: 0; padding: 2px 8px; background: transparent; color: #8C2F1B; font-size: 18px;
                           line-height: 1; }
  form.row { display: flex; flex-wrap: wrap; align-items: flex-end; gap: 0 8px; margin-top: 12px; }
  form.row label { flex-basis: 100%; }
  form.row input { flex: 1 1 180px; width: auto; }
  form.row button { margin-top: 6px; }
  details { margin-top: 12px; }
  summary { cursor: pointer; color: #1F3D2B; font-size: 14px; font-weight: 600; }
  li.question { padding: 8px 0; border-top: 1px solid rgba(28,26,20,.10); }
  li.question:first-child { border-top: 0; }
  .actions { display: flex; gap: 8px; flex-wrap: wrap; }
  .actions form { margin: 0; }
  .search { margin-bottom: 8px; }
  #uitleg .panel ul { padding-left: 20px; line-height: 1.5; }
  code { background: #F6F3EC; padding: 1px 5px; border-radius: 4px; font-size: 14px; overflow-wrap: anywhere; }
  @media (max-width: 480px) {
    body.app { padding: 0 10px 32px; }
    .panel { padding: 16px; }
    body.app main.card, main.card { padding: 28px 20px; }
    nav a { padding: 8px 8px; }
  }
)css";

// Shows the section the fragment names (without a script all three stay in order), keeps the fragment
// through the sign-in form, and filters the word list while the user types.
constexpr std::string_view APP_SCRIPT = R"js("use strict";
(function () {
  var names = ["instellingen", "woorden", "uitleg"];
  function show() {
    var wanted = location.hash.replace("#", "");
    if (names.indexOf(wanted) < 0) wanted = "woorden";
    names.forEach(function (name) {
      var section = document.getElementById(name);
      if (section) section.hidden = name !== wanted;
    });
    document.querySelectorAll("nav a").forEach(function (link) {
      if (link.getAttribute("href") === "#" + wanted) link.setAttribute("aria-current", "page");
      else link.removeAttribute("aria-current");
    });
  }
  function search() {
    var box = document.getElementById("zoek");
    if (!box) return;
    box.parentNode.hidden = false;
    var none = document.getElementById("zoek-leeg");
    box.addEventListener("input", function () {
      var words = box.value.toLocaleLowerCase().trim();
      var shown = 0;
      document.querySelectorAll("li.entry").forEach(function (entry) {
        var match = entry.getAttribute("data-zoek").indexOf(words) >= 0;
        entry.hidden = !match;
        if (match) shown += 1;
      });
      none.hidden = shown > 0;
    });
  }
  document.addEventListener("DOMContentLoaded", function () {
    var signin = document.getElementById("inloggen");
    if (signin) {
      signin.setAttribute("action", "/app/login" + location.hash);
      return;
    }
    show();
    window.addEventListener("hashchange", show);
    search();
  });
})();
)js";

}  // namespace

std::string app_style() { return std::string(house_style()) + std::string(APP_STYLE); }

std::string_view app_script() { return APP_SCRIPT; }

}  // namespace mirla::service
