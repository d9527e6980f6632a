/*
 * Walks the chunks of a RIFF/WAVE upload in memory and hands back views of the samples, copying no
 * audio. `read_wav` first settles the outer frame, then steps from chunk to chunk while
 * remembering "fmt " and "data", and only after the walk lets `format_fault` judge the format.
 * Damage to the structure is therefore reported before an unsuitable sample rate or channel count.
 * Each length is checked against the bytes that remain before anything is read through it.
 */
#include "service/transcription/wav_upload.h"

#include <cstdint>

namespace mirla::service {
namespace {

// The caller must make sure that four bytes exist from `at`. Going through unsigned char keeps a
// byte such as 0x80 from being sign-extended over the higher bytes: 80 3E 00 00 reads as 0x3E80,
// which is 16000.
std::uint32_t le32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint16_t le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

WavCheck refused(std::string detail) { return WavCheck{std::nullopt, std::move(detail)}; }

// The format chunk's fields, judged in the order a user can act on: what kind of audio it is first, the
// derived fields that must agree with it last.
std::string format_fault(std::string_view fmt) {
    // Needs at least 16 bytes, which `read_wav` has checked before it stores the chunk. Extra
    // bytes in a longer format chunk are not looked at.
    const std::uint16_t tag = le16(fmt, 0), channels = le16(fmt, 2), block_align = le16(fmt, 12),
                        bits = le16(fmt, 14);
    const std::uint32_t rate = le32(fmt, 4), byte_rate = le32(fmt, 8);
    if (tag != 1)
        return "Het WAV-bestand bevat geen PCM-audio (formaatcode " + std::to_string(tag) +
               "); verwacht wordt PCM (formaatcode 1).";
    if (channels != 1)
        return "Het WAV-bestand heeft " + std::to_string(channels) + " kanalen; verwacht wordt mono (1 kanaal).";
    if (rate != 16000)
        return "Het WAV-bestand heeft een samplefrequentie van " + std::to_string(rate) +
               " Hz; verwacht wordt 16000 Hz.";
    if (bits != 16)
        return "Het WAV-bestand heeft " + std::to_string(bits) + " bits per sample; verwacht wordt 16 bits.";
    // One mono sample of 16 bits takes 2 bytes, and 16000 of them per second make 32000.
    if (block_align != 2 || byte_rate != 32000)
        return "De kop van het WAV-bestand spreekt zichzelf tegen: bij 16000 Hz mono 16 bits horen een "
               "blokgrootte van 2 en 32000 bytes per seconde.";
    return {};
}

}  // namespace

WavCheck read_wav(std::string_view wav) {
    if (wav.empty()) return refused("Er is geen audio meegestuurd: het deel 'file' ontbreekt of is leeg.");
    if (wav.size() < 12 || wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE")
        return refused("Het meegestuurde bestand is geen WAV-bestand (RIFF/WAVE ontbreekt).");
    // The RIFF length leaves out its own eight-byte header: a file of 32044 bytes must say 32036.
    // Adding in 64 bits keeps a length near 2^32 from wrapping round to a small number.
    if (static_cast<std::uint64_t>(le32(wav, 4)) + 8 != wav.size())
        return refused("De RIFF-lengte in het WAV-bestand (" + std::to_string(le32(wav, 4)) +
                       " bytes) klopt niet met de grootte van het bestand (" + std::to_string(wav.size()) +
                       " bytes); is het afgekapt?");

    std::optional<std::string_view> fmt, data;
    std::size_t at = 12;
    while (at < wav.size()) {
        if (wav.size() - at < 8) return refused("Het WAV-bestand eindigt midden in een blokkop.");
        const std::string_view id = wav.substr(at, 4);
        const std::uint64_t size = le32(wav, at + 4);
        at += 8;
        // `at` is at most `wav.size()` here, so the subtraction cannot wrap. This check must
        // precede `substr`, which would silently shorten the body of a truncated chunk.
        if (size > wav.size() - at)
            return refused("Het blok '" + std::string(id) + "' van het WAV-bestand is langer (" +
                           std::to_string(size) + " bytes) dan wat er van het bestand over is (" +
                           std::to_string(wav.size() - at) + " bytes).");
        const std::string_view body = wav.substr(at, size);
        if (id == "fmt ") {
            if (fmt) return refused("Het WAV-bestand heeft meer dan één fmt-blok.");
            if (data) return refused("Het fmt-blok van het WAV-bestand staat na het data-blok.");
            if (size < 16) return refused("Het fmt-blok van het WAV-bestand is te kort (" + std::to_string(size) +
                                          " bytes; minstens 16).");
            fmt = body;
        } else if (id == "data") {
            // The format must come first, and each of the two chunks may occur once, so there is
            // never a question which format describes which samples.
            if (!fmt) return refused("Het WAV-bestand heeft geen fmt-blok vóór het data-blok.");
            if (data) return refused("Het WAV-bestand heeft meer dan één data-blok.");
            // An odd size would leave half a sample, which `sample_count` would drop unnoticed.
            if (size % 2 != 0)
                return refused("Het data-blok van het WAV-bestand heeft een oneven aantal bytes (" +
                               std::to_string(size) + "); 16-bit samples zijn 2 bytes elk.");
            data = body;
        }
        // RIFF pads every chunk of odd length to an even offset; the pad byte may be missing only at the end.
        at += size + (size % 2 != 0 && at + size < wav.size() ? 1 : 0);
    }
    if (!fmt) return refused("Het WAV-bestand heeft geen fmt-blok.");
    if (std::string fault = format_fault(*fmt); !fault.empty()) return refused(std::move(fault));
    if (!data) return refused("Het WAV-bestand heeft geen data-blok met audio.");
    // A data chunk of zero bytes is accepted and gives a `sample_count` of 0, so a caller that
    // needs sound must check for that itself. The caller's buffer has to outlive the result.
    return WavCheck{PcmAudio{wav, *data}, {}};
}

}  // namespace mirla::service
