/*
 * Runs the fake service as a program on the desktop and reads back the requests it received.
 * Answers go in through a JSON file; the port and the record of requests come back through files
 * numbered per run. go_down() and come_back() stop and restart it on the same port, so a client
 * keeps its base URL, and requests() joins the records of all runs. The free functions pick parts
 * and headers out of one recorded request.
 */
#include "acceptance/fake_service_run.h"

#include <strings.h>

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mirla::accept {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

FakeServiceRun::FakeServiceRun(DesktopSession& desktop, const Json& answers) : desktop_(desktop) {
    answers_file_ = desktop_.artefacts() / "service-answers.json";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // service starts.
    std::ofstream(answers_file_) << answers.dump(2);
    start(0);
}

FakeServiceRun::~FakeServiceRun() { go_down(); }

void FakeServiceRun::start(int port) {
    // A new number for each start keeps the records of earlier runs from being overwritten.
    ++runs_;
    const std::string run = std::to_string(runs_);
    const fs::path port_file = desktop_.artefacts() / ("service-port-" + run);
    // A port file left behind would end the wait below at once, with an old port.
    fs::remove(port_file);
    process_ = &desktop_.start(
        {built_tools().fake_service, "--port", std::to_string(port), "--answers", answers_file_.string(),
         "--record", (desktop_.artefacts() / ("service-record-" + run + ".json")).string(), "--port-file",
         port_file.string()},
        "service-" + run + ".log");
    // An early exit ends the wait too, so the process is checked again before the port is read.
    const bool listening =
        poll_for([&] { return !read_file(port_file).empty() || !process_->running(); }, 10s);
    if (!listening || !process_->running())
        throw std::runtime_error("the fake service did not listen (see " + desktop_.artefacts().string() +
                                 "/service-" + run + ".log)");
    port_ = std::stoi(read_file(port_file));
}

void FakeServiceRun::go_down() {
    if (process_) process_->stop();
    // The null pointer marks the service as down: a second go_down() does nothing, and come_back()
    // starts only then.
    process_ = nullptr;
}

void FakeServiceRun::come_back() {
    if (!process_) start(port_);
}

Json FakeServiceRun::requests() const {
    Json all = Json::array();
    for (int run = 1; run <= runs_; ++run) {
        // With exceptions off, a missing or half-written record parses to a discarded value, which
        // is no array and is skipped.
        const Json record =
            Json::parse(read_file(desktop_.artefacts() / ("service-record-" + std::to_string(run) + ".json")),
                        nullptr, false);
        if (record.is_array())
            for (const Json& request : record) all.push_back(request);
    }
    return all;
}

// Matches the whole path: "POST /transcribe" does not count "POST /transcribe/stream".
Json FakeServiceRun::requests_to(const std::string& endpoint) const {
    Json out = Json::array();
    for (const Json& request : requests())
        if (request.value("method", "") + " " + request.value("path", "") == endpoint) out.push_back(request);
    return out;
}

std::string part_text(const Json& request, const std::string& name) {
    for (const Json& part : request.value("parts", Json::array()))
        if (part.value("name", "") == name) return part.value("data", "");
    return "";
}

// Gives -1 when there is no audio.wav part or it is no RIFF file, which keeps that apart from 0,
// pure silence.
int loudest_sample_sent(const Json& request) {
    for (const Json& part : request.value("parts", Json::array())) {
        if (part.value("name", "") != "file" || part.value("filename", "") != "audio.wav") continue;
        const QByteArray wav =
            QByteArray::fromBase64(QByteArray::fromStdString(part.value("data_base64", "")));
        if (!wav.startsWith("RIFF")) return -1;
        int loudest = 0;
        // Samples are read as 16-bit little-endian after a 44-byte header: bytes 18 FC form FC18,
        // which is -1000 and counts as 1000. An odd last byte is left out.
        for (qsizetype at = 44; at + 1 < wav.size(); at += 2)
            loudest = std::max(
                loudest,
                std::abs(static_cast<int>(static_cast<std::int16_t>(
                    static_cast<std::uint8_t>(wav[at]) | (static_cast<std::uint8_t>(wav[at + 1]) << 8)))));
        return loudest;
    }
    return -1;
}

// Header names compare without regard to case, as in HTTP; the first match wins.
std::string header(const Json& request, const std::string& name) {
    for (const Json& pair : request.value("headers", Json::array()))
        if (pair.size() == 2 && strcasecmp(pair[0].get<std::string>().c_str(), name.c_str()) == 0)
            return pair[1].get<std::string>();
    return "";
}

}  // namespace mirla::accept
