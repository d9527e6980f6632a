#pragma once
#include <string>

namespace mirla {

// What the user is told about a transcription that did not come back as text, and whether sending the
// same recording again can help.
struct TranscriptionFailure {
    std::string message;
    bool resendable = true;
};

// "Server onbereikbaar. Probeer 'Laatste opname opnieuw versturen' in het menu. (" `reason` ")".
std::string unreachable_message(const std::string& reason);

// An error status (400 to 599, not 401) with the answer's body. The service's own Dutch "detail" is shown
// when the body has one; a refusal that the same recording would meet again (a 4xx but 408 and 429) is
// not offered for a resend.
TranscriptionFailure failure_of_status(long status, const std::string& body);

// The scheme, host and port of `server_url`, without credentials, path or query: what a notice or a log
// line may show of it. `server_url` itself when it is no address.
std::string service_address(const std::string& server_url);

// The Dutch reason, for the unreachable message, why no answer came from `server_url`: it names the
// service's address and, for a service on this computer, how to start it. The transport's own text
// belongs in the log.
std::string no_answer_reason(const std::string& server_url, bool timed_out);

}  // namespace mirla
