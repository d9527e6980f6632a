#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mirla {

// A word substitution found in an edit: the form that was recognised and the form that was meant.
struct CorrectionPair {
    std::string misheard, canonical;
    friend bool operator==(const CorrectionPair&, const CorrectionPair&) = default;
};

// The words of the text between runs of Unicode white space (the no-break spaces included), as the
// derivation below compares them.
std::vector<std::string> split_words(std::string_view text);

// The short substitutions that turn `before` into `edited` (UTF-8), in text order: word replacements of
// at most `max_span` words on either side, with surrounding punctuation and quotes trimmed, that
// differ by more than letter case and punctuation. Never fails.
std::vector<CorrectionPair> _derive_corrections(std::string_view before, std::string_view edited,
                                                std::size_t max_span = 3);

}  // namespace mirla
