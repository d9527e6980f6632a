// The word-list merge as the service sees the client's posts, and the read-back questions.
#include "service/words/word_list.h"

#include <gtest/gtest.h>

#include "service/words/readback_questions.h"

namespace mirla::service {
namespace {

struct MergeCase {
    const char* what;
    std::optional<WordEntry> stored;
    WordEntry posted;
    WordEntry expected;
};

TEST(WordMerge, Table) {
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

TEST(WordMerge, VariantsTextRoundTrip) {
    EXPECT_EQ(split_variants("kat, ,kad  ,,  kadt"), (std::vector<std::string>{"kat", "kad", "kadt"}));
    EXPECT_EQ(join_variants({"kat", "kad", "kadt"}), "kat, kad, kadt");
    EXPECT_TRUE(split_variants("").empty());
}

TEST(ReadbackQuestions, OnlyOneShortStretchMakesAQuestion) {
    const auto q = readback_question("de kat zit op de mat.", "de Kaat zit op de mat.");
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->misheard, "kat");
    EXPECT_EQ(q->canonical, "Kaat");

    EXPECT_FALSE(readback_question("de kat zit op de mat", "de kat zit op de mat").has_value())
        << "no change";
    EXPECT_FALSE(readback_question("hallo wereld", "hallo, wereld.").has_value()) << "punctuation only";
    EXPECT_FALSE(readback_question("bel Peter op en de kat", "bel Pieter op en de Kaat").has_value())
        << "two stretches";
    EXPECT_FALSE(readback_question("we gaan morgen naar de bioscoop en daarna eten",
                                   "we gaan overmorgen met z'n allen naar het theater")
                     .has_value())
        << "rephrased";
}

}  // namespace
}  // namespace mirla::service
