/*
 * Builds the Dutch message for a language without a recogniser: one wording when the language is
 * left open, another that names it through ICU, both ending in the same configuration advice.
 */
#include "service/transcription/missing_model.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace mirla::service {
namespace {

const char* const HOW_TO_CONFIGURE =
    "start mirla-service met --whisper-url en het adres van een OpenAI-compatibele Whisper-server "
    "(bijvoorbeeld http://127.0.0.1:8080 van whisper.cpp), zo nodig met --whisper-key.";

// "Nederlands (nl)" where ICU knows the language, else the code alone.
std::string language_name(const std::string& code) {
    icu::UnicodeString name;
    icu::Locale(code.c_str()).getDisplayLanguage(icu::Locale("nl"), name);
    std::string text;
    name.toUTF8String(text);
    // ICU hands the code itself back when it has no name for it, so such a code is shown once in
    // quotes instead of twice, as in "xx (xx)".
    if (text.empty() || text == code) return "'" + code + "'";
    return text + " (" + code + ")";
}

}  // namespace

std::string missing_model_detail(const std::string& language) {
    if (language.empty())
        return std::string("De ingebouwde spraakherkenning kan de taal niet zelf bepalen en kent alleen Engels (en). "
                           "Kies een taal in het menu 'Talen', of ") +
               HOW_TO_CONFIGURE;
    return "Voor de taal " + language_name(language) +
           " is geen spraakmodel op deze computer; de ingebouwde spraakherkenning kent alleen Engels (en). "
           "Om deze taal te herkennen: " +
           HOW_TO_CONFIGURE;
}

}  // namespace mirla::service
