/*
 * Sends a read-back pair to the service from a detached thread and passes on whether the answer
 * reports a waiting question. The shared counter in_flight covers each worker from before its
 * start until after its callback.
 */
#include "readback/readback_pair.h"

#include <atomic>
#include <thread>

#include "account/account.h"
#include "core/log.h"

namespace mirla {
namespace {

std::atomic<int> in_flight{0};

}  // namespace

Json terugleespaar(const std::string& ingevoegd, const std::string& teruggelezen) {
    return Json{{"ingevoegd", ingevoegd}, {"teruggelezen", teruggelezen}};
}

bool question_waiting(const HttpResponse& answer) {
    if (answer.status < 200 || answer.status >= 300) return false;
    const std::optional<Json> body = json_object(answer.body);
    if (!body) return false;
    const auto member = body->find("question");
    // The type is checked before the value is read, so {"question": "true"} counts as no.
    return member != body->end() && member->is_boolean() && member->get<bool>();
}

void _verstuur_terugleespaar(Account* account, const std::string& ingevoegd, const std::string& teruggelezen,
                             std::function<void()> on_question) {
    if (!account) return;
    try {
        // Raised before the thread exists, so a reader of the count cannot miss a worker that has
        // just started.
        ++in_flight;
        std::thread([account, body = terugleespaar(ingevoegd, teruggelezen),
                     on_question = std::move(on_question)] {
            // _authed logs a failed request itself.
            try {
                const std::optional<HttpResponse> answer =
                    account->_authed("post", "/vocab-questions/edit", body);
                if (answer && question_waiting(*answer) && on_question) on_question();
            } catch (const std::exception& error) {
                log_line(std::string("[!] terugleespaar: ") + error.what());
            }
            --in_flight;
        }).detach();
    } catch (const std::exception& error) {
        // No worker started, so nothing else would lower the count again.
        --in_flight;
        log_line(std::string("[!] terugleespaar niet verstuurd: ") + error.what());
    }
}

int readback_sends_in_flight() noexcept { return in_flight.load(); }

}  // namespace mirla
