// What one read-back pair costs the service: the longest pair the client sends with one word changed, and
// differing stretches built to make the longest-matching-block differ recurse deep, at the word bound.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "service/words/readback_questions.h"

namespace {

std::string repeated(const std::string& unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
}

// Dutch-looking prose of about `chars` characters from a small vocabulary, so common words recur often.
std::string prose(std::size_t chars, std::mt19937& random) {
    static const char* words[] = {"de",   "het",  "een",   "kat",    "zit",    "op",       "mat",
                                  "en",   "we",   "gaan",  "morgen", "naar",   "bioscoop", "daarna",
                                  "eten", "bel",  "Peter", "van",    "dat",    "niet",     "is",
                                  "ook",  "maar", "nog",   "wel",    "dictee", "Mirla"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::string text;
    while (text.size() < chars) text += std::string(words[pick(random)]) + " ";
    text.resize(chars);
    return text;
}

void measure(const char* name, const std::string& inserted, const std::string& read_back) {
    constexpr int RUNS = 5;
    double worst = 0, total = 0;
    bool asked = false;
    for (int i = 0; i < RUNS; ++i) {
        const auto start = std::chrono::steady_clock::now();
        asked = mirla::service::readback_question(inserted, read_back).has_value();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, ms);
        total += ms;
    }
    std::printf("%-44s %7zu/%7zu bytes  mean %9.2f ms  worst %9.2f ms  question=%d\n", name, inserted.size(),
                read_back.size(), total / RUNS, worst, asked);
}

}  // namespace

int main() {
    std::mt19937 random(7);
    const std::string text = prose(20'001, random);
    std::string edited = text;
    edited.replace(edited.find(" kat "), 5, " Kaat ");
    measure("longest pair, one word changed", text, edited);
    std::string far_apart = "Een heel nieuwe eerste zin. " + text;
    far_apart.replace(far_apart.rfind(" kat "), 5, " Kaat ");
    measure("longest pair, a sentence added far away", text, far_apart);
    const std::string field = prose(9'000, random) + " de Kaat zit op de mat " + prose(9'000, random);
    measure("a 60-word dictation inside the longest field", prose(300, random) + " de kat zit op de mat",
            field);
    // Crafted stretches around the bound (words a side times words the other times the fewer) and past it.
    const std::pair<std::size_t, std::size_t> sizes[] = {{250, 250},   {500, 500},    {668, 668},
                                                         {100, 10000}, {172, 10000},  {270, 4000},
                                                         {2000, 2000}, {10000, 10000}};
    for (const auto& [n, m] : sizes) {
        char name[64];
        std::snprintf(name, sizeof name, "staircase, %zu x %zu words", n, m);
        measure(name, repeated("a ", n), "c " + repeated("b a ", m / 2));
        std::snprintf(name, sizeof name, "one word repeated, %zu x %zu words", n, m);
        measure(name, repeated("a ", n), "c " + repeated("a ", m));
        std::snprintf(name, sizeof name, "alternating, %zu x %zu words", n, m);
        measure(name, "c " + repeated("a b ", n / 2), "d " + repeated("b a ", m / 2));
    }
}
