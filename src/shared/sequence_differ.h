#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace mirla {

// One step that turns a[i1..i2) into b[j1..j2).
struct Opcode {
    enum class Kind { equal, replace, insert, remove };
    Kind kind;
    std::size_t i1, i2, j1, j2;
    friend bool operator==(const Opcode&, const Opcode&) = default;
};

// Compares two word lists by longest matching blocks (Ratcliff/Obershelp): the longest common run,
// earliest in `a` and then in `b` on ties, then the same on both sides of it. Words match only when
// identical; every word counts, however often it occurs. Gives the opcodes in order, covering both lists.
// Never fails.
std::vector<Opcode> word_opcodes(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace mirla
