#include <sodium.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "service/accounts/accounts.h"
#include "service/http/http_service.h"
#include "service/public_checks.h"
#include "service/service_options.h"
#include "service/storage/open_storage.h"
#include "service/transcription/shared_recogniser_settings.h"
#include "service/transcription/transcriber_factory.h"

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A team names one file that every instance reads; a desktop's service keeps its own beside its database,
// made on first need. A file named on the command line is never made: instances that each made their own
// could not read one another's sealed keys.
mirla::service::KeyFile secret_key_file(const mirla::service::ServiceOptions& o,
                                        const std::string& database) {
    if (!o.secret_key_file.empty()) return {o.secret_key_file, false};
    if (database.rfind("postgres", 0) == 0) return {};
    return {(std::filesystem::path(database).parent_path() / "secret.key").string(), true};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mirla::service;
    const LogSink log = stderr_log();
    const auto parsed = parse_service_options(std::vector<std::string>(argv + 1, argv + argc),
                                              env("MIRLA_API_KEY"), env("MIRLA_WHISPER_KEY"));
    if (parsed.help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "mirla-service: %s\n%s", parsed.error.c_str(), usage_text().c_str());
        return 2;
    }
    const ServiceOptions& o = *parsed.options;
    if (const std::string refusal = start_refusal(o); !refusal.empty()) {
        log("[!] " + refusal);
        return 2;
    }
    if (const std::string warning = upstream_warning(o); !warning.empty()) log("[!] " + warning);
    std::unique_ptr<TlsCredentials> tls;
    if (!o.tls_cert.empty()) {
        tls = std::make_unique<TlsCredentials>(o.tls_cert, o.tls_key);
        if (const std::string failed = tls->reload(); !failed.empty()) {
            log("[!] HTTPS niet mogelijk: " + failed);
            return 2;
        }
    }
    // SIGINT and SIGTERM end the service and SIGHUP reloads the TLS pair, through a waiting thread, so both
    // run outside signal context; blocked before any thread starts, so that every thread inherits the block.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    if (sodium_init() < 0) {
        log("[!] libsodium kon niet starten");
        return 1;
    }

    std::unique_ptr<Storage> storage;
    const std::string database =
        o.database.empty() ? default_database_file(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"))
                           : o.database;
    try {
        storage = open_storage(database);
        storage->purge_expired(system_clock()());
    } catch (const std::exception& e) {
        log(std::string("[!] database niet bruikbaar: ") + e.what());
        return 1;
    }

    SharedRecogniserSettings recogniser_settings(
        *storage, RecogniserOverrides{o.default_engine, o.whisper_url, o.whisper_key, o.whisper_model},
        secret_key_file(o, database), log);
    TranscriberOptions transcription;
    transcription.shared_choice = [&recogniser_settings] { return recogniser_settings.current(); };
    transcription.upstream_timeout_s = o.whisper_timeout_s;
    const std::unique_ptr<Transcriber> transcriber = make_transcriber(transcription);
    transcriber->prove_models();

    Lifetimes lifetimes;
    lifetimes.access = o.access_token_s;
    Accounts accounts(*storage, system_clock(), system_random(), lifetimes);
    try {
        if (o.public_listen && !accounts.has_users())
            log("[OK] instelcode voor het eerste account: " + accounts.require_setup_code() +
                " (vul die in op de pagina die het account aanmaakt)");
    } catch (const std::exception& e) {
        log(std::string("[!] database niet bruikbaar: ") + e.what());
        return 1;
    }
    std::vector<std::string> host_names = o.host_names;
    // A browser that is given the listening address itself sends it as the host.
    const bool any_address = o.host == "0.0.0.0" || o.host == "::";
    if (!any_address) host_names.push_back(o.host);
    if (o.public_listen && o.host_names.empty())
        log("[!] geen --host-name gegeven: de dienst beantwoordt alleen verzoeken aan " +
            (any_address ? std::string("een loopback-naam") : o.host + " of een loopback-naam"));

    HttpBounds bounds;
    bounds.workers = o.workers;
    bounds.request_deadline = std::chrono::milliseconds(o.request_timeout_s * 1000);
    RouteContext context{*storage, accounts, *transcriber, log, o.api_key, host_names, tls != nullptr};
    context.behind_proxy = o.behind_proxy;
    context.recogniser_settings = &recogniser_settings;
    HttpService http(std::move(context), bounds, ServerTransport{tls.get(), o.behind_proxy});
    if (!http.bind(o.host, o.port)) {
        log("[!] kan niet luisteren op " + o.host + ":" + std::to_string(o.port) +
            " (adres in gebruik of ongeldig)");
        return 1;
    }

    std::thread waiter([&] {
        int sig = 0;
        while (sigwait(&signals, &sig) == 0 && sig == SIGHUP) {
            if (!tls) continue;
            const std::string failed = tls->reload();
            log(failed.empty() ? "[OK] TLS-certificaat opnieuw ingelezen"
                               : "[!] TLS-certificaat niet opnieuw ingelezen, het oude blijft: " + failed);
        }
        log("stopt (signaal " + std::to_string(sig) + ")");
        http.stop();
    });

    log(std::string("mirla-service luistert op ") + (tls ? "https://" : "http://") + o.host + ":" +
        std::to_string(http.port()) +
        " (database: " + (database.rfind("postgres", 0) == 0 ? std::string("PostgreSQL") : database) + ")");
    // Loaded beside the listening socket: GET /healthz answers "not ready" meanwhile instead of nothing.
    std::atomic<bool> loaded = false;
    std::thread loading([&] {
        transcriber->load();
        const RecogniserPool pool = transcriber->pool();
        log(pool.ready ? "[OK] herkenners geladen" : "[!] herkenners niet gereed: " + pool.detail);
        loaded = true;
    });
    const bool served = http.run();
    // A stop during the loading does not wait for it (the listening port would stay taken meanwhile); the
    // recognisers it is loading are not torn down under it.
    if (!loaded) std::_Exit(served ? 0 : 1);
    loading.join();
    if (waiter.joinable()) {
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
    }
    // A handler that is still running uses the storage and the recogniser: they are not torn down under it.
    if (http.left_work_behind()) std::_Exit(served ? 0 : 1);
    return served ? 0 : 1;
}
