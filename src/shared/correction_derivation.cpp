#include "shared/correction_derivation.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "shared/sequence_differ.h"

namespace mirla {
namespace {

// Calls `on_char(code point, begin, end)` for every character of the UTF-8 text; a malformed byte
// comes as a negative code point.
template <class OnChar>
void for_each_char(std::string_view text, OnChar on_char) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t begin = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        on_char(c, static_cast<std::size_t>(begin), static_cast<std::size_t>(i));
    }
}

}  // namespace

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t word_begin = 0;
    bool in_word = false;
    for_each_char(text, [&](UChar32 c, std::size_t begin, std::size_t end) {
        const bool space = c >= 0 && u_isUWhiteSpace(c);
        if (space && in_word) words.emplace_back(text.substr(word_begin, begin - word_begin));
        if (!space && !in_word) word_begin = begin;
        in_word = !space;
        if (in_word && end == text.size()) words.emplace_back(text.substr(word_begin));
    });
    return words;
}

namespace {

std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t w = from; w < to; ++w) {
        if (w > from) text += ' ';
        text += words[w];
    }
    return text;
}

// Without the space, sentence punctuation and quote marks at either end.
std::string trimmed_of_punctuation(const std::string& text) {
    constexpr std::string_view trimmed_set = " .,:;!?\"'";
    const auto first = text.find_first_not_of(trimmed_set);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(trimmed_set) - first + 1);
}

bool is_letter_or_digit(UChar32 c) { return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

// The form used only to tell whether two texts differ by more than case and punctuation: each word's
// letters and digits, lower-cased, joined by single spaces. A word with neither keeps its place, so
// "a - b" stays apart from "a b".
std::string comparison_form(const std::string& text) {
    std::string form;
    bool first = true;
    for (const auto& word : split_words(text)) {
        if (!first) form += ' ';
        first = false;
        icu::UnicodeString kept;
        for_each_char(word, [&](UChar32 c, std::size_t, std::size_t) {
            if (is_letter_or_digit(c)) kept.append(c);
        });
        kept.toLower(icu::Locale::getRoot()).toUTF8String(form);
    }
    const auto first_kept = form.find_first_not_of(' ');
    if (first_kept == std::string::npos) return {};
    return form.substr(first_kept, form.find_last_not_of(' ') - first_kept + 1);
}

}  // namespace

std::vector<CorrectionPair> _derive_corrections(std::string_view before, std::string_view edited,
                                                std::size_t max_span) {
    const std::vector<std::string> a = split_words(before);
    const std::vector<std::string> b = split_words(edited);
    std::vector<CorrectionPair> pairs;
    for (const Opcode& op : word_opcodes(a, b)) {
        if (op.kind != Opcode::Kind::replace) continue;
        const std::size_t src_words = op.i2 - op.i1, dst_words = op.j2 - op.j1;
        if (src_words == 0 || dst_words == 0 || src_words > max_span || dst_words > max_span) continue;
        std::string misheard = trimmed_of_punctuation(joined(a, op.i1, op.i2));
        std::string canonical = trimmed_of_punctuation(joined(b, op.j1, op.j2));
        if (misheard.empty() || canonical.empty()) continue;
        if (comparison_form(misheard) == comparison_form(canonical)) continue;
        pairs.push_back({std::move(misheard), std::move(canonical)});
    }
    return pairs;
}

}  // namespace mirla
