// POST /transcribe/stream over real loopback HTTP against the built-in recogniser: the stream answers what
// the upload of the same samples answers, refuses what the upload refuses, and a stream that breaks off or
// trickles in costs the service nothing it does not get back.
#include <gmock/gmock.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "service/accounts/accounts.h"
#include "service/http/http_service.h"
#include "service/storage/open_storage.h"
#include "service/transcription/pcm_wav.h"
#include "service/transcription/transcriber_factory.h"
#include "support/child_process.h"
#include "support/signin_raw_client.h"
#include "support/temp_home.h"

namespace mirla::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

std::string goforward_bytes() {
    std::ifstream in("/usr/share/pocketsphinx/test/data/goforward.raw", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string chunk(std::string_view bytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + std::string(bytes) + "\r\n";
}

int status_of(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : -1;
}

std::string body_of(const std::string& answer) {
    const auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

// The service with the real built-in recogniser, loaded once for the suite, and one signed-in user whose
// word list turns "ten" into "tien".
class TranscribeStream : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        service::TranscriberOptions options;
        options.default_engine = "pocketsphinx";
        transcriber_ = service::make_transcriber(options).release();
        transcriber_->load();
    }
    static void TearDownTestSuite() { delete transcriber_; }

    void SetUp() override {
        ASSERT_FALSE(speech.empty()) << "pocketsphinx-testdata is not installed";
        storage = service::open_storage((home.path() / "m.sqlite3").string());
        accounts = std::make_unique<service::Accounts>(
            *storage, [] { return service::UnixSeconds{2'000'000'000}; }, service::system_random());
        const auto user = accounts->create_first_user("ann@example.nl", "een-goed-wachtwoord");
        ASSERT_TRUE(user);
        storage->save_word(user->id, "tien", [](const auto&) { return service::WordEntry{"tien", {"ten"}}; });
        const auto pair =
            accounts->exchange(accounts->issue_signin_code(user->id, "http://127.0.0.1:5000/cb"),
                               {std::string("http://127.0.0.1:5000/cb"), std::nullopt});
        ASSERT_TRUE(pair);
        token = pair->access_token;
    }
    // Serving with `bounds`; one recogniser worker unless told otherwise, so that a worker held shows.
    void serve(service::HttpBounds bounds = one_recogniser_worker()) {
        service::RouteContext context{*storage, *accounts, *transcriber_,
                                      [this](const std::string& line) {
                                          std::lock_guard lock(log_mutex);
                                          log.push_back(line);
                                      },
                                      ""};
        http = std::make_unique<service::HttpService>(context, bounds);
        ASSERT_TRUE(http->bind("127.0.0.1", 0));
        serving = std::thread([this] { http->run(); });
    }
    static service::HttpBounds one_recogniser_worker() {
        service::HttpBounds bounds;
        bounds.workers = 4;
        bounds.recogniser_workers = 1;
        return bounds;
    }
    void TearDown() override {
        if (http) http->stop();
        if (serving.joinable()) serving.join();
    }

    std::uint16_t port() const { return static_cast<std::uint16_t>(http->port()); }
    std::string head(const std::string& bearer = "") const {
        return "POST /transcribe/stream HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
               "\r\nAuthorization: Bearer " + (bearer.empty() ? token : bearer) +
               "\r\nContent-Type: application/x-mirla-pcm\r\nTransfer-Encoding: chunked\r\n"
               "Connection: close\r\n\r\n";
    }
    static std::string header_line(const std::string& language = "en",
                                   const std::string& engine = "pocketsphinx") {
        return Json{{"language", language},
                    {"polish", "true"},
                    {"engine", engine},
                    {"app", "gedit"},
                    {"platform", "linux"}}
                   .dump() +
               "\n";
    }
    // The samples in chunks of `chunk_bytes`, with `pause` after each.
    void send_samples(RawClient& client, std::string_view bytes, std::size_t chunk_bytes,
                      std::chrono::milliseconds pause) {
        for (std::size_t at = 0; at < bytes.size(); at += chunk_bytes) {
            ASSERT_TRUE(client.send(chunk(bytes.substr(at, chunk_bytes))));
            std::this_thread::sleep_for(pause);
        }
    }
    httplib::Result upload(const std::string& bytes) {
        httplib::Client c("http://127.0.0.1:" + std::to_string(port()));
        c.set_read_timeout(30, 0);
        return c.Post("/transcribe", httplib::Headers{{"Authorization", "Bearer " + token}},
                      httplib::MultipartFormDataItems{
                          {"file", service::pcm_wav(service::pcm_samples(bytes)), "audio.wav", "audio/wav"},
                          {"language", "en", "", ""},
                          {"polish", "true", "", ""},
                          {"engine", "pocketsphinx", "", ""},
                          {"app", "gedit", "", ""},
                          {"platform", "linux", "", ""}});
    }
    std::vector<std::string> log_lines() {
        std::lock_guard lock(log_mutex);
        return log;
    }

    static service::Transcriber* transcriber_;
    const std::string speech = goforward_bytes();
    TempHome home;
    std::unique_ptr<service::Storage> storage;
    std::unique_ptr<service::Accounts> accounts;
    std::string token;
    std::mutex log_mutex;
    std::vector<std::string> log;
    std::unique_ptr<service::HttpService> http;
    std::thread serving;
};
service::Transcriber* TranscribeStream::transcriber_ = nullptr;

TEST_F(TranscribeStream, SmallChunksWithPausesAnswerAsTheUploadOfTheSameSamples) {
    serve();
    const auto uploaded = upload(speech);
    ASSERT_TRUE(uploaded);
    ASSERT_EQ(uploaded->status, 200) << uploaded->body;
    EXPECT_EQ(Json::parse(uploaded->body).value("text", ""), "Go forward tien meters.");

    RawClient client(port());
    ASSERT_TRUE(client.send(head()));
    // The line split over two chunks, then odd-sized pieces of samples: a sample may straddle two chunks.
    const std::string line = header_line();
    ASSERT_TRUE(client.send(chunk(line.substr(0, 7))));
    ASSERT_TRUE(client.send(chunk(line.substr(7))));
    send_samples(client, std::string_view(speech).substr(0, 30001), 3333, std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    send_samples(client, std::string_view(speech).substr(30001), 1601, std::chrono::milliseconds(1));
    ASSERT_TRUE(client.send("0\r\n\r\n"));
    const std::string answer = client.read_all();
    ASSERT_EQ(status_of(answer), 200) << answer;
    EXPECT_EQ(Json::parse(body_of(answer)), Json::parse(uploaded->body));

    // A body framed by its length instead of chunks is the same stream.
    RawClient framed(port());
    std::string fixed = head();
    fixed.replace(fixed.find("Transfer-Encoding: chunked"), 26,
                  "Content-Length: " + std::to_string(line.size() + speech.size()));
    ASSERT_TRUE(framed.send(fixed + line + speech));
    const std::string framed_answer = framed.read_all();
    ASSERT_EQ(status_of(framed_answer), 200) << framed_answer;
    EXPECT_EQ(Json::parse(body_of(framed_answer)), Json::parse(uploaded->body));

    httplib::Client c("http://127.0.0.1:" + std::to_string(port()));
    const auto metrics = c.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_THAT(
        metrics->body,
        HasSubstr(R"(mirla_http_requests_total{method="POST",route="/transcribe/stream",status="200"} 2)"));
    const auto lines = log_lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("POST /transcribe/stream 200 ", 0) == 0 && l.find("engine=pocketsphinx") != l.npos;
    }));
    for (const auto& l : lines) EXPECT_THAT(l, Not(HasSubstr("forward")));
}

// Each refusal comes as the upload's would: the token before any sample is sent, the rest after the body.
TEST_F(TranscribeStream, RefusesWhatTheUploadRefuses) {
    serve();
    const std::string one_second = speech.substr(0, 32000);
    struct Case {
        const char* what;
        std::string bearer, body;
        int status;
        const char* detail;
    };
    const std::vector<Case> cases = {
        {"unknown token, no body sent", "nope", "", 401, "Niet ingelogd"},
        {"not JSON", "", "language=en\n" + one_second, 400, "eerste regel"},
        {"an array", "", "[\"en\"]\n", 400, "eerste regel"},
        {"a field that is no string", "", "{\"language\":1}\n", 400, "eerste regel"},
        {"a line over 4096 bytes", "", "{\"app\":\"" + std::string(5000, 'a') + "\"}\n", 400, "eerste regel"},
        {"no line end at all", "", "{\"language\":\"en\"}", 400, "eerste regel"},
        {"unknown engine", "", header_line("en", "kaldi") + one_second, 400, "Onbekende herkenner"},
        {"a language without a model", "", header_line("fr") + one_second, 422, "fr"},
    };
    for (const auto& c : cases) {
        RawClient client(port());
        ASSERT_TRUE(client.send(head(c.bearer)));
        if (c.status != 401) {
            ASSERT_TRUE(client.send(chunk(c.body)));
            ASSERT_TRUE(client.send("0\r\n\r\n"));
        }
        const std::string answer = client.read_all();
        EXPECT_EQ(status_of(answer), c.status) << c.what << ": " << answer;
        EXPECT_THAT(body_of(answer), HasSubstr(c.detail)) << c.what;
    }
}

TEST_F(TranscribeStream, AStreamOverTheLongestUploadIsRefusedWith413) {
    serve();
    RawClient client(port());
    ASSERT_TRUE(client.send(head()));
    ASSERT_TRUE(client.send(chunk(header_line())));
    // Silence decodes fast; the samples just past the bound are what must be refused.
    const std::string quiet(64 * 1024, '\0');
    const std::size_t samples = (16 * 1024 * 1024 - 44) / 2 + 1;
    for (std::size_t sent = 0; sent < 2 * samples; sent += quiet.size())
        ASSERT_TRUE(client.send(
            chunk(std::string_view(quiet).substr(0, std::min(quiet.size(), 2 * samples - sent)))));
    ASSERT_TRUE(client.send("0\r\n\r\n"));
    const std::string answer = client.read_all(std::chrono::seconds(240));
    EXPECT_EQ(status_of(answer), 413) << answer;
}

// Every decoder is held by a stream that then breaks off: each is discarded unanswered, its decoder comes
// back, and the stream that waited for one (its bytes held back meanwhile) is answered in full.
TEST_F(TranscribeStream, StreamsThatBreakOffAreDiscardedAndGiveTheirRecogniserBack) {
    service::HttpBounds bounds = one_recogniser_worker();
    bounds.stream_buffer = 8 * 1024;  // smaller than the waiting stream's speech, so that it pauses
    serve(bounds);
    std::vector<std::unique_ptr<RawClient>> broken;
    for (int i = 0; i < 4; ++i) {  // the pool's decoders on this machine (half the cores, at most 4)
        broken.push_back(std::make_unique<RawClient>(port()));
        ASSERT_TRUE(broken.back()->send(head()));
        ASSERT_TRUE(broken.back()->send(chunk(header_line())));
        ASSERT_TRUE(broken.back()->send(chunk(speech.substr(0, 16000))));
    }
    // Each of the four holds a decoder or waits for one before the fifth comes: on a busy machine the
    // fifth could otherwise be taken in before the last of them, and never wait.
    ASSERT_TRUE(poll_until(
        [&] {
            const auto pool = transcriber_->pool();
            return pool.in_use + pool.waiting >= 4;
        },
        std::chrono::seconds(20)));
    RawClient waiting(port());
    ASSERT_TRUE(waiting.send(head()));
    ASSERT_TRUE(waiting.send(chunk(header_line())));
    std::thread sender([&] {
        send_samples(waiting, speech, 4000, std::chrono::milliseconds(0));
        waiting.send("0\r\n\r\n");
    });
    const bool all_held =
        poll_until([&] { return transcriber_->pool().waiting >= 1; }, std::chrono::seconds(20));
    broken.clear();  // closed without the last chunk
    sender.join();
    std::string seen;
    for (const auto& l : log_lines()) seen += l + "\n";
    ASSERT_TRUE(all_held) << "the fifth stream never waited: fewer streams held a decoder than thought\n"
                          << seen;
    const std::string answer = waiting.read_all(std::chrono::seconds(30));
    ASSERT_EQ(status_of(answer), 200) << answer;
    EXPECT_EQ(Json::parse(body_of(answer)).value("text", ""), "Go forward tien meters.");

    const auto lines = log_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("/transcribe/stream afgebroken: de verbinding viel weg") !=
                                       l.npos;
                            }),
              4);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("POST /transcribe/stream ", 0) == 0; }),
              1)
        << "only the whole stream is answered and logged";
    EXPECT_EQ(transcriber_->pool().waiting, 0u);
}

