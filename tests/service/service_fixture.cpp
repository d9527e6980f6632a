#include "service_fixture.h"

#include "support/child_process.h"

namespace mirla::test {

void ServiceFixture::SetUp() {
    storage = service::open_storage(database_.empty() ? (home.path() / "service" / "m.sqlite3").string()
                                                      : database_);
    accounts = std::make_unique<service::Accounts>(
        *storage, [this] { return now.load(); }, service::system_random());
    service::RouteContext context{*storage,
                                  *accounts,
                                  transcriber,
                                  [this](const std::string& line) {
                                      std::lock_guard lock(log_mutex_);
                                      log_.push_back(line);
                                  },
                                  api_key_,
                                  {},
                                  https_};
    context.behind_proxy = trusted_proxy_;
    service::HttpBounds bounds;
    bounds.workers = 4;
    http_ = std::make_unique<service::HttpService>(context, bounds,
                                                   service::ServerTransport{nullptr, trusted_proxy_});
    ASSERT_TRUE(http_->bind("127.0.0.1", 0));
    serving_ = std::thread([this] { http_->run(); });
    httplib::Client probe(base_url());
    ASSERT_TRUE(
        poll_until([&] { return static_cast<bool>(probe.Get("/ingelogd")); }, std::chrono::seconds(5)));
}

void ServiceFixture::TearDown() {
    if (http_) http_->stop();
    if (serving_.joinable()) serving_.join();
}

std::vector<std::string> ServiceFixture::log_lines() {
    std::lock_guard lock(log_mutex_);
    return log_;
}

}  // namespace mirla::test
