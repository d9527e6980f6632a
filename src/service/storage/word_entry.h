#pragma once
#include <string>
#include <vector>

namespace mirla::service {

// One entry of a user's word list: the form the user means and the misheard forms that stand for it.
struct WordEntry {
    std::string canonical;
    std::vector<std::string> variants;
    friend bool operator==(const WordEntry&, const WordEntry&) = default;
};

}  // namespace mirla::service
