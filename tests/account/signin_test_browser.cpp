/*
 * Stands in for the user's browser in sign-in tests. The opener passes each URL to open(), which
 * records it, reads the sign-in values from a login URL and, if a query was set, visits the
 * loopback port on a new thread. That thread stores the answer under the mutex that guards the
 * other results.
 */
#include "account/signin_test_browser.h"

#include <gtest/gtest.h>

#include "account/percent_encoding.h"
#include "account/signin_request.h"
#include "support/signin_raw_client.h"

namespace mirla::test {

TestBrowser::~TestBrowser() { finish_visits(); }

void TestBrowser::finish_visits() {
    std::vector<std::thread> visits;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but joined without it, because a visit needs the same mutex to
        // store its answer.
        visits.swap(visits_);
    }
    for (auto& visit : visits) visit.join();
}

BrowserOpener TestBrowser::opener() {
    return [this](const std::string& url, std::string&) {
        open(url);
        return true;
    };
}

std::vector<std::string> TestBrowser::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::string TestBrowser::answer() {
    // Must come before the lock, which the unfinished visits still need.
    finish_visits();
    std::lock_guard lock(mutex_);
    return answer_;
}

std::uint16_t TestBrowser::redirect_port() const {
    std::lock_guard lock(mutex_);
    return port_;
}

std::string TestBrowser::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string TestBrowser::code_challenge() const {
    std::lock_guard lock(mutex_);
    return code_challenge_;
}

void TestBrowser::open(const std::string& url) {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    const std::string login = base_url_ + "/login?redirect_uri=";
    if (!url.starts_with(login)) return;
    // Without an "&" the length wraps to a huge number and substr takes the rest.
    const std::string redirect = query_decode(url.substr(login.size(), url.find('&') - login.size()));
    state_ = query_member(url, "state").value_or("");
    code_challenge_ = query_member(url, "code_challenge").value_or("");
    const std::string prefix = "http://127.0.0.1:";
    if (!redirect.starts_with(prefix) || !redirect.ends_with("/cb")) {
        ADD_FAILURE() << "unexpected redirect URI " << redirect;
        return;
    }
    // stoi stops at the slash, so "5000/cb" gives 5000.
    port_ = static_cast<std::uint16_t>(std::stoi(redirect.substr(prefix.size())));
    if (!query_) return;
    std::string query = *query_;
    if (hands_back_state_) query += (query.empty() ? "state=" : "&state=") + state_;
    const std::string request = "GET /cb?" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                "\r\nUser-Agent: TestBrowser\r\nAccept: text/html\r\n\r\n";
    // The port is copied, so the thread reads no shared member unlocked.
    visits_.emplace_back([this, port = port_, request] {
        std::string answer = raw_exchange(port, request);
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    });
}

}  // namespace mirla::test
