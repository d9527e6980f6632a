#include <gtest/gtest.h>

#include "service/transcription/polish.h"
#include "service/words/word_list_application.h"

namespace mirla::service {
namespace {

struct WordListCase {
    const char* name;
    std::vector<WordEntry> words;
    const char* text;
    const char* expected;
};

TEST(WordListApplication, VariantsBecomeTheirCanonicalForm) {
    const std::vector<WordEntry> mirla{{"Mirla", {"mirle", "mir la"}}};
    const WordListCase cases[] = {
        {"a whole word", mirla, "ik gebruik mirle elke dag", "ik gebruik Mirla elke dag"},
        {"case-insensitive", mirla, "MIRLE en Mirle", "Mirla en Mirla"},
        {"at both ends of the text", mirla, "mirle zegt mirle", "Mirla zegt Mirla"},
        {"next to punctuation", mirla, "(mirle), mirle!", "(Mirla), Mirla!"},
        {"not inside a longer word", mirla, "mirleke en ommirle", "mirleke en ommirle"},
        {"not glued to a digit", mirla, "mirle2 2mirle", "mirle2 2mirle"},
        {"a phrase across any run of white space", mirla, "de mir  la app, mir\tla", "de Mirla app, Mirla"},
        {"a phrase only as a whole", mirla, "mir lachen", "mir lachen"},
        {"the longest of overlapping variants wins",
         {{"New York", {"york"}}, {"New York City", {"new york city"}}},
         "new york city and york", "New York City and New York"},
        {"the first entry keeps a variant two entries claim",
         {{"Anna", {"ana"}}, {"Hanna", {"ANA"}}}, "ana", "Anna"},
        {"a canonical form is not matched again",
         {{"jan klaassen", {"jan"}}, {"Klaassen & Co", {"klaassen"}}}, "jan", "jan klaassen"},
        {"non-ASCII case folding", {{"Ölçek", {"olcek", "ölçek"}}}, "ÖLÇEK en olcek", "Ölçek en Ölçek"},
        {"letters beyond ASCII are word characters", {{"Zoë", {"zoe"}}}, "zoeë zoe", "zoeë Zoë"},
        {"a combining mark is part of the word", {{"Zoë", {"zoe"}}}, "zoe\xCC\x88 zoe", "zoe\xCC\x88 Zoë"},
        {"regular-expression characters are literal", {{"C++", {"c plus plus", "c++"}}, {"dot", {".*"}}},
         "c++ en c plus plus, abc", "C++ en C++, abc"},
        {"a replacement with $ and backslashes is inserted as is", {{"$1 \\0", {"geld"}}}, "veel geld", "veel $1 \\0"},
        {"blank variants are ignored", {{"X", {"", "  "}}}, "a b", "a b"},
        {"no list", {}, "  as it  came ", "  as it  came "},
    };
    for (const auto& c : cases) EXPECT_EQ(apply_word_list(c.text, c.words), c.expected) << c.name;
}

TEST(WordListApplication, AnEditedListTakesEffectAtOnce) {
    std::vector<WordEntry> words{{"Mirla", {"mirle"}}};
    EXPECT_EQ(apply_word_list("mirle merle", words), "Mirla merle");
    words[0].variants.push_back("merle");
    EXPECT_EQ(apply_word_list("mirle merle", words), "Mirla Mirla");
    words[0].canonical = "MIRLA";
    EXPECT_EQ(apply_word_list("mirle merle", words), "MIRLA MIRLA");
    // Texts that would run together without their lengths: two different lists.
    EXPECT_EQ(apply_word_list("ab", {{"X", {"ab"}}, {"", {}}}), "X");
    EXPECT_EQ(apply_word_list("ab", {{"X", {"a", "b"}}}), "ab");
}

TEST(WordListApplication, TheVocabularyHintNamesEachCanonicalFormOnceWithinItsBound) {
    const std::vector<WordEntry> words{{"Mirla", {"mirle"}}, {" Van  der Berg ", {}}, {"mirla", {}}, {"", {"x"}},
                                       {"Kubernetes", {}}};
    EXPECT_EQ(vocabulary_hint(words), "Mirla, Van der Berg, Kubernetes");
    EXPECT_EQ(vocabulary_hint(words, 19), "Mirla, Van der Berg");
    EXPECT_EQ(vocabulary_hint(words, 18), "Mirla");
    EXPECT_EQ(vocabulary_hint({}), "");
}

TEST(Polish, TrimsCollapsesCapitalisesAndEndsWithAFullStop) {
    const std::pair<const char*, const char*> cases[] = {
        {"  hello   world  ", "Hello world."},
        {"hello world.", "Hello world."},
        {"is it?", "Is it?"},
        {"wow!", "Wow!"},
        {"he said \"yes\"", "He said \"yes\""},
        {"tab\tand\nline", "Tab and line."},
        {"\"quoted\" start", "\"Quoted\" start."},
        {"3 apples", "3 apples."},
        {"ëlla", "Ëlla."},
        {"ǆungla", "ǅungla."},
        {"already Fine.", "Already Fine."},
        {"ends with an emoji 🙂", "Ends with an emoji 🙂."},
        {"wacht…", "Wacht…"},
        {"", ""},
        {" \t\n ", ""},
    };
    for (const auto& [text, polished] : cases) EXPECT_EQ(polish(text), polished) << text;
}

}  // namespace
}  // namespace mirla::service
