#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "service/storage/word_entry.h"

namespace mirla::service {

// `text` with every variant of `words` replaced by its entry's canonical form: whole words or phrases only
// (no letter, mark or digit just before or after), case-insensitively in Unicode's sense, the spaces inside
// a phrase matching any run of white space. Where variants overlap the longest wins, and where two entries
// claim the same variant the first does. One pass: a canonical form is never matched again. Text without a
// match comes back byte for byte; so does all of it when ICU fails. Never fails.
std::string apply_word_list(std::string_view text, const std::vector<WordEntry>& words);

// The canonical forms as a recogniser's vocabulary hint ("Mirla, Kubernetes, Van der Berg"), whole entries
// only and at most `max_bytes` long.
std::string vocabulary_hint(const std::vector<WordEntry>& words, std::size_t max_bytes = 800);

}  // namespace mirla::service
