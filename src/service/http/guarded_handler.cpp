/*
 * Runs a handler and turns what it throws into a log line and a fresh JSON answer.
 */
#include "service/http/guarded_handler.h"

#include "service/http/http_helpers.h"
#include "service/http/log_text.h"

namespace mirla::service {

void serve_guarded(const Handler& handler, const httplib::Request& req, httplib::Response& res,
                   const LogSink& log) {
    // Stays as it is when something other than an exception object with a text is thrown.
    std::string what = "onbekende fout";
    bool storage = false;
    try {
        handler(req, res);
        return;
    } catch (const StorageError& e) {
        what = e.what();
        storage = true;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    log("[!] " + log_safe(req.method) + " " + log_safe(req.path) + " faalde: " + what);
    // Whatever the handler set before it failed (a cookie, a redirect) is not half sent.
    res = httplib::Response{};
    // The client gets a fixed text; the exception's own text goes to the log alone.
    answer_detail(
        res, storage ? 503 : 500,
        storage ? "De opslag van de dienst is tijdelijk niet bereikbaar." : "Interne fout van de dienst.");
}

}  // namespace mirla::service
