/*
 * Checks _derive_corrections, which compares a text before and after an edit and returns the
 * replaced stretches as pairs of old and new wording. The tables go through expect_pairs, which
 * compares the full list of pairs in order; only the last test calls the function directly, to
 * pass a limit of its own. A change in nothing but capitals, spacing or punctuation gives no pair,
 * and neither does a pure insertion or deletion or a stretch of too many words.
 */
#include "shared/correction_derivation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirla {
namespace {

using Pairs = std::vector<CorrectionPair>;

// An empty list of pairs is an expectation too: the edit must teach nothing.
struct Case {
    const char* why;
    std::string before, edited;
    Pairs expected;
};

// Taking the array by reference lets the compiler work out its length, so a table can grow without
// a count to keep up.
template <std::size_t N>
void expect_pairs(const Case (&cases)[N]) {
    for (const auto& c : cases) {
        // The trace adds the row's reason to a failure, and the loop goes on to the other rows.
        SCOPED_TRACE(c.why);
        EXPECT_EQ(_derive_corrections(c.before, c.edited), c.expected) << c.before << " -> " << c.edited;
    }
}

TEST(DeriveCorrections, WorkedExamples) {
    // Amsterdam-West is one word for two, so it counts as a correction even though only a capital
    // and a dash seem to differ. The rephrased sentence shares a few words with the old one, but
    // what changed between them is not a usable pair.
    const Case cases[] = {
        {"one word", "de kat zit op de mat.", "de kaat zit op de mat.", {{"kat", "kaat"}}},
        {"two words by one",
         "ik woon in amsterdam west",
         "ik woon in Amsterdam-West",
         {{"amsterdam west", "Amsterdam-West"}}},
        {"a name", "bel Peter op", "bel Pieter op", {{"Peter", "Pieter"}}},
        {"punctuation only", "hallo wereld", "hallo, wereld.", {}},
        {"case only", "stuur het naar jan de vries graag", "stuur het naar Jan de Vries graag", {}},
        {"rephrased",
         "we gaan morgen naar de bioscoop en daarna eten",
         "we gaan overmorgen met z'n allen naar het theater",
         {}},
        {"a deletion", "de de kat", "de kat", {}},
    };
    expect_pairs(cases);
}

TEST(DeriveCorrections, SpansWhiteSpaceAndPlaces) {
    // A stretch may have up to three words on each side, and each side is held to that by itself:
    // three by three passes, while four by one and one by four do not. An inserted word beside a
    // replaced one joins it, so kat becomes grote kaat. Signs such as ½ count as content; if they
    // were dropped like punctuation, ½ and ¼ would look the same.
    const Case cases[] = {
        {"identical", "de kat zit", "de kat zit", {}},
        {"white space only", "de  kat\tzit\n", " de kat zit", {}},
        {"both empty", "", "", {}},
        {"everything inserted", "", "de kat", {}},
        {"everything removed", "de kat", "   ", {}},
        {"no-break and em spaces split words", "de\u00a0kat\u2003zit", "de kaat zit", {{"kat", "kaat"}}},
        {"narrow no-break space splits words", "de\u202fkat", "de kaat", {{"kat", "kaat"}}},
        {"white space at the ends makes no empty words", "  kat  ", "kaat", {{"kat", "kaat"}}},
        {"three by three", "ik zag a b c gisteren", "ik zag x y z gisteren", {{"a b c", "x y z"}}},
        {"four by one", "ik zag a b c d gisteren", "ik zag x gisteren", {}},
        {"one by four", "ik zag a gisteren", "ik zag w x y z gisteren", {}},
        {"an insertion next to a replacement is one replacement",
         "de kat zit",
         "de grote kaat zit",
         {{"kat", "grote kaat"}}},
        {"places in text order",
         "de kat zit op de mat",
         "de kaat zit op de mad",
         {{"kat", "kaat"}, {"mat", "mad"}}},
        {"digits count", "om 10 uur", "om 11 uur", {{"10", "11"}}},
        {"other numbers count as digits", "een ½ liter", "een ¼ liter", {{"½", "¼"}}},
    };
    expect_pairs(cases);
}

TEST(DeriveCorrections, TrimsOnlyTheQuotedPunctuationSetFromTheEnds) {
    // Trimming takes full stops, commas, quotes and the like from both ends until none is left, so
    // ...kat!? becomes kat. Brackets and guillemets stay in the pair, as does the apostrophe
    // inside zo'n. A dash between two words still holds a place, so zwart - wit differs from Zwart
    // Wit, but at the end of a stretch it counts for nothing and only the capital of Kat is left.
    const Case cases[] = {
        {"full stop kept out", "de kat.", "de kaat.", {{"kat", "kaat"}}},
        {"every character of the set", "zeg \"kat\"!", "zeg 'kaat'?:;,", {{"kat", "kaat"}}},
        {"repeatedly", "zeg ...kat!?", "zeg kaat", {{"kat", "kaat"}}},
        {"inside stays", "zo'n kat", "z'n kat", {{"zo'n", "z'n"}}},
        {"brackets are not in the set", "de (kat) zit", "de (kaat) zit", {{"(kat)", "(kaat)"}}},
        {"guillemets are not in the set", "de «kat» zit", "de «kaat» zit", {{"«kat»", "«kaat»"}}},
        {"nothing left of one side", "de kat ...", "de kat !!!", {}},
        {"case and punctuation at the ends of words", "Hallo, Wereld!", "hallo wereld", {}},
        {"a dash inside a word goes", "een zwart-wit beeld", "een Zwart-Wit beeld", {}},
        {"a lone dash keeps its place",
         "ik zie zwart - wit beeld",
         "ik zie Zwart Wit beeld",
         {{"zwart - wit", "Zwart Wit"}}},
        {"a lone dash at the end leaves nothing", "de kat - zit", "de Kat zit", {}},
    };
    expect_pairs(cases);
}

TEST(DeriveCorrections, CaseAndPunctuationRulesHoldBeyondAscii) {
    // Texts are compared after lower-casing, not after case folding: ẞ meets ß, but STRASSE
    // becomes strasse and so differs from Straße. Accents are never stripped, so é and e are
    // different letters. A byte that is not valid UTF-8 is carried into the pair unchanged.
    const Case cases[] = {
        {"ë, case and full stop", "ik woon in België", "ik woon in belgië.", {}},
        {"ë is a letter of its own", "ik woon in Belgie", "ik woon in België", {{"Belgie", "België"}}},
        {"É upper-cased", "het café is open", "het CAFÉ, is open", {}},
        {"é is not e", "het café is open", "het cafe is open", {{"café", "cafe"}}},
        {"ß with a capital", "de straße", "de Straße!", {}},
        {"capital ẞ lower-cases to ß", "zo GROẞ", "zo groß", {}},
        {"SS is not ß under lower-casing", "de STRASSE", "de Straße", {{"STRASSE", "Straße"}}},
        {"Greek, final sigma", "η ΟΔΟΣ", "η οδος;", {}},
        {"Greek accent", "καλημέρα κόσμε", "καλημερα κόσμε", {{"καλημέρα", "καλημερα"}}},
        {"Cyrillic case and punctuation", "Привет мир", "привет, мир!", {}},
        {"Cyrillic letter", "город Москва", "город Масква", {{"Москва", "Масква"}}},
        {"malformed bytes stay as they are", "de kat\xff zit", "de kaat\xff zit", {{"kat\xff", "kaat\xff"}}},
    };
    expect_pairs(cases);
}

TEST(DeriveCorrections, SpanLimitIsAParameter) {
    // The third argument is the most words a side may have. Four by four passes with a limit of 4,
    // though the default refuses four words, and with a limit of 1 even two by two is dropped.
    EXPECT_EQ(_derive_corrections("ik zag a b c d gisteren", "ik zag w x y z gisteren", 4),
              (Pairs{{"a b c d", "w x y z"}}));
    EXPECT_EQ(_derive_corrections("ik zag a b gisteren", "ik zag x y gisteren", 1), Pairs{});
}

}  // namespace
}  // namespace mirla
