/*
 * Starts one mirla-service process for a scenario and sends it HTTP requests over loopback. The
 * constructor tries up to three ports through start_on, which launches the process and polls it
 * until it answers; post_json and get then use the port start_on stored. The destructor stops the
 * process and reads its log through the desktop session, so the session must outlive this object.
 */
#include "acceptance/service_run.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "acceptance/client_run.h"

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;

// A port nobody listens on at this moment; the service may still lose it to another program before it
// binds, which start_on notices.
int unused_loopback_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    // The port in the address stays 0, which lets the kernel pick a free one; getsockname then
    // reads back which it picked. A result of 0 means that no port was found.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    // The socket must be closed before the service starts, or the service could not bind the port
    // itself.
    close(fd);
    return port;
}

}  // namespace

ServiceRun::ServiceRun(DesktopSession& desktop) : desktop_(desktop) {
    // Each attempt asks for a new port, so a port lost to another program is not tried again on
    // purpose. An attempt that gets port 0 counts too.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (start_on(unused_loopback_port())) return;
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
    // The process of a failed attempt may still run without answering; it is stopped before its
    // pointer is replaced.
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
                   // True here only ends the polling early, since a process that has exited will
                   // not answer; the check of running() after the poll turns that case into a
                   // failure.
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
    // No response at all gives the default Answer, with status 0 and an empty body.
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
