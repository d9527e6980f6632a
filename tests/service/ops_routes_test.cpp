// GET /healthz and GET /metrics of the real HTTP side: what a team's monitoring reads.
#include <gmock/gmock.h>
#include <sqlite3.h>

#include <map>
#include <regex>
#include <thread>

#include "page_walking_browser.h"
#include "service/http/http_bounds.h"
#include "service/http/metrics_access.h"
#include "service/http/request_metrics.h"
#include "service_fixture.h"
#include "support/child_process.h"

namespace mirla::test {
namespace {

using Json = nlohmann::json;

class OpsRoutes : public ServiceFixture {
  protected:
    OpsRoutes() : ServiceFixture("vaste-sleutel") {}
    httplib::Client client() { return httplib::Client(base_url()); }
};

// The text format read back as a scraper reads it: every sample line parsed, every family announced by one
// TYPE line before its samples, and each sample keyed by its name and labels as written.
struct Scrape {
    std::map<std::string, std::string> types;
    std::map<std::string, double> samples;
    std::vector<std::string> faults;
};

Scrape parse_exposition(const std::string& text) {
    static const std::regex TYPE(
        R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped))");
    static const std::regex HELP(R"(# HELP [a-zA-Z_:][a-zA-Z0-9_:]* .*)");
    static const std::regex SAMPLE(
        R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="([^"\\]|\\.)*",?)*\})? (-?[0-9.eE+-]+|\+Inf|NaN))");
    Scrape scrape;
    std::istringstream lines(text);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, TYPE)) {
            if (!scrape.types.emplace(m[1], m[2]).second) scrape.faults.push_back("second TYPE: " + line);
        } else if (std::regex_match(line, m, SAMPLE)) {
            const std::string name = m[1];
            const std::string base = std::regex_replace(name, std::regex("_(bucket|sum|count)$"), "");
            if (!scrape.types.count(name) && !scrape.types.count(base))
                scrape.faults.push_back("sample before its TYPE: " + line);
            scrape.samples[line.substr(0, line.rfind(' '))] = std::stod(line.substr(line.rfind(' ') + 1));
        } else if (!std::regex_match(line, HELP)) {
            scrape.faults.push_back("not the text format: " + line);
        }
    }
    if (!text.empty() && text.back() != '\n') scrape.faults.push_back("no final line end");
    return scrape;
}

TEST_F(OpsRoutes, HealthSaysWhichPartIsNotReady) {
    const auto healthy = client().Get("/healthz");
    ASSERT_TRUE(healthy);
    EXPECT_EQ(healthy->status, 200);
    EXPECT_EQ(Json::parse(healthy->body),
              Json::parse(R"({"status":"ok","database":"ok","recognisers":"ok"})"));

    {
        std::lock_guard lock(transcriber.mutex);
        transcriber.pool_state = {false, "De herkenners worden nog geladen.", 0};
    }
    const auto loading = client().Get("/healthz");
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->status, 503);
    EXPECT_EQ(Json::parse(loading->body),
              Json::parse(R"({"status":"niet gereed","database":"ok",)"
                          R"("recognisers":"De herkenners worden nog geladen."})"));

    {
        std::lock_guard lock(transcriber.mutex);
        transcriber.pool_state = {true, {}, 0};
    }
    // Another connection takes the table away, as a broken or replaced database file would.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((home.path() / "service" / "m.sqlite3").c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "DROP TABLE users", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    const auto broken = client().Get("/healthz");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, 503);
    EXPECT_EQ(Json::parse(broken->body),
              Json::parse(R"({"status":"niet gereed",)"
                          R"("database":"De database is niet bereikbaar.","recognisers":"ok"})"));
    const auto lines = log_lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("[!] GET /healthz: database niet bereikbaar: ") == 0;
    })) << "the reason is in the log";
}

