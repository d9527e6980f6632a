/*
 * Merges the word-list entry a client posts into the one stored under the same key.
 * save_word_entry gives Storage that key and a callback, which runs merge_entry on the entry
 * Storage hands it, or on none. Forms are compared by their folded text but kept in the spelling
 * they came in.
 */
#include "service/words/word_list.h"

#include <algorithm>

#include "service/words/fold_case.h"

namespace mirla::service {
namespace {

std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

}  // namespace

std::vector<std::string> split_variants(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // With `<=` an empty last piece still ends the loop properly: "a,,b" has starts 0, 2 and 3,
    // then 5, which is past its size of 4.
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string::npos ? text.size() : comma;
        if (auto piece = trimmed(std::string_view(text).substr(start, end - start)); !piece.empty())
            out.push_back(std::move(piece));
        start = end + 1;
    }
    return out;
}

std::string join_variants(const std::vector<std::string>& variants) {
    std::string out;
    for (const auto& v : variants) out += (out.empty() ? "" : ", ") + v;
    return out;
}

// The joined size includes two bytes per separator: ten variants of 400 bytes each pass alone but
// make 4,018 together, which is too much.
bool within_word_bounds(const WordEntry& entry) {
    return entry.canonical.size() <= MAX_WORD_BYTES &&
           join_variants(entry.variants).size() <= MAX_VARIANTS_BYTES &&
           std::all_of(entry.variants.begin(), entry.variants.end(),
                       [](const std::string& v) { return v.size() <= MAX_WORD_BYTES; });
}

WordEntry merge_entry(const std::optional<WordEntry>& stored, const WordEntry& posted) {
    WordEntry merged{stored ? stored->canonical : trimmed(posted.canonical), {}};
    std::vector<std::string> seen{fold_case(merged.canonical)};
    auto add = [&](const std::vector<std::string>& forms) {
        // Each form is split again, because a comma inside one would make it two forms once the
        // joined text is read back.
        for (const auto& form : forms)
            for (auto& piece : split_variants(form)) {
                const std::string key = fold_case(piece);
                if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
                seen.push_back(key);
                merged.variants.push_back(std::move(piece));
            }
    };
    if (stored) add(stored->variants);
    add(posted.variants);
    return merged;
}

std::string canonical_key(const std::string& canonical) { return fold_case(trimmed(canonical)); }

WordSave save_word_entry(Storage& storage, std::int64_t user_id, const WordEntry& posted) {
    // The callback holds `posted` by reference, so it must have run before this call returns.
    return storage.save_word(
        user_id, canonical_key(posted.canonical),
        [&](const std::optional<WordEntry>& stored) { return merge_entry(stored, posted); });
}

}  // namespace mirla::service
