/*
 * One pass over the code points builds the result, holding each run of white space back until a
 * visible character follows it.
 */
#include "service/transcription/polish.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace mirla::service {

std::string polish(std::string_view text) {
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    icu::UnicodeString polished;
    bool pending_space = false, capitalised = false;
    for (int32_t i = 0; i < source.length(); i = source.moveIndex32(i, 1)) {
        UChar32 c = source.char32At(i);
        if (u_isUWhiteSpace(c)) {
            // Leading white space sets nothing and a trailing run stays pending unwritten: " ab  c
            // " becomes "Ab c.".
            pending_space = !polished.isEmpty();
            continue;
        }
        if (pending_space) polished.append(u' ');
        pending_space = false;
        // Quotes and brackets are passed over; a leading digit ends the search, so "3 uur" keeps
        // its small u.
        if (!capitalised && (u_isalpha(c) || u_isdigit(c))) {
            if (u_isalpha(c)) c = u_totitle(c);
            capitalised = true;
        }
        polished.append(c);
    }
    if (polished.isEmpty()) return {};
    if (!u_ispunct(polished.char32At(polished.length() - 1))) polished.append(u'.');
    std::string out;
    return polished.toUTF8String(out);
}

}  // namespace mirla::service
