#pragma once
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>

#include "service/http/mhd_exchange.h"
#include "service/http/router.h"
#include "service/http/stream_intake.h"

namespace mirla::service {

// One request from its first line to its answer. Shared between the event loop and the worker that runs its
// handler; the worker only touches it while the connection is suspended.
struct PendingRequest {
    PendingRequest() = default;
    PendingRequest(const PendingRequest&) = delete;  // form_target points into req
    PendingRequest& operator=(const PendingRequest&) = delete;
    enum class Step {
        head,          // the head has arrived; nothing is checked yet
        head_passed,   // the route's head check let it in
        body,          // taking in the body
        handling,      // the handler runs on a worker
        answer_ready,  // `res` is the answer to send
        answered,
        abandoned,  // left behind by a stop: close without answering
    };
    Step step = Step::head;
    httplib::Request req;
    httplib::Response res;
    const Route* route = nullptr;
    std::size_t body_bound = 0, body_bytes = 0;
    MHD_PostProcessor* form = nullptr;  // when the body is a form or a multipart upload
    FormTarget form_target{&req};
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::string engine;                    // the recogniser that answered, for the log line
    std::shared_ptr<StreamIntake> intake;  // for a streamed body, once the route has opened its stream
};

}  // namespace mirla::service
