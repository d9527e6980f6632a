#pragma once
#include <optional>
#include <string>
#include <vector>

namespace mirla {

// The service's answer to GET /languages: what a dictation with one engine is recognised in.
struct ServedLanguages {
    bool every_language = false;         // every language, "auto" included
    std::vector<std::string> languages;  // otherwise these primary language subtags ("en")
};

// Asks the service at `base_url` which languages `engine` recognises; blocking, for a worker thread. None
// when it cannot tell: no answer, an error status (another service without the route answers 404) or an
// answer of another form. Never fails.
std::optional<ServedLanguages> ask_served_languages(const std::string& base_url, const std::string& engine);

// Whether a dictation with the LANGUAGE setting `language` ("auto", "nl", "en-GB", or empty for the
// recogniser's own choice) is recognised.
bool serves(const ServedLanguages& served, const std::string& language);

}  // namespace mirla
