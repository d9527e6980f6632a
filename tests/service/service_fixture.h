#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "fakes/test_transcriber.h"
#include "service/accounts/accounts.h"
#include "service/http/http_service.h"
#include "service/storage/open_storage.h"
#include "support/temp_home.h"

namespace mirla::test {

// The service's HTTP side on a loopback port with a real SQLite file (or the PostgreSQL database a test
// names), a clock the test moves and a test recogniser; every log line is kept.
class ServiceFixture : public ::testing::Test {
  protected:
    // `https`: the service believes browsers reach it over https (as with its own TLS); `trusted_proxy`: the
    // address of the reverse proxy it is told is in front.
    explicit ServiceFixture(std::string api_key = "", bool https = false, std::string trusted_proxy = "",
                            std::string database = "")
        : api_key_(std::move(api_key)),
          https_(https),
          trusted_proxy_(std::move(trusted_proxy)),
          database_(std::move(database)) {}
    void SetUp() override;
    void TearDown() override;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(http_->port()); }
    std::vector<std::string> log_lines();

    TempHome home;
    std::atomic<service::UnixSeconds> now{2'000'000'000};
    std::unique_ptr<service::Storage> storage;
    std::unique_ptr<service::Accounts> accounts;
    TestTranscriber transcriber;

  private:
    std::string api_key_;
    bool https_;
    std::string trusted_proxy_;
    std::string database_;
    std::mutex log_mutex_;
    std::vector<std::string> log_;
    std::unique_ptr<service::HttpService> http_;
    std::thread serving_;
};

}  // namespace mirla::test
