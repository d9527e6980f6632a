// Requests per second and median / 99th-percentile latency of GET /me and GET /corrections with 8 clients
// at once, against the service's HTTP side on loopback with a real SQLite file; then the same beside 1,000
// slow connections and 1 GiB of chunked upload attempts, with the peak memory of the process (service and
// every client).
#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "attack_load.h"
#include "service/accounts/accounts.h"
#include "service/http/http_service.h"
#include "service/storage/open_storage.h"
#include "service/transcription/transcriber_factory.h"
#include "service/words/word_list.h"

namespace {

using namespace mirla::service;
using Clock = std::chrono::steady_clock;

void measure(const std::string& base, const std::string& path, const std::string& token) {
    constexpr int CLIENTS = 8, PER_CLIENT = 2000;
    std::vector<std::vector<double>> latencies(CLIENTS);
    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < CLIENTS; ++c)
        clients.emplace_back([&, c] {
            httplib::Client client(base);
            // A server held up by the attackers shows as failed requests, not as a benchmark that never ends.
            client.set_read_timeout(5, 0);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            const httplib::Headers auth{{"Authorization", "Bearer " + token}};
            for (int i = 0; i < PER_CLIENT; ++i) {
                const auto t = Clock::now();
                const auto res = client.Get(path.c_str(), auth);
                if (!res || res->status != 200) return;
                latencies[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
            }
        });
    for (auto& t : clients) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    if (all.empty()) return (void)std::printf("%-14s no successful request\n", path.c_str());
    // A client stops at its first failure; fewer than 16000 ok means some did.
    std::printf("%-14s %d clients  %6zu ok  %8.0f req/s  median %.3f ms  p99 %.3f ms\n", path.c_str(),
                CLIENTS, all.size(), all.size() / seconds, all[all.size() / 2], all[all.size() * 99 / 100]);
}

std::size_t peak_rss_mib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    std::size_t kib = 0;
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %zu kB", &kib) == 1) break;
    if (status) std::fclose(status);
    return kib / 1024;
}

}  // namespace

int main() {
    // Room for the attackers' sockets and the service's ends of them in this one process.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    const auto folder =
        std::filesystem::temp_directory_path() / ("mirla-service-bench-" + std::to_string(getpid()));
    {
        auto storage = open_storage((folder / "m.sqlite3").string());
        Accounts accounts(*storage, system_clock(), system_random());
        const User user = *accounts.create_first_user("bench@example.nl", "een-goed-wachtwoord");
        for (int i = 0; i < 50; ++i)
            save_word_entry(*storage, user.id,
                            WordEntry{"Woord" + std::to_string(i), {"w" + std::to_string(i)}});
        const TokenPair pair =
            *accounts.exchange(accounts.issue_signin_code(user.id, "http://127.0.0.1:1/cb"));
        const auto transcriber = make_transcriber(TranscriberOptions{});
        HttpService http(RouteContext{*storage, accounts, *transcriber, [](const std::string&) {}, ""});
        if (!http.bind("127.0.0.1", 0)) return 1;
        std::thread serving([&] { http.run(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string base = "http://127.0.0.1:" + std::to_string(http.port());
        measure(base, "/me", pair.access_token);
        measure(base, "/corrections", pair.access_token);
        std::printf("peak RSS %zu MiB\n", peak_rss_mib());
        {
            AttackLoad attack(http.port(), 1000, std::size_t{1} << 30);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            std::printf("beside 1000 slow connections and 1 GiB of chunked uploads:\n");
            measure(base, "/me", pair.access_token);
            measure(base, "/corrections", pair.access_token);
            std::printf("uploaded %zu MiB, slow connections reopened after a cut %zu, peak RSS %zu MiB\n",
                        attack.uploaded() >> 20, attack.slow_reopened(), peak_rss_mib());
        }
        http.stop();
        serving.join();
    }
    std::filesystem::remove_all(folder);
}
