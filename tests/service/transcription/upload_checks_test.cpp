#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "engine/wav.h"
#include "service/transcription/upload_fields.h"
#include "service/transcription/wav_upload.h"

namespace mirla::service {
namespace {

using testing::HasSubstr;

void put16(std::string& wav, std::size_t at, std::uint16_t value) {
    wav[at] = static_cast<char>(value & 0xff);
    wav[at + 1] = static_cast<char>(value >> 8);
}
void put32(std::string& wav, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// The client's own recording of 0.5 s, as it uploads it: header offsets are those of the canonical form.
std::string client_wav() { return to_wav(std::vector<std::int16_t>(8000, 1234)); }

TEST(WavUpload, TheClientsRecordingIsReadWithItsSamples) {
    const std::string wav = client_wav();
    const WavCheck check = read_wav(wav);
    ASSERT_TRUE(check.audio) << check.detail;
    EXPECT_EQ(check.audio->sample_count(), 8000u);
    EXPECT_DOUBLE_EQ(check.audio->seconds(), 0.5);
    EXPECT_EQ(check.audio->samples.data(), wav.data() + 44);
    EXPECT_EQ(check.audio->wav.size(), wav.size());
}

TEST(WavUpload, ChunksBesideFmtAndDataAreSkippedAndOddOnesPadded) {
    std::string wav = client_wav();
    // A LIST chunk of odd length with its pad byte between fmt and data, as sound editors write it.
    const std::string list = std::string("LIST") + std::string("\x03\0\0\0", 4) + "abc" + std::string(1, '\0');
    wav.insert(36, list);
    put32(wav, 4, static_cast<std::uint32_t>(wav.size() - 8));
    const WavCheck check = read_wav(wav);
    ASSERT_TRUE(check.audio) << check.detail;
    EXPECT_EQ(check.audio->sample_count(), 8000u);
    EXPECT_EQ(check.audio->samples[0], static_cast<char>(1234 & 0xff));
}

struct BrokenWav {
    const char* name;
    std::function<void(std::string&)> break_it;
    const char* detail_part;
};

TEST(WavUpload, BrokenHeadersAreRefusedWithTheirReason) {
    const BrokenWav cases[] = {
        {"empty upload", [](std::string& w) { w.clear(); }, "geen audio"},
        {"not RIFF", [](std::string& w) { w.replace(0, 4, "RIFX"); }, "geen WAV-bestand"},
        {"not WAVE", [](std::string& w) { w.replace(8, 4, "AVI "); }, "geen WAV-bestand"},
        {"shorter than a RIFF header", [](std::string& w) { w.resize(10); }, "geen WAV-bestand"},
        {"RIFF length too large (cut off)", [](std::string& w) { w.resize(w.size() - 100); }, "RIFF-lengte"},
        {"RIFF length too small", [](std::string& w) { put32(w, 4, 36); }, "RIFF-lengte"},
        {"data longer than the file",
         [](std::string& w) { put32(w, 40, static_cast<std::uint32_t>(w.size())); }, "langer"},
        {"data length near 4 GiB", [](std::string& w) { put32(w, 40, 0xfffffffe); }, "langer"},
        {"odd data length",
         [](std::string& w) {
             put32(w, 40, 15999);
             w.resize(44 + 15999);
             put32(w, 4, static_cast<std::uint32_t>(w.size() - 8));
         },
         "oneven"},
        {"fmt too short", [](std::string& w) { put32(w, 16, 14); }, "te kort"},
        {"no fmt before data", [](std::string& w) { w.replace(12, 4, "junk"); }, "geen fmt-blok"},
        {"no data chunk", [](std::string& w) { w.replace(36, 4, "dat_"); }, "geen data-blok"},
        {"a header cut inside a chunk header",
         [](std::string& w) {
             w += "LI";
             put32(w, 4, static_cast<std::uint32_t>(w.size() - 8));
         },
         "blokkop"},
        {"IEEE float", [](std::string& w) { put16(w, 20, 3); }, "formaatcode 3"},
        {"stereo", [](std::string& w) { put16(w, 22, 2); }, "2 kanalen"},
        {"44.1 kHz", [](std::string& w) { put32(w, 24, 44100); }, "44100 Hz"},
        {"8-bit", [](std::string& w) { put16(w, 34, 8); }, "8 bits"},
        {"byte rate disagreeing", [](std::string& w) { put32(w, 28, 16000); }, "spreekt zichzelf tegen"},
        {"block align disagreeing", [](std::string& w) { put16(w, 32, 4); }, "spreekt zichzelf tegen"},
        {"two data chunks",
         [](std::string& w) {
             w += std::string("data") + std::string("\x02\0\0\0", 4) + "xx";
             put32(w, 4, static_cast<std::uint32_t>(w.size() - 8));
         },
         "meer dan één data-blok"},
    };
    for (const auto& c : cases) {
        std::string wav = client_wav();
        c.break_it(wav);
        const WavCheck check = read_wav(wav);
        EXPECT_FALSE(check.audio) << c.name;
        EXPECT_THAT(check.detail, HasSubstr(c.detail_part)) << c.name;
    }
}

TEST(UploadFields, LanguageCodesAreReducedToTheirPrimaryLanguage) {
    const std::pair<const char*, const char*> accepted[] = {
        {"en", "en"}, {"EN", "en"}, {"en-US", "en"}, {"pt_BR", "pt"}, {"zh-Hant-TW", "zh"},
        {"fil", "fil"}, {"auto", ""}, {"AUTO", ""}, {"", ""},
    };
    for (const auto& [field, code] : accepted) {
        const LanguageField language = read_language(field);
        ASSERT_TRUE(language.code) << field;
        EXPECT_EQ(*language.code, code) << field;
    }
    for (const char* field : {"e", "engl", "en-", "en--us", "en us", "nl;rm -rf", "12", "en-toolongsubtag", "né"}) {
        const LanguageField language = read_language(field);
        EXPECT_FALSE(language.code) << field;
        EXPECT_THAT(language.detail, HasSubstr("geen taalcode")) << field;
    }
}

TEST(UploadFields, TheDurationMustBeDecimalSecondsThatMatchTheAudio) {
    const std::pair<const char*, double> agreeing[] = {
        {"0.38", 0.375}, {"2.0", 2.0}, {"1.5", 1.5}, {"12.34", 12.34}, {"", 3.0}, {"3", 3.0}, {"3.04", 3.0},
    };
    for (const auto& [field, seconds] : agreeing) EXPECT_EQ(duration_fault(field, seconds), "") << field;

    for (const char* field : {"abc", "-1.0", "1e3", "inf", "nan", " 2.0", "2.0 ", "2,5", "2.", ".5", "0x10", "1234567890"})
        EXPECT_THAT(duration_fault(field, 2.0), HasSubstr("geen duur")) << field;
    EXPECT_EQ(duration_fault("2.10", 2.0), "De opgegeven duur (2.10 s) klopt niet met de lengte van de audio (2.00 s).");
    EXPECT_THAT(duration_fault("0.0", 5.0), HasSubstr("klopt niet"));
}

}  // namespace
}  // namespace mirla::service
