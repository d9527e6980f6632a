#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account/web_account.h"

namespace mirla::test {

// Stands in for the default browser. It records every URL the client opens; for the sign-in page it
// reads the redirect URI out of the URL and, as a browser does after the service's redirect, makes the
// GET to the loopback server with `query` (unless `query` is none: the user closed the tab), followed by
// the page's "state" as a service hands it back, unless `hands_back_state` is false (an older service).
class TestBrowser {
  public:
    explicit TestBrowser(std::string base_url, std::optional<std::string> query = std::nullopt,
                         bool hands_back_state = true)
        : base_url_(std::move(base_url)), query_(std::move(query)), hands_back_state_(hands_back_state) {}
    ~TestBrowser();
    TestBrowser(const TestBrowser&) = delete;
    TestBrowser& operator=(const TestBrowser&) = delete;

    BrowserOpener opener();

    std::vector<std::string> opened() const;
    // The loopback server's whole answer to the GET, once the visit has ended; empty when none was made.
    std::string answer();
    // The port of the last redirect URI, or 0.
    std::uint16_t redirect_port() const;
    // The query members "state" and "code_challenge" of the last sign-in page; empty when absent.
    std::string state() const;
    std::string code_challenge() const;

  private:
    void open(const std::string& url);
    void finish_visits();

    const std::string base_url_;
    const std::optional<std::string> query_;
    const bool hands_back_state_;
    mutable std::mutex mutex_;
    std::string state_, code_challenge_;
    std::vector<std::string> opened_;
    std::string answer_;
    std::uint16_t port_ = 0;
    std::vector<std::thread> visits_;
};

}  // namespace mirla::test
