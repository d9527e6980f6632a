// The word-list merge as the service sees the client's posts, and the read-back questions.
#include "service/words/word_list.h"

#include <gtest/gtest.h>

#include "service/words/readback_questions.h"

namespace mirla::service {
namespace {

// An empty stored value stands for a word that is not on the list yet.
struct MergeCase {
    const char* what;
    std::optional<WordEntry> stored;
    WordEntry posted;
    WordEntry expected;
};

TEST(WordMerge, Table) {
    // Stored forms come first, in their own order, and new ones follow in the order posted. For
    // instance, stored kat and kad with a posted kadt become kat, kad, kadt. Posting can only add:
    // leaving a form out does not delete it.
    const std::vector<MergeCase> cases = {
        {"a new entry keeps what was posted", std::nullopt, {" Kaat ", {"kat"}}, {"Kaat", {"kat"}}},
        {"the client appends a form",
         WordEntry{"Kaat", {"kat", "kad"}},
         {"Kaat", {"kat", "kad", "kadt"}},
         {"Kaat", {"kat", "kad", "kadt"}}},
        {"a list that lacks stored forms removes none",
         WordEntry{"Kaat", {"kat", "kad"}},
         {"kaat", {"kadt"}},
         {"Kaat", {"kat", "kad", "kadt"}}},
        {"the stored capitals stay",
         WordEntry{"Kaat", {"kat"}},
         {"KAAT", {"kaad"}},
         {"Kaat", {"kat", "kaad"}}},
        {"a form already there in other capitals is not added twice",
         WordEntry{"Kaat", {"kat"}},
         {"Kaat", {"KAT"}},
         {"Kaat", {"kat"}}},
        {"a form equal to the canonical is dropped",
         std::nullopt,
         {"Kaat", {"kaat", "kat"}},
         {"Kaat", {"kat"}}},
        {"a form with a comma becomes two, stray spaces and empty pieces go",
         std::nullopt,
         {"Jan de Vries", {"jan, de fries", " ", "  yan  "}},
         {"Jan de Vries", {"jan", "de fries", "yan"}}},
        {"non-ASCII letters meet case-insensitively",
         WordEntry{"Ésa", {"ÉLAN"}},
         {"ésa", {"élan", "Eza"}},
         {"Ésa", {"ÉLAN", "Eza"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(merge_entry(c.stored, c.posted), c.expected) << c.what;
}

// The text splits into five pieces, of which the blank one and the empty one fall away. Joining
// writes one comma and one space, so the user's own spacing is not restored.
TEST(WordMerge, VariantsTextRoundTrip) {
    EXPECT_EQ(split_variants("kat, ,kad  ,,  kadt"), (std::vector<std::string>{"kat", "kad", "kadt"}));
    EXPECT_EQ(join_variants({"kat", "kad", "kadt"}), "kat, kad, kadt");
    EXPECT_TRUE(split_variants("").empty());
}

TEST(ReadbackQuestions, OnlyOneShortStretchMakesAQuestion) {
    // The shared full stop after mat is no difference, and the question holds the bare words, with
    // the capital of the edited text.
    const auto q = readback_question("de kat zit op de mat.", "de Kaat zit op de mat.");
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->misheard, "kat");
    EXPECT_EQ(q->canonical, "Kaat");

    EXPECT_FALSE(readback_question("de kat zit op de mat", "de kat zit op de mat").has_value())
        << "no change";
    EXPECT_FALSE(readback_question("hallo wereld", "hallo, wereld.").has_value()) << "punctuation only";
    // Either change would do as a question by itself; it is the second one that rules both out.
    EXPECT_FALSE(readback_question("bel Peter op en de kat", "bel Pieter op en de Kaat").has_value())
        << "two stretches";
    EXPECT_FALSE(readback_question("we gaan morgen naar de bioscoop en daarna eten",
                                   "we gaan overmorgen met z'n allen naar het theater")
                     .has_value())
        << "rephrased";

    // Only the stretch between the words both texts begin and end with is compared, and only while the
    // differ's work on it stays bounded.
    std::string words;
    // The 300 different words come round ten times, so no word in the long field is unique.
    for (int i = 0; i < 3000; ++i) words += "woord" + std::to_string(i % 300) + " ";
    // The word after zit is glued to it, but in both texts alike, so kat is still the only change.
    const auto far = readback_question(words + "de kat zit" + words, words + "de Kaat zit" + words);
    ASSERT_TRUE(far.has_value()) << "one change in a long field";
    EXPECT_EQ(far->canonical, "Kaat");
    // Here the texts share neither their first nor their last word, so nothing can be cut off and
    // 6 words are compared with some 6,000. The words around the dictation count as the rest of
    // the field, not as changes.
    const auto dictated = readback_question("de kat zit op de mat", words + "de Kaat zit op de mat " + words);
    ASSERT_TRUE(dictated.has_value()) << "a dictation inside a field of 6,000 words";
    EXPECT_EQ(dictated->misheard, "kat");
    std::string wide;  // about 670 words a side is the most the bound lets through
    for (int i = 0; i < 669; ++i) wide += " a";
    // Only the final z is shared at the ends, which leaves 670 words against 671. The extra y
    // stops the run of a's from being matched from the end and cut off as well.
    EXPECT_FALSE(readback_question("kat" + wide + " z", "Kaat" + wide + " y z").has_value())
        << "the differing stretch is longer than the bound";
    // Cutting two characters takes one a away, which leaves 669 words against 670.
    EXPECT_TRUE(
        readback_question("kat" + wide.substr(2) + " z", "Kaat" + wide.substr(2) + " y z").has_value())
        << "just inside the bound";
}

}  // namespace
}  // namespace mirla::service
