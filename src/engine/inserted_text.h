#pragma once
#include <chrono>
#include <cstddef>
#include <string>

namespace mirla {

// One dictated text as it went to an application, for the check that it arrived there.
struct InsertedText {
    std::string text;  // as inserted, automatic space included
    std::string target_app;
    // When the first key went out: a field sampled after this may already hold the text.
    std::chrono::steady_clock::time_point sent_at;
};

// The number of characters (code points) in the UTF-8 text, as accessibility interfaces count them.
std::size_t character_count(const std::string& utf8);

}  // namespace mirla
