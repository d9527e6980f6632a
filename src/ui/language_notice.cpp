#include "ui/language_notice.h"

#include "engine/served_languages.h"
#include "ui/menu_choices.h"

namespace mirla {
namespace {

const char* const WHISPER_WAY =
    "een Whisper-compatibele server: start mirla-service met --whisper-url en het adres van die server.";

std::string what_is_missing(const std::string& language) {
    if (language.empty() || language == "auto")
        return std::string("De Mirla-server kan de taal niet zelf bepalen, dus '") + LANGS[0].label +
               "' onder Talen werkt niet.";
    for (const MenuChoice& choice : LANGS)
        if (language == choice.value)
            return std::string("De Mirla-server herkent geen ") + choice.label + ".";
    return "De Mirla-server herkent de taal '" + language + "' niet.";
}

}  // namespace

std::string unserved_language_notice(const std::string& base_url, const std::string& engine,
                                     const std::string& language) {
    const std::optional<ServedLanguages> served = ask_served_languages(base_url, engine);
    if (!served || serves(*served, language)) return {};
    const std::string ways = serves(*served, "en")
                                 ? std::string(" Kies 'Engels' onder Talen in het menu, of koppel ")
                                 : std::string(" Koppel ");
    return what_is_missing(language) + ways + WHISPER_WAY;
}

}  // namespace mirla
