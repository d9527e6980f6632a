#include "engine/stream_verdict.h"

#include "engine/transcription_answer.h"
#include "engine/transcription_failure.h"

namespace mirla {

StreamVerdict stream_verdict(const HttpResult& result) {
    if (!result.response) return StreamVerdict::fall_back;
    const long status = result.response->status;
    if (status == 401) return StreamVerdict::refused_credentials;
    if (status == 404 || status == 405) return StreamVerdict::unsupported;
    if (status >= 400 && status <= 599)
        return failure_of_status(status, result.response->body).resendable ? StreamVerdict::fall_back
                                                                           : StreamVerdict::take;
    // An answer /transcribe would not count as text says the stream went wrong, not the recording.
    return read_answer(*result.response).error.empty() ? StreamVerdict::take : StreamVerdict::fall_back;
}

}  // namespace mirla
