#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "acceptance/desktop_session.h"

namespace mirla::accept {

// The real mirla-service on a free loopback port of the scenario's network, with its database in a
// data folder of the scenario's home and the built-in recogniser as its default. Its log is kept as
// artefacts()/service.log.
class ServiceRun {
  public:
    // Throws, naming what did not come, when the service does not answer.
    explicit ServiceRun(DesktopSession& desktop);
    ~ServiceRun();
    ServiceRun(const ServiceRun&) = delete;
    ServiceRun& operator=(const ServiceRun&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string log() const;

    // A JSON body posted as a client of the API posts it, with `access_token` as its bearer token.
    struct Answer {
        int status = 0;  // 0: no answer at all
        std::string body;
    };
    Answer post_json(const std::string& path, const std::string& access_token,
                     const nlohmann::json& body) const;
    // A GET without credentials, as the operator's tools fetch /metrics.
    Answer get(const std::string& path) const;

  private:
    bool start_on(int port);

    DesktopSession& desktop_;
    int port_ = 0;
    Process* process_ = nullptr;
};

}  // namespace mirla::accept
