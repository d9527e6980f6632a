/*
 * Narrows an inserted text and its read-back to the stretch of words where they differ, and turns
 * that stretch into at most one question. readback_question drops the words shared at both ends,
 * weighs the cost of the rest and leaves the comparison to _derive_corrections; note_readback
 * stores what comes out. Neither of them calls readback_pair_fits, so that check is for their
 * caller to make.
 */
#include "service/words/readback_questions.h"

#include <algorithm>
#include <vector>

namespace mirla::service {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "één" has 5 bytes and 3
// characters.
std::size_t utf8_characters(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string joined(std::vector<std::string>::const_iterator from,
                   std::vector<std::string>::const_iterator to) {
    std::string text;
    for (auto w = from; w != to; ++w) {
        if (w != from) text += ' ';
        text += *w;
    }
    return text;
}

}  // namespace

bool readback_pair_fits(const std::string& inserted, const std::string& read_back) {
    return utf8_characters(inserted) <= MAX_READBACK_CHARS &&
           utf8_characters(read_back) <= MAX_READBACK_CHARS;
}

std::optional<CorrectionPair> readback_question(const std::string& inserted, const std::string& read_back) {
    const std::vector<std::string> a = split_words(inserted), b = split_words(read_back);
    // A read-back usually differs in one place of a long field: setting the common ends aside keeps the
    // differ's work to that place, and bounds it whatever the rest holds.
    const auto [a_begin, b_begin] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    // The backward scan stops where the common front ended, so no word is counted at both ends: "a
    // a" against "a a a" leaves n = 0 and m = 1.
    const auto [a_end, b_end] = std::mismatch(a.rbegin(), std::make_reverse_iterator(a_begin), b.rbegin(),
                                              std::make_reverse_iterator(b_begin));
    const auto n = static_cast<std::uint64_t>(a_end.base() - a_begin);
    const auto m = static_cast<std::uint64_t>(b_end.base() - b_begin);
    // 270 words against 4,000 give 270 * 4,000 * 270 = 291,600,000 and pass; 275 give 302,500,000
    // and do not.
    if (n * m * std::min(n, m) > MAX_DIFFER_WORK) return std::nullopt;
    auto pairs = _derive_corrections(joined(a_begin, a_end.base()), joined(b_begin, b_end.base()));
    if (pairs.size() != 1) return std::nullopt;
    return std::move(pairs.front());
}

bool note_readback(Storage& storage, std::int64_t user_id, const std::string& inserted,
                   const std::string& read_back, UnixSeconds now) {
    const auto q = readback_question(inserted, read_back);
    if (!q) return false;
    storage.add_question(user_id, q->misheard, q->canonical, now);
    return true;
}

}  // namespace mirla::service
