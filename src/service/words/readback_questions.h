#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "service/storage/storage.h"
#include "shared/correction_derivation.h"

namespace mirla::service {

// The longest text of a read-back pair, in characters: the client reads a field back up to 20,000
// characters and one more, by which it tells a longer field.
inline constexpr std::size_t MAX_READBACK_CHARS = 20'001;
// The most work the differ may be given, counted as its worst case over the stretch where the texts differ:
// the words of one side times those of the other times the fewer of the two (the longest-matching-block
// differ scans its ranges once per level and can go as deep as the shorter side). The crafted pairs that
// come closest to it take a fifth of a second at most (readback_pair_bench); a dictation of 270 words
// inside a field of 4,000 still fits.
inline constexpr std::uint64_t MAX_DIFFER_WORK = 300'000'000;

// True when neither text is longer than a pair the client sends (counted in UTF-8 characters).
bool readback_pair_fits(const std::string& inserted, const std::string& read_back);

// The one substitution between what was inserted and what the field reads now, by the same rules as the
// client's corrections, over the stretch where the two texts differ; none when no stretch or more than one
// changed, or when that stretch would take the differ more than MAX_DIFFER_WORK.
std::optional<CorrectionPair> readback_question(const std::string& inserted, const std::string& read_back);

// Stores the question when there is exactly one; the texts themselves are never kept. True when stored.
bool note_readback(Storage& storage, std::int64_t user_id, const std::string& inserted,
                   const std::string& read_back, UnixSeconds now);

}  // namespace mirla::service
