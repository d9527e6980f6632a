#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/audio_gain.h"
#include "engine/log_quote.h"
#include "engine/output_choice.h"
#include "engine/recording_duration.h"
#include "engine/transcription_failure.h"
#include "engine/wav.h"

namespace mirla {
namespace {

using Samples = std::vector<std::int16_t>;

TEST(ApplyGain, RaisesQuietRecordingsInSinglePrecision) {
    struct Case {
        const char* what;
        Samples in, out;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"pure silence", {0, 0, 0}, {0, 0, 0}},
        {"peak 1000: times 25", {1000, -1000, 1, -3, 0}, {25000, -25000, 25, -75, 0}},
        {"peak 1245: still the full gain", {1245, -1}, {31125, -25}},
        {"peak 1246: below the cap", {1246, 623}, {31128, 15564}},
        // 0.95 * 32767 / 20000 = 1.5564325; 1267 gives 1971 in double precision but 1972 in single.
        {"peak 20000", {20000, -20000, 10000, 1267, 3, -1}, {31128, -31128, 15564, 1972, 4, -1}},
        {"peak 7777: single precision rounds the product down", {7777, 6779}, {31128, 27133}},
        {"peak 31128: gain just above 1", {31128, -31128, 1}, {31128, -31128, 1}},
        {"peak 31129: gain below 1, unchanged", {31129, 5, -7}, {31129, 5, -7}},
        {"-32768 counts as 32768, unchanged", {-32768, 100}, {-32768, 100}},
        {"32767 unchanged", {32767, -5}, {32767, -5}},
        {"the lowest value alone sets the peak", {-1000, 999}, {-25000, 24975}},
    };
    for (const auto& c : cases) EXPECT_EQ(apply_gain(c.in), c.out) << c.what;
}

TEST(ApplyGain, OnlyThePeakDecidesTheGain) {
    Samples quiet(16000);
    for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = static_cast<std::int16_t>((i % 41) - 20);
    quiet[8000] = -1000;
    const Samples raised = apply_gain(quiet);
    ASSERT_EQ(raised.size(), quiet.size());
    for (std::size_t i = 0; i < quiet.size(); ++i) ASSERT_EQ(raised[i], quiet[i] * 25) << i;
}

TEST(RecordingDuration, RoundsToTwoDecimalsWithHalvesToEven) {
    struct Case {
        std::size_t samples;
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, 0.0, "0.0"},          {2000, 0.12, "0.12"},   {5600, 0.35, "0.35"},
        {6000, 0.38, "0.38"},     {10000, 0.62, "0.62"},  {14000, 0.88, "0.88"},
        {18000, 1.12, "1.12"},    {22000, 1.38, "1.38"},  {16001, 1.0, "1.0"},
        {24000, 1.5, "1.5"},      {32000, 2.0, "2.0"},    {197440, 12.34, "12.34"},
        {160080, 10.01, "10.01"}, {960000, 60.0, "60.0"}, {57600000, 3600.0, "3600.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recording_duration(c.samples), c.seconds) << c.samples;
        EXPECT_EQ(duration_text(recording_duration(c.samples)), c.text) << c.samples;
    }
}

TEST(ToWav, WritesTheCanonicalHeaderAndLittleEndianSamples) {
    const std::string expected_header(
        "RIFF\x2c\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\x3e\x00\x00\x00\x7d\x00\x00"
        "\x02\x00\x10\x00"
        "data\x08\x00\x00\x00",
        44);
    const std::string expected_data("\x01\x00\xfe\xff\xff\x7f\x00\x80", 8);
    EXPECT_EQ(to_wav({1, -2, 32767, -32768}), expected_header + expected_data);

    const std::string empty = to_wav({});
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(empty.substr(4, 4), std::string("\x24\x00\x00\x00", 4));
    EXPECT_EQ(empty.substr(40, 4), std::string(4, '\0'));

    const std::string minute = to_wav(Samples(960000, 7));
    ASSERT_EQ(minute.size(), 44u + 1920000u);
    EXPECT_EQ(minute.substr(4, 4), std::string("\x24\x4c\x1d\x00", 4));   // 1920036
    EXPECT_EQ(minute.substr(40, 4), std::string("\x00\x4c\x1d\x00", 4));  // 1920000
}

TEST(ChooseOutput, PicksBySettingAndFallsBack) {
    struct Case {
        const char *output, *text, *raw, *chosen;
    };
    const Case cases[] = {
        {"polished", "Gepolijst.", "ruw", "Gepolijst."},
        {"polished", "", "ruw", "ruw"},
        {"polished", "", "", ""},
        {"raw", "Gepolijst.", "ruw", "ruw"},
        {"raw", "Gepolijst.", "", "Gepolijst."},
        {"both", "Gepolijst.", "ruw", "ruw\nGepolijst."},
        {"both", "zelfde", "zelfde", "zelfde"},
        {"both", "Gepolijst.", "", "Gepolijst."},
        {"both", "", "ruw", "ruw"},
        // Compared exactly: another spelling is the default.
        {"Raw", "Gepolijst.", "ruw", "Gepolijst."},
        {"BOTH", "Gepolijst.", "ruw", "Gepolijst."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_output(c.output, c.text, c.raw, "\n"), c.chosen) << c.output << " " << c.text;
    EXPECT_EQ(choose_output("both", "b", "a", " | "), "a | b");
}

TEST(QuotedForLog, EscapesWhatIsNotPrintable) {
    struct Case {
        const char *text, *quoted;
    };
    const Case cases[] = {
        {"Goedemorgen.", "'Goedemorgen.'"},
        {"", "''"},
        {"it's", "\"it's\""},
        {"it's \"x\"", "'it\\'s \"x\"'"},
        {"zeg \"hoi\"", "'zeg \"hoi\"'"},
        {"a\\b", "'a\\\\b'"},
        {"it's \\", "\"it's \\\\\""},
        {"a\tb\nc\rd", "'a\\tb\\nc\\rd'"},
        {"\x01\x1b\x7f", "'\\x01\\x1b\\x7f'"},
        // C1 control, no-break space, soft hyphen.
        {"\u0085\u00a0\u00ad", "'\\x85\\xa0\\xad'"},
        // Format, line and paragraph separators, other spaces, private use, unassigned.
        {"\u200b\ufeff\u2028\u2029\u3000\ue000\u0378", "'\\u200b\\ufeff\\u2028\\u2029\\u3000\\ue000\\u0378'"},
        {"\U000e0001\U000f0000\U0010ffff", "'\\U000e0001\\U000f0000\\U0010ffff'"},
        {"ëé€ß 日本 😀", "'ëé€ß 日本 😀'"},
        // Bytes that are not UTF-8: an invalid lead, a cut-off sequence, an overlong form, a surrogate.
        {"a\xff"
         "b",
         "'a\\xffb'"},
        {"\xc3", "'\\xc3'"},
        {"\xc0\xaf", "'\\xc0\\xaf'"},
        {"\xed\xa0\x80", "'\\xed\\xa0\\x80'"},
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_for_log(c.text), c.quoted) << c.text;
}

TEST(QuotedForLog, RecognisedLineCarriesEngineAndOutput) {
    EXPECT_EQ(recognised_line("whisper", "polished", "Goedemorgen."), "[OK/whisper/polished] 'Goedemorgen.'");
    EXPECT_EQ(recognised_line("whisper", "both", "een\ntwee"), "[OK/whisper/both] 'een\\ntwee'");
}

// Only a service on this computer can be started by the user; the address is shown without path or
// credentials.
TEST(NoAnswerReason, NamesTheAddressAndOnlyForThisComputerHowToStartTheService) {
    struct Case {
        const char* url;
        bool timed_out;
        const char* reason;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8750/transcribe", false,
         "de dienst op http://127.0.0.1:8750 is niet bereikbaar; start hem met 'bash scripts/run.sh' in de "
         "map "
         "van Mirla, of met 'systemctl --user start mirla-service' als Mirla geïnstalleerd is"},
        {"https://ik:geheim@mirla.example.nl/api/transcribe?x=1", false,
         "de dienst op https://mirla.example.nl is niet bereikbaar; controleer de netwerkverbinding"},
        {"http://localhost:9000/transcribe", true,
         "de dienst op http://localhost:9000 antwoordde niet op tijd"},
        {"geen adres", false, "de dienst op geen adres is niet bereikbaar; controleer de netwerkverbinding"},
    };
    for (const auto& c : cases) EXPECT_EQ(no_answer_reason(c.url, c.timed_out), c.reason) << c.url;
}

}  // namespace
}  // namespace mirla
