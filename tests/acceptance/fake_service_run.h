#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "acceptance/desktop_session.h"

namespace mirla::accept {

using Json = nlohmann::ordered_json;

// The fake transcription service as its own program on a loopback port, with the answers of one
// scenario; its request record is kept in the scenario's artefacts.
class FakeServiceRun {
  public:
    // `answers`: an object of endpoints and answers in the fake service's file form.
    FakeServiceRun(DesktopSession& desktop, const Json& answers);
    ~FakeServiceRun();
    FakeServiceRun(const FakeServiceRun&) = delete;
    FakeServiceRun& operator=(const FakeServiceRun&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    // Takes the service off the network, as an outage would; its record stays.
    void go_down();
    // Back on the same port, with the same answers and a record that goes on from where it was.
    void come_back();

    // Every request received so far, oldest first (the record of every run of the service).
    Json requests() const;
    // The requests to one endpoint, as "POST /transcribe".
    Json requests_to(const std::string& endpoint) const;

  private:
    void start(int port);

    DesktopSession& desktop_;
    std::filesystem::path answers_file_;
    int runs_ = 0;
    int port_ = 0;
    Process* process_ = nullptr;
};

// The text of a part of a recorded multipart request, or empty.
std::string part_text(const Json& request, const std::string& name);
// The largest sample magnitude in the WAV file part "audio.wav" of a recorded request; -1 without one.
int loudest_sample_sent(const Json& request);
// The value of a recorded request's header (case-insensitive name), or empty.
std::string header(const Json& request, const std::string& name);

}  // namespace mirla::accept
