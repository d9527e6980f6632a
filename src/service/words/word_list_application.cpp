/*
 * Replaces variants in a text by their canonical forms with a single ICU regular expression, and
 * lists canonical forms as a recogniser's hint. apply_word_list asks compiled_for for the pattern,
 * which either finds the list among the recent ones or has compile build it from replacements_of
 * and pattern_of. The order of the replacements ties these steps together: it decides which
 * alternative is tried first, and it numbers the capture groups through which a match finds its
 * canonical form. The recent lists are shared between threads under a mutex.
 */
#include "service/words/word_list_application.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <cstdio>
#include <memory>
#include <set>

namespace mirla::service {
namespace {

struct Replacement {
    std::vector<icu::UnicodeString> words;  // the variant split at white space
    icu::UnicodeString canonical;
    int32_t length = 0;  // code points without the spaces, for longest-first
};

// Steps by code point, so a surrogate pair is never cut in two. Leading, trailing and repeated
// white space gives no empty words, and a blank text gives no words at all; both callers skip that
// case.
std::vector<icu::UnicodeString> split_at_space(const icu::UnicodeString& text) {
    std::vector<icu::UnicodeString> words;
    icu::UnicodeString word;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        if (u_isUWhiteSpace(c)) {
            if (!word.isEmpty()) words.push_back(word);
            word.remove();
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty()) words.push_back(word);
    return words;
}

// Letters and digits stand as themselves; everything else as \x{…}, so that no character of a variant can
// act as regular-expression syntax.
void append_literal(icu::UnicodeString& pattern, const icu::UnicodeString& word) {
    for (int32_t i = 0; i < word.length(); i = word.moveIndex32(i, 1)) {
        const UChar32 c = word.char32At(i);
        if (u_isalpha(c) || u_isdigit(c)) {
            pattern.append(c);
        } else {
            // The longest form, \x{10FFFF}, takes ten characters and a terminator, so it fits.
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\x{%X}", static_cast<unsigned>(c));
            pattern.append(icu::UnicodeString(escaped, -1, icu::UnicodeString::kInvariant));
        }
    }
}

std::vector<Replacement> replacements_of(const std::vector<WordEntry>& words) {
    std::vector<Replacement> replacements;
    std::set<icu::UnicodeString> claimed;  // case-folded variants, each served by the first entry naming it
    for (const WordEntry& entry : words) {
        const icu::UnicodeString canonical = icu::UnicodeString::fromUTF8(entry.canonical);
        for (const std::string& variant : entry.variants) {
            Replacement r{split_at_space(icu::UnicodeString::fromUTF8(variant)), canonical, 0};
            if (r.words.empty()) continue;
            icu::UnicodeString key;
            for (const auto& word : r.words) {
                // The space after each word keeps "ab c" and "a bc" apart, which would otherwise
                // both become "abc". The length leaves those spaces out, so both count as 3.
                key.append(word).append(u' ');
                r.length += word.countChar32();
            }
            if (!claimed.insert(key.foldCase()).second) continue;
            replacements.push_back(std::move(r));
        }
    }
    // A regular expression takes the first alternative that matches, not the longest, so "van der
    // berg" (10) has to come before "van der" (6). The sort is stable: variants of equal length
    // stay in list order.
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Replacement& a, const Replacement& b) { return a.length > b.length; });
    return replacements;
}

// Gives each replacement one capture group and keeps the outer group non-capturing, so that group
// i + 1 belongs to replacement i. "van der" and "kat" become (van\s+der)|(kat) between the two
// edges. Needs at least one replacement: with none the pattern would match empty text.
icu::UnicodeString pattern_of(const std::vector<Replacement>& replacements) {
    static const icu::UnicodeString edge_before(u"(?<![\\p{L}\\p{M}\\p{N}])(?:");
    static const icu::UnicodeString edge_after(u")(?![\\p{L}\\p{M}\\p{N}])");
    icu::UnicodeString pattern(edge_before);
    for (std::size_t i = 0; i < replacements.size(); ++i) {
        pattern.append(i == 0 ? u"(" : u"|(");
        for (std::size_t w = 0; w < replacements[i].words.size(); ++w) {
            if (w > 0) pattern.append(u"\\s+");
            append_literal(pattern, replacements[i].words[w]);
        }
        pattern.append(u')');
    }
    return pattern.append(edge_after);
}

// A word list made into one pattern; ICU patterns are immutable and may serve several threads' matchers.
struct CompiledList {
    std::unique_ptr<icu::RegexPattern> pattern;  // none when ICU could not compile it
    std::vector<icu::UnicodeString> canonicals;  // of capture group i + 1
};

