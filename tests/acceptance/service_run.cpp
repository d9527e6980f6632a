#include "acceptance/service_run.h"

#include <httplib.h>

#include <stdexcept>

#include "acceptance/client_run.h"
#include "support/loopback_fixtures.h"

namespace mirla::accept {

using namespace std::chrono_literals;

ServiceRun::ServiceRun(DesktopSession& desktop) : desktop_(desktop) {
    for (int attempt = 0; attempt < 3; ++attempt)
        if (start_on(test::free_loopback_port())) return;
    throw std::runtime_error("mirla-service did not answer on a loopback port (see " +
                             (desktop_.artefacts() / "service.log").string() + ")");
}

ServiceRun::~ServiceRun() {
    // Stopped first, so that a leak report at its exit is in the log.
    if (process_) process_->stop();
    expect_no_sanitizer_report(desktop_.artefacts() / "service.log", "mirla-service");
}

bool ServiceRun::start_on(int port) {
    if (port == 0) return false;
    if (process_) process_->stop();
    const auto data_home = desktop_.home() / "service-data";
    std::filesystem::create_directories(data_home);
    process_ = &desktop_.start(
        {built_tools().service, "--listen", "127.0.0.1:" + std::to_string(port), "--engine", "pocketsphinx"},
        "service.log", {"XDG_DATA_HOME=" + data_home.string()});
    port_ = port;
    httplib::Client probe("127.0.0.1", port);
    probe.set_connection_timeout(1, 0);
    probe.set_read_timeout(2, 0);
    // The placeholder page of the web app: a page every running service serves without an account.
    return poll_for(
               [&] {
                   if (!process_->running()) return true;
                   const auto answer = probe.Get("/app");
                   return answer && answer->status == 200;
               },
               15s) &&
           process_->running();
}

std::string ServiceRun::log() const { return read_text_file(desktop_.artefacts() / "service.log"); }

ServiceRun::Answer ServiceRun::post_json(const std::string& path, const std::string& access_token,
                                         const nlohmann::json& body) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    const auto answer = client.Post(path, httplib::Headers{{"Authorization", "Bearer " + access_token}},
                                    body.dump(), "application/json");
    if (!answer) return {};
    return {answer->status, answer->body};
}

ServiceRun::Answer ServiceRun::get(const std::string& path) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    const auto answer = client.Get(path);
    if (!answer) return {};
    return {answer->status, answer->body};
}

}  // namespace mirla::accept
