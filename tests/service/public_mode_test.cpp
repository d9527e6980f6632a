// The real mirla-service reached from elsewhere: its own HTTPS with a certificate pair made for the run and
// swapped on SIGHUP, the refusal to serve a public address in clear text or a database of a newer schema, and
// the Whisper upstream's deadline and clear-text warning. Everything over loopback in the test's own network
// namespace.
#include <gmock/gmock.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/loopback_fixtures.h"
#include "support/signin_raw_client.h"
#include "support/temp_home.h"

namespace mirla::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Every service in these tests is told to listen on PORT, so two of them cannot run at the same
// time in one network namespace.
constexpr std::uint16_t PORT = 18760, UPSTREAM_PORT = 18761;
constexpr const char* KEY = "vaste-sleutel-van-de-tls-test";

// What a shell command printed on its standard output (its error output joined in).
std::string output_of(const std::string& command) {
    std::string out;
    // The command's exit status is dropped, so callers judge by the text alone. If the pipe cannot
    // be opened, the result is empty.
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string program() {
    const char* path = std::getenv("MIRLA_SERVICE_PROGRAM");
    // The fallback keeps a null pointer out of std::string and carries the variable's name in the
    // path.
    return path ? path : "MIRLA_SERVICE_PROGRAM-ontbreekt";
}

// True once the service answers a plain GET /ingelogd from `source` with 200.
bool answers_plainly(const std::string& source = {}) {
    // Asking for position 0 makes rfind a test of the prefix: an empty answer, another status or
    // bytes that are not HTTP all count as no. That makes it fit for polling while the service is
    // still starting.
    return raw_exchange(PORT, "GET /ingelogd HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                        source)
               .rfind("HTTP/1.1 200", 0) == 0;
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A self-signed pair for 127.0.0.1 with `name` as its subject, written to name.crt and name.key.
void make_pair(const std::filesystem::path& folder, const std::string& name) {
    const std::string base = (folder / name).string();
    // The address has to be in subjectAltName, because curl checks an IP address against that and
    // not against the CN, which here only tells the pairs apart. With -nodes the key is written
    // unencrypted, so no passphrase is asked for. Being self-signed, the certificate doubles as
    // the CA file that over_https() trusts.
    output_of("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=" +
              name + " -addext subjectAltName=IP:127.0.0.1 -keyout " + base + ".key -out " + base + ".crt");
}

// The status of GET /ingelogd over HTTPS trusting only `ca`, and the subject the service showed; 0 when the
// handshake or the check of the certificate failed.
struct Reached {
    int status = 0;
    std::string subject;
};
Reached over_https(const std::filesystem::path& ca) {
    // curl writes the -v details to its error output and the -w line to its standard output.
    // output_of() joins the two, so the status and the subject can both be looked up in one text.
    const std::string out =
        output_of("curl -sv --max-time 5 -o /dev/null -w 'status=%{http_code}\\n' --cacert " + ca.string() +
                  " https://127.0.0.1:" + std::to_string(PORT) + "/ingelogd");
    Reached r;
    // When no HTTP answer came, curl writes "status=000", which stoi turns into 0. If the marker
    // is missing altogether, the default 0 stays.
    if (const auto at = out.find("status="); at != std::string::npos)
        r.status = std::stoi(out.substr(at + 7));
    if (const auto at = out.find("subject: "); at != std::string::npos)
        r.subject = out.substr(at + 9, out.find('\n', at) - at - 9);
    return r;
}

// Runs the service on a pair of files with fixed names. SetUp makes two pairs and copies the first
// to those names; a test swaps pairs by overwriting the files and sending SIGHUP, then follows the
// outcome in the log and through over_https().
class ServiceOverTls : public ::testing::Test {
  protected:
    void SetUp() override {
        make_pair(home.path(), "eerste");
        make_pair(home.path(), "tweede");
        std::filesystem::copy_file(home.path() / "eerste.crt", cert_);
        std::filesystem::copy_file(home.path() / "eerste.key", key_);
        service = std::make_unique<ChildProcess>(
            program(), ChildProcess::Options{{"MIRLA_API_KEY=" + std::string(KEY)},
                                             false,
                                             log_file_.string(),
                                             {"--listen", "127.0.0.1:" + std::to_string(PORT), "--database",
                                              (home.path() / "m.sqlite3").string(), "--tls-cert",
                                              cert_.string(), "--tls-key", key_.string()}});
        // Trusting only the first certificate means that this wait ends once that very pair is
        // being served, not merely when the port is open.
        ASSERT_TRUE(poll_until([&] { return over_https(home.path() / "eerste.crt").status == 200; }, 10s))
            << log();
    }
    std::string log() const { return file_text(log_file_); }
    // Puts `cert` and `key` where the service reads its pair, and asks it to read them.
    void reload_with(const std::filesystem::path& cert, const std::filesystem::path& key) {
        // The files are already there from SetUp, and copy_file reports an error for an existing
        // target unless told to overwrite. Both copies come before the signal, so the reload it
        // asks for finds the new certificate and the new key together.
        std::filesystem::copy_file(cert, cert_, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(key, key_, std::filesystem::copy_options::overwrite_existing);
        // kill() returns without waiting for the reload, so callers poll the log for its outcome
        // before they connect.
        kill(service->pid(), SIGHUP);
    }
    // Counts instead of merely searching, because the log keeps growing during a test and the same
    // line comes back after a second reload.
    std::size_t count_in_log(const std::string& line) const {
        const std::string text = log();
        std::size_t n = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }

    // Must stay the first member: the paths below are built from it, and members are destroyed in
    // reverse order, so the folder is still there while the service object is torn down.
    TempHome home;
    std::unique_ptr<ChildProcess> service;
    const std::filesystem::path cert_ = home.path() / "dienst.crt", key_ = home.path() / "dienst.key",
                                log_file_ = home.path() / "service.log";
};

TEST_F(ServiceOverTls, AnswersOverHttpsAndNotInClearText) {
    const Reached r = over_https(home.path() / "eerste.crt");
    EXPECT_EQ(r.status, 200);
    EXPECT_THAT(r.subject, HasSubstr("CN=eerste"));
    const std::string plain = raw_exchange(PORT, "GET /ingelogd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_THAT(plain, Not(HasSubstr("200 OK")));
    // Stricter than the check before it: an error such as a 400 in clear text would fail here too,
    // since no HTTP status line at all may come back.
    EXPECT_EQ(plain.rfind("HTTP/1.1 ", 0), std::string::npos) << plain;
    EXPECT_THAT(log(), HasSubstr("luistert op https://127.0.0.1:"));
}

TEST_F(ServiceOverTls, SighupSwapsThePairAndABrokenPairKeepsTheOld) {
    reload_with(home.path() / "tweede.crt", home.path() / "tweede.key");
    // Waiting for the log line keeps the connections below from racing the reload and meeting the
    // old pair.
    ASSERT_TRUE(poll_until([&] { return count_in_log("[OK] TLS-certificaat opnieuw ingelezen") == 1; }, 5s))
        << log();
    const Reached swapped = over_https(home.path() / "tweede.crt");
    EXPECT_EQ(swapped.status, 200);
    EXPECT_THAT(swapped.subject, HasSubstr("CN=tweede"));
    // The other half of the swap: a client that trusts only the first certificate must now fail
    // its handshake, which over_https() reports as 0.
    EXPECT_EQ(over_https(home.path() / "eerste.crt").status, 0) << "the old certificate is still served";

    // The PEM marker lines are present but hold no certificate. The temporary stream closes at the
    // end of the statement, so the file is complete before it is copied.
    std::ofstream(home.path() / "kapot.crt")
        << "-----BEGIN CERTIFICATE-----\nkapot\n-----END CERTIFICATE-----\n";
    struct Case {
        const char* what;
        std::filesystem::path cert, key;
        const char* reason;
    };
    // The first case fails on the certificate file itself. In the second both files are sound on
    // their own and only the combination is wrong, so it takes a comparison of key and certificate
    // to notice.
    const std::vector<Case> broken = {
        {"no certificate in the file", home.path() / "kapot.crt", home.path() / "tweede.key",
         "is geen PEM-certificaat"},
        {"a key of another certificate", home.path() / "tweede.crt", home.path() / "eerste.key",
         "hoort niet bij het certificaat"},
    };
    for (std::size_t i = 0; i < broken.size(); ++i) {
        reload_with(broken[i].cert, broken[i].key);
        EXPECT_TRUE(poll_until(
            [&] {
                // The log is never cleared, so the count rises with each case: 1 after the first
                // broken pair, 2 after the second. Waiting for the mere presence of the line would
                // let the second case pass on the first one's message.
                return count_in_log("[!] TLS-certificaat niet opnieuw ingelezen, het oude blijft") == i + 1;
            },
            5s))
            << broken[i].what << "\n"
            << log();
        EXPECT_THAT(log(), HasSubstr(broken[i].reason)) << broken[i].what;
        // The second pair was the last good one, so that is what must still be served, not the
        // pair the service started with.
        const Reached kept = over_https(home.path() / "tweede.crt");
        EXPECT_EQ(kept.status, 200) << broken[i].what;
        EXPECT_THAT(kept.subject, HasSubstr("CN=tweede")) << broken[i].what;
    }
    EXPECT_TRUE(service->running());
}

// The service's start, for the cases where it ends at once: its exit status and log.
struct Start {
    // An empty status compares unequal to any number, so a test that expects an exit code fails
    // when there is none.
    std::optional<int> status;
    std::string log;
};
Start start_with(const TempHome& home, std::vector<std::string> args) {
    const auto log_file = home.path() / "start.log";
    // The database has a fixed name in the caller's folder, so a test can put a prepared m.sqlite3
    // there before the start.
    args.insert(args.end(), {"--database", (home.path() / "m.sqlite3").string()});
    ChildProcess service(program(), ChildProcess::Options{{}, false, log_file.string(), args});
    Start s;
    s.status = service.wait_exit(5s);
    // Read only after the wait for the exit, so that the closing lines are in it.
    s.log = file_text(log_file);
    return s;
}

TEST(PublicService, RefusesClearTextAndSaysWhatToAdd) {
    TempHome home;
    const Start s = start_with(home, {"--listen", "0.0.0.0:" + std::to_string(PORT), "--public"});
    EXPECT_EQ(s.status, 2) << s.log;
    EXPECT_THAT(s.log,
                HasSubstr("[!] weigert onversleuteld te luisteren op 0.0.0.0: geef --tls-cert BESTAND en "
                          "--tls-key BESTAND, of --behind-proxy ADRES voor een proxy die HTTPS afhandelt."));
}

// An older instance on a database that a newer one has migrated: one line says why, and it serves nothing.
TEST(PublicService, ADatabaseOfANewerSchemaStopsTheStartWithOneLine) {
    TempHome home;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((home.path() / "m.sqlite3").c_str(), &db), SQLITE_OK);
    // Plants a schema version far above any real one in the very file that start_with() passes to
    // the service. The connection is closed before the start, so it holds no lock on the database.
    sqlite3_exec(db,
                 "CREATE TABLE schema_version (version INTEGER NOT NULL); "
                 "INSERT INTO schema_version (version) VALUES (999);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const Start s = start_with(home, {"--listen", "127.0.0.1:" + std::to_string(PORT)});
    EXPECT_EQ(s.status, 1) << s.log;
    std::vector<std::string> warnings;
    std::istringstream lines(s.log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("[!]") != std::string::npos) warnings.push_back(line);
    // Exactly one warning is allowed: a second "[!]" line would fail the test even if the first
    // one gave the right reason.
    ASSERT_EQ(warnings.size(), 1u) << s.log;
    EXPECT_THAT(warnings[0],
                HasSubstr("database niet bruikbaar: SQLite: de database heeft schemaversie 999"));
    EXPECT_THAT(s.log, Not(HasSubstr("luistert op")));
}

TEST(PublicService, StartsPubliclyBehindAProxy) {
    TempHome home;
    const auto log_file = home.path() / "start.log";
    // The same public address as in the refused start, now with a proxy named. start_with() does
    // not fit here, because it waits for an exit and this service has to keep running.
    ChildProcess service(
        program(),
        ChildProcess::Options{{},
                              false,
                              log_file.string(),
                              {"--listen", "0.0.0.0:" + std::to_string(PORT), "--public", "--behind-proxy",
                               "127.0.0.2", "--database", (home.path() / "m.sqlite3").string()}});
    EXPECT_TRUE(poll_until([] { return answers_plainly(); }, 10s)) << file_text(log_file);
}

TEST(PublicService, WarnsWhenTheWhisperKeyWouldCrossTheNetworkInClearText) {
    struct Case {
        std::string url;
        bool warned;
    };
    // The warned cases include a scheme in capitals and a URL with user information before the
    // host. The quiet ones are HTTPS and three spellings of the local machine: an IPv4 address, a
    // name and a bracketed IPv6 address.
    const std::vector<Case> cases = {
        {"http://whisper.example:9000/v1", true}, {"HTTP://user:pw@10.1.2.3/", true},
        {"https://whisper.example/v1", false},    {"http://127.0.0.1:9000", false},
        {"http://localhost:9000/v1", false},      {"http://[::1]:9000/v1", false},
    };
    for (const auto& c : cases) {
        TempHome home;
        // A listening address that is taken makes the service end right after its checks.
        const int blocker = listen_on_loopback(PORT);
        // Without the blocker the service would find its port free and keep running instead of
        // ending, so the case stops here.
        ASSERT_GE(blocker, 0);
        const Start s = start_with(home, {"--listen", "127.0.0.1:" + std::to_string(PORT), "--whisper-url",
                                          c.url, "--whisper-key", "geheime-upstream-sleutel"});
        // Released in each round, because the next one binds the same port again.
        close(blocker);
        // Compares two truth values, so a missing warning and a needless one both fail.
        EXPECT_EQ(s.log.find("gaat onversleuteld naar") != std::string::npos, c.warned) << c.url << "\n"
                                                                                        << s.log;
        EXPECT_THAT(s.log, Not(HasSubstr("geheime-upstream-sleutel")));
    }
}

// Behind a proxy at 127.0.0.2: its forwarding headers count, those of any other peer (127.0.0.3) do not.
class ServiceBehindProxy : public ::testing::Test {
  protected:
    static constexpr const char* PROXY = "127.0.0.2";
    static constexpr const char* STRANGER = "127.0.0.3";
    void SetUp() override {
        service = std::make_unique<ChildProcess>(
            program(),
            ChildProcess::Options{{},
                                  false,
                                  log_file_.string(),
                                  {"--listen", "127.0.0.1:" + std::to_string(PORT), "--behind-proxy", PROXY,
                                   "--database", (home.path() / "m.sqlite3").string()}});
        ASSERT_TRUE(poll_until([] { return answers_plainly(PROXY); }, 10s)) << file_text(log_file_);
    }
    // GET /login from `source` with `forwarding` header lines.
    std::string login_page(const std::string& source, const std::string& forwarding) const {
        // The forwarding text is pasted between two header lines, so each line in it must end in
        // "\r\n"; an empty string adds nothing.
        return raw_exchange(PORT,
                            "GET /login?redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb HTTP/1.1\r\nHost: " +
                                host_ + "\r\n" + forwarding + "Connection: close\r\n\r\n",
                            source);
    }
    // The status of a sign-in form post from `source` with `forwarding` header lines.
    int post_login(const std::string& source, const std::string& forwarding,
                   const std::string& fields) const {
        // Uses the token and the cookie that take_form() stored, so that must have run first. The
        // callers pass their fields already percent-encoded, and Content-Length is taken from the
        // finished body.
        const std::string body =
            "redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb&csrf=" + csrf_ + "&" + fields;
        const std::string answer =
            raw_exchange(PORT,
                         "POST /login HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://" + host_ +
                             "\r\nCookie: " + cookie_ + "\r\n" + forwarding +
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                         source);
        // The status line's prefix is nine characters long, so "HTTP/1.1 303 ..." gives 303.
        // Anything that is not an HTTP answer gives 0, which no test expects.
        return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
    }
    void take_form() {
        // Cookie and token are taken from one and the same page, and every later post reuses the
        // two together.
        const std::string page = login_page(PROXY, "");
        const auto cookie = page.find("Set-Cookie: ");
        ASSERT_NE(cookie, std::string::npos) << page;
        // Takes what lies between the header's name and the first ';': "Set-Cookie: s=abc; Path=/"
        // gives "s=abc".
        cookie_ = page.substr(cookie + 12, page.find(';', cookie) - cookie - 12);
        const std::string field = "name=\"csrf\" value=\"";
        const auto at = page.find(field);
        ASSERT_NE(at, std::string::npos) << page;
        csrf_ = page.substr(at + field.size(), page.find('"', at + field.size()) - at - field.size());
    }

    TempHome home;
    std::unique_ptr<ChildProcess> service;
    const std::filesystem::path log_file_ = home.path() / "service.log";
    const std::string host_ = "127.0.0.1:" + std::to_string(PORT);
    std::string cookie_, csrf_;
};

TEST_F(ServiceBehindProxy, TheProtoOfTheProxyAloneMakesCookiesSecure) {
    struct Case {
        const char* source;
        std::string forwarding;
        bool secure;
    };
    // Only the first case may yield a secure cookie. The others change one thing each: the
    // protocol, the presence of the header, or the peer that sends it.
    const std::vector<Case> cases = {
        {PROXY, "X-Forwarded-Proto: https\r\n", true},
        {PROXY, "X-Forwarded-Proto: http\r\n", false},
        {PROXY, "", false},
        {STRANGER, "X-Forwarded-Proto: https\r\n", false},
    };
    for (const auto& c : cases) {
        const std::string page = login_page(c.source, c.forwarding);
        const auto cookie = page.find("Set-Cookie: ");
        ASSERT_NE(cookie, std::string::npos) << c.source << " " << c.forwarding << page;
        // Cut down to the one header line, so that the same text elsewhere in the answer cannot
        // count.
        const std::string line = page.substr(cookie, page.find("\r\n", cookie) - cookie);
        EXPECT_EQ(line.find("; Secure") != std::string::npos, c.secure)
            << c.source << " " << c.forwarding << line;
    }
}

TEST_F(ServiceBehindProxy, ThrottlingCountsTheForwardedClientOnlyFromTheProxy) {
    take_form();
    // The 303 shows that the stored cookie and token are accepted, so a 401 further on is about
    // the account or its password and not about the form.
    ASSERT_EQ(
        post_login(PROXY, "", "email=ik%40example.org&password=goedwachtwoord&password2=goedwachtwoord"), 303)
        << file_text(log_file_);
    // Another unknown account each time: only the address can be what is slowed down.
    int guesses = 0;
    auto wrong_guess = [&](const std::string& source, const std::string& forwarding) {
        return post_login(source, forwarding,
                          "email=onbekend" + std::to_string(++guesses) + "%40example.org&password=fout");
    };
    const std::string guesser = "X-Forwarded-For: 10.9.9.9\r\n";
    int status = 0;
    // The part before the proxy's own entry is the client's say, and a forged one.
    for (int i = 0; i < 12 && status != 429; ++i)
        status = wrong_guess(PROXY, "X-Forwarded-For: 10.8.8.8, 10.9.9.9\r\n");
    ASSERT_EQ(status, 429) << "the forwarded client is never slowed down";
    // This address stood first in every forged header above. Had the service counted that entry
    // instead of the last one, this guess would get 429.
    EXPECT_EQ(wrong_guess(PROXY, "X-Forwarded-For: 10.8.8.8\r\n"), 401)
        << "the proxy's other clients pay too";
    // Sends the slowed-down address in its header, but from a peer that is not the proxy, so the
    // header must be ignored and the guess judged by the peer's own address.
    EXPECT_EQ(wrong_guess(STRANGER, guesser), 401) << "a direct peer passed for the guessing client";
    EXPECT_EQ(wrong_guess(PROXY, guesser), 429) << "the wait ended before the checks above meant anything";
}

// A Whisper-compatible upstream whose answer's body comes one byte a second, for as long as it is let.
class TricklingUpstream {
  public:
    TricklingUpstream() {
        // The socket listens before the thread starts and before the constructor returns, so a
        // service started afterwards can connect at once.
        fd_ = listen_on_loopback(UPSTREAM_PORT);
        listening_ = fd_ >= 0;
        serving_ = std::thread([this] {
            // Takes a single connection. Until one comes the thread blocks here, and the
            // shutdown() in the destructor is what wakes it.
            const int peer = accept(fd_, nullptr, nullptr);
            if (peer < 0) return;
            // The head at once and the body by the byte: data keeps moving, so only a bound on the whole
            // call ends it.
            const std::string body = "{\"text\": \"veel te langzaam, een byte per seconde\"}";
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n";
            send(peer, head.data(), head.size(), MSG_NOSIGNAL);
            for (std::size_t i = 0; i < body.size() && !done_; ++i) {
                // The send fails once the service has closed its end, which stops the count.
                // MSG_NOSIGNAL turns that into an error return; otherwise SIGPIPE would end the
                // whole test program.
                if (send(peer, &body[i], 1, MSG_NOSIGNAL) != 1) break;
                ++sent_;
                // The second is slept in ten steps of 100 ms, so the destructor waits about one
                // step and not a full second.
                for (int w = 0; w < 10 && !done_; ++w) std::this_thread::sleep_for(100ms);
            }
            close(peer);
        });
    }
    ~TricklingUpstream() {
        // The order matters: the flag ends the sending loop, the shutdown ends a blocked accept,
        // and only after the join is the descriptor closed, so the thread cannot use a number that
        // has been handed out again.
        done_ = true;
        shutdown(fd_, SHUT_RDWR);
        serving_.join();
        close(fd_);
    }
    bool listening() const { return listening_; }
    int sent() const { return sent_; }

  private:
    int fd_ = -1;
    bool listening_ = false;
    std::atomic<bool> done_{false};
    // Atomic because the test reads it while the thread may still be sending.
    std::atomic<int> sent_{0};
    std::thread serving_;
};

TEST(PublicService, AWhisperUpstreamThatTricklesIsCutOffAtItsDeadline) {
    TricklingUpstream upstream;
    ASSERT_TRUE(upstream.listening());
    TempHome home;
    const auto log_file = home.path() / "service.log";
    ChildProcess service(
        program(), ChildProcess::Options{
                       {"MIRLA_API_KEY=" + std::string(KEY)},
                       false,
                       log_file.string(),
                       {"--listen", "127.0.0.1:" + std::to_string(PORT), "--database",
                        (home.path() / "m.sqlite3").string(), "--whisper-url",
                        "http://127.0.0.1:" + std::to_string(UPSTREAM_PORT), "--whisper-timeout", "2"}});
    ASSERT_TRUE(poll_until([] { return answers_plainly(); }, 10s)) << file_text(log_file);
    const std::string wav = home.path() / "stil.wav";
    std::ofstream(wav, std::ios::binary) << silent_wav(16000);
    const auto started = std::chrono::steady_clock::now();
    // curl's own limit of 20 s lies well above the service's 2 s, so the service's answer is what
    // ends the call.
    const std::string out =
        output_of("curl -s --max-time 20 -w '\\nstatus=%{http_code}' -H 'Authorization: Bearer " +
                  std::string(KEY) + "' -F engine=whisper -F language=nl -F 'file=@" + wav +
                  ";type=audio/wav' http://127.0.0.1:" + std::to_string(PORT) + "/transcribe");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_THAT(out, HasSubstr("status=504")) << out;
    EXPECT_THAT(out, HasSubstr("antwoordde niet binnen 2 s")) << out;
    // Byte by byte, the answer would take 50 s; a time-out per wait for data never fires.
    EXPECT_LT(took, 8s);
    // At one byte a second about two or three are out when the 2 s are over. A count below 8 shows
    // that the upstream was cut off early, with room for a slow machine.
    EXPECT_LT(upstream.sent(), 8);
}

}  // namespace
}  // namespace mirla::test