std::shared_ptr<const CompiledList> compile(const std::vector<WordEntry>& words) {
    auto compiled = std::make_shared<CompiledList>();
    const std::vector<Replacement> replacements = replacements_of(words);
    // A list without a usable variant also leaves the pattern null, which apply_word_list takes as
    // nothing to replace.
    if (replacements.empty()) return compiled;
    for (const auto& r : replacements) compiled->canonicals.push_back(r.canonical);
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    compiled->pattern.reset(
        icu::RegexPattern::compile(pattern_of(replacements), UREGEX_CASE_INSENSITIVE, where, status));
    if (U_FAILURE(status)) compiled->pattern.reset();
    return compiled;
}

// Compiling a list of a few hundred variants takes milliseconds, many times the matching; a user's list
// changes seldom between dictations, so the last few lists are kept compiled.
std::shared_ptr<const CompiledList> compiled_for(const std::vector<WordEntry>& words) {
    static std::mutex mutex;
    static std::list<std::pair<std::string, std::shared_ptr<const CompiledList>>> recent;  // most recent first
    constexpr std::size_t KEPT = 32;
    // Every text length-prefixed, so that no two different lists share a key whatever their texts hold.
    std::string key;
    auto add = [&key](const std::string& text) { key.append(std::to_string(text.size())).append(":").append(text); };
    // An entry "ab" with the variant "c" adds 2:ab1[1:c to the key. The count before the bracket
    // tells where the variants stop and the next entry begins.
    for (const WordEntry& entry : words) {
        add(entry.canonical);
        key.append(std::to_string(entry.variants.size())).append("[");
        for (const std::string& variant : entry.variants) add(variant);
    }
    {
        std::lock_guard lock(mutex);
        for (auto it = recent.begin(); it != recent.end(); ++it)
            if (it->first == key) {
                // A hit moves to the front, so the list that falls off the back is the one unused
                // for longest. splice relinks the node, and the loop is left at once.
                recent.splice(recent.begin(), recent, it);
                return recent.front().second;
            }
    }
    // Compiled without the lock, so a long list does not hold up other threads. Two threads may
    // then compile the same list and both store it; that costs a place among the recent ones, but
    // either result serves.
    std::shared_ptr<const CompiledList> compiled = compile(words);
    std::lock_guard lock(mutex);
    recent.emplace_front(std::move(key), compiled);
    // A list dropped here stays alive for as long as a caller still holds its pointer.
    if (recent.size() > KEPT) recent.pop_back();
    return compiled;
}

}  // namespace

std::string apply_word_list(std::string_view text, const std::vector<WordEntry>& words) {
    if (words.empty() || text.empty()) return std::string(text);
    const std::shared_ptr<const CompiledList> list = compiled_for(words);
    if (!list->pattern) return std::string(text);

    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string and does not copy it, so `subject` has to outlive the
    // matcher and stay unchanged.
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    std::unique_ptr<icu::RegexMatcher> matcher(list->pattern->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) return std::string(text);

    icu::UnicodeString result;
    int32_t copied = 0;
    bool replaced = false;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status), end = matcher->end(status);
        // Group 0 is the whole match, so the search starts at 1. Groups that took no part report a
        // start of -1; the first that did tells which replacement matched.
        int32_t group = 1;
        while (group <= matcher->groupCount() && matcher->start(group, status) < 0) ++group;
        if (U_FAILURE(status) || group > matcher->groupCount()) return std::string(text);
        // Copies the text between the previous match and this one, then the canonical form. In "de
        // kat zit" the match runs from 3 to 6: "de " is copied here and " zit" after the loop.
        result.append(subject, copied, start - copied).append(list->canonicals[group - 1]);
        copied = end;
        replaced = true;
    }
    // Returns the caller's own bytes, not the converted string, in which ill-formed UTF-8 has
    // become U+FFFD.
    if (U_FAILURE(status) || !replaced) return std::string(text);
    result.append(subject, copied, subject.length() - copied);
    std::string out;
    return result.toUTF8String(out);
}

std::string vocabulary_hint(const std::vector<WordEntry>& words, std::size_t max_bytes) {
    std::string hint;
    std::set<icu::UnicodeString> named;
    for (const WordEntry& entry : words) {
        const std::vector<icu::UnicodeString> parts = split_at_space(icu::UnicodeString::fromUTF8(entry.canonical));
        if (parts.empty()) continue;
        icu::UnicodeString joined;
        // Puts one space between the parts whatever white space the entry held, so forms that
        // differ only in spacing or case are named once.
        for (const auto& part : parts) joined.append(joined.isEmpty() ? u"" : u" ").append(part);
        icu::UnicodeString key(joined);
        if (!named.insert(key.foldCase()).second) continue;
        std::string form;
        joined.toUTF8String(form);
        const std::size_t grown = hint.size() + (hint.empty() ? 0 : 2) + form.size();
        // Ends the hint at the first form that does not fit, even if a later, shorter one would:
        // with 12 bytes, "Mirla" and "Kubernetes" need 5 + 2 + 10 = 17, so only "Mirla" is given.
        if (grown > max_bytes) break;
        hint += (hint.empty() ? "" : ", ") + form;
    }
    return hint;
}

}  // namespace mirla::service