// An upload whose token passed has a deadline for its body too: one that trickles in is cut off.
TEST_F(TranscribeStream, AnUploadTricklingInPastItsDeadlineIsCutOff) {
    service::HttpBounds bounds = one_recogniser_worker();
    bounds.stream_deadline = std::chrono::milliseconds(1500);
    serve(bounds);
    RawClient slow(port());
    ASSERT_TRUE(slow.send("POST /transcribe HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                          "\r\nAuthorization: Bearer " + token +
                          "\r\nContent-Type: multipart/form-data; boundary=x\r\nContent-Length: 100000\r\n"
                          "Connection: close\r\n\r\n--x\r\n"));
    const auto sent = std::chrono::steady_clock::now();
    bool cut = false;
    // One byte every 200 ms: the idle time-out, which restarts with every byte, never fires.
    for (int i = 0; i < 40 && !cut; ++i) {
        cut = !slow.send("a");
        if (!cut) cut = slow.closed_by_peer(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(cut) << "the body trickled in for 8 s past a deadline of 1.5 s";
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
}

// A stream still sending when its deadline passes is cut off unanswered and discarded; the next is served.
TEST_F(TranscribeStream, AStreamPastItsDeadlineIsCutOffAndDiscarded) {
    service::HttpBounds bounds = one_recogniser_worker();
    bounds.stream_deadline = std::chrono::milliseconds(1500);
    serve(bounds);
    RawClient late(port());
    ASSERT_TRUE(late.send(head()));
    ASSERT_TRUE(late.send(chunk(header_line())));
    bool cut = false;
    for (std::size_t at = 0; at < speech.size() && !cut; at += 3200) {
        cut = !late.send(chunk(std::string_view(speech).substr(at, 3200)));
        if (!cut) cut = late.closed_by_peer(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(cut) << "the stream ran its whole 2.8 s past a deadline of 1.5 s";
    EXPECT_EQ(late.read_all(std::chrono::seconds(1)), "") << "nothing is answered";

    RawClient next(port());
    ASSERT_TRUE(next.send(head()));
    ASSERT_TRUE(next.send(chunk(header_line())));
    ASSERT_TRUE(next.send(chunk(speech)));
    ASSERT_TRUE(next.send("0\r\n\r\n"));
    const std::string answer = next.read_all();
    ASSERT_EQ(status_of(answer), 200) << answer;
    EXPECT_EQ(Json::parse(body_of(answer)).value("text", ""), "Go forward tien meters.");
    const auto lines = log_lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("verbroken: na 1500 ms nog niet klaar") != l.npos;
    }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("/transcribe/stream afgebroken: de verbinding viel weg") != l.npos;
    }));
}

// With one recogniser worker, a stream that sends a chunk a second would block every upload if it held it.
TEST_F(TranscribeStream, ASlowStreamHoldsNoWorkerBetweenItsChunks) {
    serve();
    RawClient slow(port());
    ASSERT_TRUE(slow.send(head()));
    ASSERT_TRUE(slow.send(chunk(header_line())));
    std::atomic<bool> slow_ended{false};
    std::thread sender([&] {
        send_samples(slow, speech, speech.size() / 5 + 1, std::chrono::seconds(1));
        slow_ended = true;
        slow.send("0\r\n\r\n");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto uploaded = upload(speech);
    const bool before_the_slow_end = !slow_ended;
    sender.join();
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->status, 200);
    EXPECT_TRUE(before_the_slow_end) << "the upload waited for the slow stream to end";
    const std::string answer = slow.read_all();
    ASSERT_EQ(status_of(answer), 200) << answer;
    EXPECT_EQ(Json::parse(body_of(answer)), Json::parse(uploaded->body));
}

}  // namespace
}  // namespace mirla::test
