#include "engine/transcription_answer.h"

#include <algorithm>
#include <cctype>

#include "settings/settings.h"

namespace mirla {
namespace {

// The service's "engine" member when it is a plain recogniser name. It goes into a log line, so anything
// else (a line break, an endless text) is not taken and the client's own setting is logged instead.
std::string named_engine(const Json& body) {
    const auto member = body.find("engine");
    if (member == body.end() || !member->is_string()) return {};
    const std::string& name = member->get_ref<const std::string&>();
    const bool plain =
        !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
        });
    return plain ? name : std::string();
}

}  // namespace

Answer read_answer(const HttpResponse& response) {
    const std::optional<Json> body = json_object(response.body);
    if (!body) return {"", "", "antwoord is geen JSON-object", ""};
    Answer answer;
    for (const auto& [name, target] : {std::pair{"text", &answer.text}, std::pair{"raw_text", &answer.raw}}) {
        const auto member = body->find(name);
        if (member == body->end()) continue;
        if (!member->is_string()) return {"", "", std::string("\"") + name + "\" is geen tekst", ""};
        *target = trimmed(member->get<std::string>());
    }
    answer.engine = named_engine(*body);
    return answer;
}

}  // namespace mirla
