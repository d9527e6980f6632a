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

void _verstuur_terugleespaar(Account* account, const std::string& ingevoegd,
                             const std::string& teruggelezen) {
    if (!account) return;
    try {
        ++in_flight;
        std::thread([account, body = terugleespaar(ingevoegd, teruggelezen)] {
            // _authed logs a failed request itself; the answer carries nothing for the client.
            try {
                account->_authed("post", "/vocab-questions/edit", body);
            } catch (const std::exception& error) {
                log_line(std::string("[!] terugleespaar: ") + error.what());
            }
            --in_flight;
        }).detach();
    } catch (const std::exception& error) {
        --in_flight;
        log_line(std::string("[!] terugleespaar niet verstuurd: ") + error.what());
    }
}

int readback_sends_in_flight() noexcept { return in_flight.load(); }

}  // namespace mirla
