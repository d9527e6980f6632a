"use strict";
(function () {
  var names = ["instellingen", "woorden", "uitleg"];
  function show() {
    // A page answered to a post (a connection test) has no fragment; it names the panel of its notice.
    var wanted = location.hash.replace("#", "") || document.body.getAttribute("data-toon") || "";
    // A panel's own fragment (where a notice stands) shows the section around it, scrolled to the panel.
    var panel = names.indexOf(wanted) < 0 ? document.getElementById(wanted) : null;
    var around = panel && panel.closest("section");
    if (around) wanted = around.id;
    if (names.indexOf(wanted) < 0) wanted = "woorden";
    names.forEach(function (name) {
      var section = document.getElementById(name);
      if (section) section.hidden = name !== wanted;
    });
    document.querySelectorAll("nav a").forEach(function (link) {
      if (link.getAttribute("href") === "#" + wanted) link.setAttribute("aria-current", "page");
      else link.removeAttribute("aria-current");
    });
    if (around) panel.scrollIntoView();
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
      // The address keeps no notice, so a change of section reaches this page without a reload.
      var follow = function () { signin.setAttribute("action", "/app/login" + location.hash); };
      follow();
      window.addEventListener("hashchange", follow);
      return;
    }
    show();
    window.addEventListener("hashchange", show);
    search();
  });
})();