TEST_F(OpsRoutes, MetricsCountRequestsByRouteAndParseAsTheTextFormat) {
    ASSERT_TRUE(accounts->create_first_user("ann@example.nl", "een-goed-wachtwoord"));
    auto c = client();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(c.Get("/healthz")->status, 200);
    // Paths no route has: one label for all of them, however many a scanner tries.
    for (const char* path : {"/wp-admin", "/a/b/c", "/x?y=1"}) ASSERT_EQ(c.Get(path)->status, 404);
    transcriber.outcome = {200, "go", "Go.", "", "pocketsphinx"};
    const httplib::MultipartFormDataItems upload{{"file", "RIFF", "a.wav", "audio/wav"}};
    ASSERT_EQ(c.Post("/transcribe", {{"Authorization", "Bearer vaste-sleutel"}}, upload)->status, 200);
    ASSERT_EQ(c.Post("/transcribe", {{"Authorization", "Bearer vaste-sleutel"}}, upload)->status, 200);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(post_signin_form(base_url(), "ann@example.nl", "fout"), 401);

    // The last request's own line is written after its answer has gone out.
    const auto metrics = c.Get("/metrics");
    ASSERT_TRUE(metrics);
    ASSERT_EQ(metrics->status, 200);
    EXPECT_THAT(metrics->get_header_value("Content-Type"),
                ::testing::StartsWith("text/plain; version=0.0.4"));
    const Scrape scrape = parse_exposition(metrics->body);
    EXPECT_THAT(scrape.faults, ::testing::IsEmpty()) << metrics->body;
    EXPECT_EQ(scrape.types.at("mirla_http_request_duration_seconds"), "histogram");

    const std::map<std::string, double> expected = {
        {R"(mirla_http_requests_total{method="GET",route="/healthz",status="200"})", 3},
        {R"(mirla_http_requests_total{method="GET",route="onbekend",status="404"})", 3},
        {R"(mirla_http_requests_total{method="POST",route="/transcribe",status="200"})", 2},
        {R"(mirla_http_requests_total{method="POST",route="/login",status="401"})", 2},
        {R"(mirla_http_request_duration_seconds_count{method="GET",route="/healthz"})", 3},
        {R"(mirla_http_request_duration_seconds_bucket{method="GET",route="/healthz",le="+Inf"})", 3},
        {R"(mirla_transcriptions_total{engine="pocketsphinx",status="200"})", 2},
        {"mirla_recogniser_queue_length", 0},
        {"mirla_signin_failures_total", 2},
    };
    for (const auto& [sample, value] : expected) {
        ASSERT_TRUE(scrape.samples.count(sample)) << sample << "\n" << metrics->body;
        EXPECT_EQ(scrape.samples.at(sample), value) << sample;
    }
    for (const auto& [sample, value] : scrape.samples)
        EXPECT_THAT(sample, ::testing::Not(::testing::HasSubstr("wp-admin"))) << "no raw path as a label";

    // Buckets are cumulative and end at the count.
    double previous = 0;
    for (double bound : service::RequestMetrics::BUCKETS) {
        char le[32];
        std::snprintf(le, sizeof le, "%g", bound);
        const std::string key =
            std::string(R"(mirla_http_request_duration_seconds_bucket{method="GET",route="/healthz",le=")") +
            le + "\"}";
        ASSERT_TRUE(scrape.samples.count(key)) << key;
        EXPECT_GE(scrape.samples.at(key), previous) << key;
        previous = scrape.samples.at(key);
    }
    EXPECT_LE(previous, 3);
    EXPECT_GE(scrape.samples.at(
                  R"(mirla_http_request_duration_seconds_bucket{method="GET",route="/healthz",le="10"})"),
              3)
        << "an answer on loopback takes well under ten seconds";

    const auto again = parse_exposition(c.Get("/metrics")->body);
    EXPECT_EQ(again.samples.at(R"(mirla_http_requests_total{method="GET",route="/metrics",status="200"})"), 1)
        << "the scrape itself is counted once it has been answered";
}

// More dictations than recogniser threads: the ones that wait for a thread are the queue a team watches grow.
TEST_F(OpsRoutes, TheRecogniserQueueCountsDictationsWaitingForAThread) {
    const std::size_t threads = service::HttpBounds{}.recogniser_workers, waiting = 3;
    transcriber.hold = true;
    std::vector<std::thread> uploads;
    for (std::size_t i = 0; i < threads + waiting; ++i)
        uploads.emplace_back([this] {
            const httplib::MultipartFormDataItems upload{{"file", "RIFF", "a.wav", "audio/wav"}};
            client().Post("/transcribe", {{"Authorization", "Bearer vaste-sleutel"}}, upload);
        });
    const auto queue = [this] {
        return parse_exposition(client().Get("/metrics")->body).samples["mirla_recogniser_queue_length"];
    };
    const bool grew =
        poll_until([&] { return queue() == static_cast<double>(waiting); }, std::chrono::seconds(5));
    transcriber.hold = false;
    for (auto& upload : uploads) upload.join();
    EXPECT_TRUE(grew) << "the gauge read " << queue() << " with " << waiting << " waiting";
    EXPECT_EQ(queue(), 0) << "and is empty again once every dictation was answered";
}

TEST_F(OpsRoutes, MetricsAreRefusedToARequestAProxyForwarded) {
    for (const char* header : {"X-Forwarded-For", "Forwarded"}) {
        const auto forwarded = client().Get("/metrics", {{header, "203.0.113.9"}});
        ASSERT_TRUE(forwarded);
        EXPECT_EQ(forwarded->status, 404) << header;
        EXPECT_THAT(forwarded->body, ::testing::Not(::testing::HasSubstr("mirla_"))) << header;
    }
}

TEST(MetricsAccess, OnlyThisMachineAndTheConfiguredProxyRead) {
    struct Case {
        const char* remote;
        bool forwarded;
        bool allowed;
    };
    const std::vector<std::string> proxies = {"10.0.0.5", "fd00::5"};
    for (const Case& c : std::initializer_list<Case>{{"127.0.0.1", false, true},
                                                     {"127.8.9.1", false, true},
                                                     {"::1", false, true},
                                                     {"::ffff:127.0.0.1", false, true},
                                                     {"10.0.0.5", false, true},
                                                     {"::ffff:10.0.0.5", false, true},
                                                     {"fd00::5", false, true},
                                                     {"10.0.0.6", false, false},
                                                     {"192.168.1.2", false, false},
                                                     {"localhost", false, false},
                                                     {"", false, false},
                                                     {"127.0.0.1", true, false},
                                                     {"10.0.0.5", true, false}})
        EXPECT_EQ(service::metrics_reader_allowed(c.remote, c.forwarded, proxies), c.allowed)
            << c.remote << (c.forwarded ? " forwarded" : "");
    // The proxy as an operator may write it.
    const std::vector<std::string> written_otherwise = {" ::ffff:10.0.0.5", "FD00:0:0::5"};
    for (const char* remote : {"10.0.0.5", "::ffff:10.0.0.5", "fd00::5"})
        EXPECT_TRUE(service::metrics_reader_allowed(remote, false, written_otherwise)) << remote;
    EXPECT_FALSE(service::metrics_reader_allowed("10.0.0.6", false, written_otherwise));
}

}  // namespace
}  // namespace mirla::test
