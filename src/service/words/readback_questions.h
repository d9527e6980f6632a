#pragma once
#include <optional>
#include <string>

#include "service/storage/storage.h"
#include "shared/correction_derivation.h"

namespace mirla::service {

// The one substitution between what was inserted and what the field reads now, by the same rules as the
// client's corrections; none when no stretch or more than one changed.
std::optional<CorrectionPair> readback_question(const std::string& inserted, const std::string& read_back);

// Stores the question when there is exactly one; the texts themselves are never kept. True when stored.
bool note_readback(Storage& storage, std::int64_t user_id, const std::string& inserted,
                   const std::string& read_back, UnixSeconds now);

}  // namespace mirla::service
