/*
 * Runs UTF-8 through ICU's UTF-16 strings for full case folding, by which "ß" and "ss" become
 * equal.
 */
#include "service/words/fold_case.h"

#include <unicode/unistr.h>

namespace mirla::service {

std::string fold_case(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .foldCase()
        .toUTF8String(out);
    return out;
}

}  // namespace mirla::service
