#include "service/words/readback_questions.h"

namespace mirla::service {

std::optional<CorrectionPair> readback_question(const std::string& inserted, const std::string& read_back) {
    auto pairs = _derive_corrections(inserted, read_back);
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
