/*
 * Settles who holds the static key, how long a text field may be and how a transcription outcome
 * becomes an HTTP answer.
 */
#include "service/http/transcription_answer.h"

#include <sodium.h>

#include "service/http/http_helpers.h"

namespace mirla::service {

bool is_static_key(const std::string& offered, const std::string& key) {
    // An empty configured key matches nobody. The sizes must be equal first, because sodium_memcmp
    // reads key.size() bytes from both buffers.
    return !key.empty() && offered.size() == key.size() &&
           sodium_memcmp(offered.data(), key.data(), key.size()) == 0;
}

std::string text_field(std::string value) {
    // The bound counts bytes, not characters.
    if (value.size() > 256) value.resize(256);
    return value;
}

void answer_transcription(const TranscriptionOutcome& outcome, const std::string& requested_engine,
                          httplib::Response& res) {
    // Noted before the status is looked at, so failures are noted too.
    note_engine(outcome.engine.empty() ? requested_engine : outcome.engine);
    if (outcome.status == 200) {
        Json answer{{"raw_text", outcome.raw_text}, {"text", outcome.text}};
        // Lets the client log which recogniser did the work when it is not the one it asked for.
        if (!outcome.engine.empty()) answer["engine"] = outcome.engine;
        return answer_json(res, 200, answer);
    }
    answer_detail(res, outcome.status, outcome.detail.empty() ? "Transcriptie mislukt." : outcome.detail);
}

}  // namespace mirla::service
