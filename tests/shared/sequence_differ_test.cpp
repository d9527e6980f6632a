/*
 * Checks word_opcodes, which describes how one word list becomes another, against hand-written
 * results and against a slow reference implementation kept here. The reference takes the longest
 * common run, repeats that on the words before and after it, and turns the sorted runs into
 * opcodes. Results are compared exactly, so the differ must pick the same alignment among equally
 * good ones, not merely a valid one. The random lists come from fixed seeds, so a failing round
 * can be repeated.
 */
#include "shared/sequence_differ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace mirla {
namespace {

using Words = std::vector<std::string>;
using K = Opcode::Kind;

// Splits on white space only, so "mat." keeps its full stop and counts as a different word from
// "mat". An empty text gives an empty list.
Words words(const std::string& text) {
    std::istringstream in(text);
    Words out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The differ written as plainly as possible: every start pair tried in order, recursion, then the walk.
namespace reference {

// A run of k equal words that starts at a[i] and b[j]; k is 0 when there is none.
struct Block {
    std::size_t i, j, k;
};

// Looks only inside the half-open ranges [alo, ahi) and [blo, bhi); a run stops at their ends even
// if the words beyond them match too.
Block longest(const Words& a, const Words& b, std::size_t alo, std::size_t ahi, std::size_t blo,
              std::size_t bhi) {
    Block best{alo, blo, 0};
    for (std::size_t i = alo; i < ahi; ++i) {
        for (std::size_t j = blo; j < bhi; ++j) {
            std::size_t k = 0;
            while (i + k < ahi && j + k < bhi && a[i + k] == b[j + k]) ++k;
            // Strictly greater, so among equally long runs the first one found stays: lowest i,
            // then lowest j. For "x y x y" against "x y" the run at i = 0 has length 2, and the
            // equal one at i = 2 does not replace it.
            if (k > best.k) best = {i, j, k};
        }
    }
    return best;
}

// Adds the longest run first and then those to its left and right, so `out` is not in text order
// and opcodes() has to sort it. Each call works on smaller ranges, and a range pair without a
// common word ends the recursion.
void collect(const Words& a, const Words& b, std::size_t alo, std::size_t ahi, std::size_t blo,
             std::size_t bhi, std::vector<Block>& out) {
    const Block m = longest(a, b, alo, ahi, blo, bhi);
    if (m.k == 0) return;
    out.push_back(m);
    // With either side empty nothing can match, so that half is skipped; the walk in opcodes()
    // later reports its words as removed or inserted.
    if (alo < m.i && blo < m.j) collect(a, b, alo, m.i, blo, m.j, out);
    if (m.i + m.k < ahi && m.j + m.k < bhi) collect(a, b, m.i + m.k, ahi, m.j + m.k, bhi, out);
}

std::vector<Opcode> opcodes(const Words& a, const Words& b) {
    std::vector<Block> found;
    collect(a, b, 0, a.size(), 0, b.size(), found);
    std::sort(found.begin(), found.end(),
              [](auto& x, auto& y) { return std::tie(x.i, x.j) < std::tie(y.i, y.j); });
    std::vector<Block> blocks;
    for (const auto& m : found) {
        if (!blocks.empty() && blocks.back().i + blocks.back().k == m.i &&
            blocks.back().j + blocks.back().k == m.j)
            blocks.back().k += m.k;
        else
            blocks.push_back(m);
    }
    // An empty block at both ends makes the walk report what follows the last match. For "x"
    // against "x x" the blocks are {0, 0, 1} and {1, 2, 0}, and the second one yields the insert
    // of b[1].
    blocks.push_back({a.size(), b.size(), 0});
    std::vector<Opcode> out;
    std::size_t i = 0, j = 0;
    for (const auto& m : blocks) {
        if (i < m.i || j < m.j) {
            // Words skipped in both lists are a replace, in the first only a remove, in the second
            // only an insert. For "de de kat" against "de kat" the first block is {1, 0, 2}: i = 0
            // lies before 1 while j is already at 0, which gives a remove of a[0].
            const K kind = i < m.i && j < m.j ? K::replace : i < m.i ? K::remove : K::insert;
            out.push_back({kind, i, m.i, j, m.j});
        }
        if (m.k > 0) out.push_back({K::equal, m.i, m.i + m.k, m.j, m.j + m.k});
        i = m.i + m.k;
        j = m.j + m.k;
    }
    return out;
}

}  // namespace reference

// Two texts, split by words(), and the opcodes expected for them: the kind, then the half-open
// range in the first list and the one in the second.
struct Case {
    const char* a;
    const char* b;
    std::vector<Opcode> expected;
};

TEST(SequenceDiffer, GivesTheOpcodesOfHandPickedCases) {
    const Case cases[] = {
        {"", "", {}},
        {"", "kat", {{K::insert, 0, 0, 0, 1}}},
        {"kat", "", {{K::remove, 0, 1, 0, 0}}},
        {"de kat zit", "de kat zit", {{K::equal, 0, 3, 0, 3}}},
        {"de kat zit op de mat.",
         "de kaat zit op de mat.",
         {{K::equal, 0, 1, 0, 1}, {K::replace, 1, 2, 1, 2}, {K::equal, 2, 6, 2, 6}}},
        {"ik woon in amsterdam west",
         "ik woon in Amsterdam-West",
         {{K::equal, 0, 3, 0, 3}, {K::replace, 3, 5, 3, 4}}},
        {"stuur het naar jan de vries graag",
         "stuur het naar Jan de Vries graag",
         {{K::equal, 0, 3, 0, 3},
          {K::replace, 3, 4, 3, 4},
          {K::equal, 4, 5, 4, 5},
          {K::replace, 5, 6, 5, 6},
          {K::equal, 6, 7, 6, 7}}},
        {"we gaan morgen naar de bioscoop en daarna eten",
         "we gaan overmorgen met z'n allen naar het theater",
         {{K::equal, 0, 2, 0, 2},
          {K::replace, 2, 3, 2, 6},
          {K::equal, 3, 4, 6, 7},
          {K::replace, 4, 9, 7, 9}}},
        {"de de kat", "de kat", {{K::remove, 0, 1, 0, 0}, {K::equal, 1, 3, 0, 2}}},
        // Two equally long runs: the one earliest in the first list wins, then the earliest in the second.
        {"x y x y", "x y", {{K::equal, 0, 2, 0, 2}, {K::remove, 2, 4, 2, 2}}},
        {"x", "x x", {{K::equal, 0, 1, 0, 1}, {K::insert, 1, 1, 1, 2}}},
        {"a b c", "c a b", {{K::insert, 0, 0, 0, 1}, {K::equal, 0, 2, 1, 3}, {K::remove, 2, 3, 3, 3}}},
        // A frequent word still matches: no popularity heuristic drops it.
        {"de de de de de kat", "de de de de de kaat", {{K::equal, 0, 5, 0, 5}, {K::replace, 5, 6, 5, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(word_opcodes(words(c.a), words(c.b)), c.expected);
    }
}

// The vocabulary must be at least 1, because 0 - 1 wraps round to a huge upper bound.
Words random_words(std::mt19937& rng, std::size_t count, std::size_t vocabulary) {
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary - 1);
    Words out;
    for (std::size_t n = 0; n < count; ++n) out.push_back("w" + std::to_string(pick(rng)));
    return out;
}

TEST(SequenceDiffer, AgreesWithThePlainReferenceOnSmallRandomListsFullOfTies) {
    std::mt19937 rng(20261220);
    std::uniform_int_distribution<std::size_t> length(0, 12);
    for (int round = 0; round < 3000; ++round) {
        // Runs from 1 to 4. With a single word every position matches every other, so the result
        // depends wholly on how ties are broken.
        const std::size_t vocabulary = 1 + round % 4;
        const Words a = random_words(rng, length(rng), vocabulary);
        const Words b = random_words(rng, length(rng), vocabulary);
        ASSERT_EQ(word_opcodes(a, b), reference::opcodes(a, b)) << "round " << round;
    }
}

// A long text and a copy edited in `edits` places: words replaced, inserted and removed.
std::pair<Words, Words> edited_texts(std::mt19937& rng, std::size_t count, std::size_t vocabulary,
                                     int edits) {
    const Words a = random_words(rng, count, vocabulary);
    Words b = a;
    for (int e = 0; e < edits; ++e) {
        // The copy must keep at least 4 words, or this bound wraps round. It also leaves room for
        // the removal below, which takes the words at pos and pos + 1.
        std::uniform_int_distribution<std::size_t> at(0, b.size() - 4);
        const std::size_t pos = at(rng);
        switch (rng() % 3) {
            case 0:
                // No word from random_words starts with "nieuw" or "extra", so an edit never
                // creates a match by accident.
                b[pos] = "nieuw" + std::to_string(e);
                break;
            case 1:
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), "extra" + std::to_string(e));
                break;
            default:
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(pos),
                        b.begin() + static_cast<std::ptrdiff_t>(pos + 2));
        }
    }
    return {a, b};
}

TEST(SequenceDiffer, AgreesWithThePlainReferenceOnLongEditedTexts) {
    struct Shape {
        std::size_t words, vocabulary;
        int edits;
    };
    std::mt19937 rng(7);
    // A vocabulary of 30 repeats each word often and offers many competing runs; one of 5000 for
    // 2000 words makes most matches unambiguous.
    for (const Shape s : {Shape{3000, 400, 20}, Shape{2500, 30, 40}, Shape{2000, 5000, 5}}) {
        SCOPED_TRACE(std::to_string(s.words) + " words, vocabulary " + std::to_string(s.vocabulary));
        const auto [a, b] = edited_texts(rng, s.words, s.vocabulary, s.edits);
        const std::vector<Opcode> found = word_opcodes(a, b);
        EXPECT_EQ(found, reference::opcodes(a, b));
        // Makes sure the edits left a difference, since two equal texts would pass the comparison
        // without testing much.
        EXPECT_GT(
            std::count_if(found.begin(), found.end(), [](const Opcode& o) { return o.kind != K::equal; }), 0);
    }
}

}  // namespace
}  // namespace mirla
