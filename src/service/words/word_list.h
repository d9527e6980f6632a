#pragma once
#include <optional>
#include <string>
#include <vector>

#include "service/storage/storage.h"
#include "service/storage/word_entry.h"

namespace mirla::service {

// A word or variant in bytes (the web form itself allows 100 characters), and all variants of one post
// written out as the client reads them.
inline constexpr std::size_t MAX_WORD_BYTES = 400, MAX_VARIANTS_BYTES = 4000;

// True when the posted entry keeps to those bounds, whether it came from the web form or the API.
bool within_word_bounds(const WordEntry& entry);

// The variants text the client reads and writes: forms split at ",", trimmed, empty pieces dropped.
std::vector<std::string> split_variants(const std::string& text);
std::string join_variants(const std::vector<std::string>& variants);

// The form under which an entry is found: its canonical trimmed and case-folded.
std::string canonical_key(const std::string& canonical);

// The stored entry with the posted one merged in. The stored canonical (with its capitals) stays; the
// posted variants are added after the stored ones. A client posts the list as it last saw it, so a
// missing form never removes one. Forms that equal the canonical or an earlier form (letter case aside)
// are dropped, as are empty ones.
WordEntry merge_entry(const std::optional<WordEntry>& stored, const WordEntry& posted);

// Stores `posted` for the user, merged with the entry whose canonical matches it letter case aside.
// `posted.canonical` must not be empty after trimming (the caller answers 400 for that).
WordSave save_word_entry(Storage& storage, std::int64_t user_id, const WordEntry& posted);

}  // namespace mirla::service
