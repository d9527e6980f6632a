// Requests per second and median / 99th-percentile latency of GET /me and GET /corrections with 8 clients
// at once, against the service's HTTP side on loopback with a real SQLite file.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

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
    std::printf("%-14s %d clients  %6zu ok  %8.0f req/s  median %.3f ms  p99 %.3f ms\n", path.c_str(),
                CLIENTS, all.size(), all.size() / seconds, all[all.size() / 2], all[all.size() * 99 / 100]);
}

}  // namespace

int main() {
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
        http.stop();
        serving.join();
    }
    std::filesystem::remove_all(folder);
}
