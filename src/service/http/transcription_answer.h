#pragma once
#include <httplib.h>

#include <string>

#include "service/http/route_context.h"
#include "service/transcription/transcriber.h"

namespace mirla::service {

// What the upload and the stream share: who may dictate, how long a text field may be, and the answer.

// True when `offered` is the legacy direct mode's static key.
bool is_static_key(const std::string& offered, const std::string& key);
// A text field as the recogniser gets it; the client's own are short, so anything longer is cut off.
std::string text_field(std::string value);
// The outcome as JSON: {"raw_text","text"[,"engine"]} or {"detail"}; notes the engine for the log line.
void answer_transcription(const TranscriptionOutcome& outcome, const std::string& requested_engine,
                          httplib::Response& res);

}  // namespace mirla::service
