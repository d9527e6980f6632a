#include <cstdint>
#include <optional>
#include <vector>

#include "service/http/http_bounds.h"
#include "service/http/http_helpers.h"
#include "service/http/route_context.h"
#include "service/http/transcription_answer.h"

namespace mirla::service {
namespace {

// A client that sends as it records must get to the longest recording before its deadline.
static_assert(HttpBounds{}.stream_deadline >= std::chrono::milliseconds(MAX_STREAM_SAMPLES / 16));

// The body of POST /transcribe/stream: one line of JSON with the upload's text fields, then the samples
// (16-bit little-endian, mono, 16 kHz, no header) until the body ends. A fault found on the way is answered
// once the body has ended: until then the answer cannot be sent, and the rest is read and dropped.
class DictationStream : public BodyStream {
  public:
    DictationStream(Transcriber& transcriber, std::vector<WordEntry> words, std::string speaker,
                    std::function<void()> wake)
        : transcriber_(transcriber),
          words_(std::move(words)),
          speaker_(std::move(speaker)),
          wake_(std::move(wake)) {}

    std::size_t take(std::string_view bytes) override {
        if (refusal_) return bytes.size();
        std::size_t used = 0;
        if (!stream_) {
            used = take_head(bytes);
            if (refusal_ || !stream_) return bytes.size();
        }
        return used + take_samples(bytes.substr(used));
    }

    void finish(httplib::Response& res) override {
        if (refusal_) return answer_transcription(*refusal_, engine_, res);
        if (!stream_) return answer_transcription(bad_head(), engine_, res);
        answer_transcription(stream_->finish(), engine_, res);
    }

  private:
    static TranscriptionOutcome bad_head() {
        return refusal(
            400,
            "De eerste regel van de stroom is geen JSON-object met de tekstvelden language, polish, "
            "engine, app en platform (ten hoogste 4096 bytes, afgesloten met een regeleinde).");
    }

    // Up to the line end; opens the recogniser's stream once the line is whole.
    std::size_t take_head(std::string_view bytes) {
        const std::size_t end = bytes.find('\n');
        head_.append(bytes.substr(0, end));
        if (head_.size() > MAX_STREAM_HEAD_BYTES) {
            refusal_ = bad_head();
            return bytes.size();
        }
        if (end == std::string_view::npos) return bytes.size();
        const std::optional<StreamRequest> request = read_head();
        if (!request) {
            refusal_ = bad_head();
            return bytes.size();
        }
        engine_ = request->engine;
        StreamOpening opening = transcriber_.open_stream(*request, wake_);
        if (!opening.stream) refusal_ = std::move(opening.refusal);
        stream_ = std::move(opening.stream);
        head_.clear();
        return end + 1;
    }

    std::optional<StreamRequest> read_head() {
        const Json head = Json::parse(head_, nullptr, /*allow_exceptions=*/false);
        if (!head.is_object()) return std::nullopt;
        for (const char* name : {"language", "polish", "engine", "app", "platform"})
            if (head.contains(name) && !head.at(name).is_string()) return std::nullopt;
        const auto field = [&](const char* name) {
            return text_field(head.contains(name) ? head.at(name).get<std::string>() : std::string());
        };
        return StreamRequest{field("language"), field("engine"), field("polish"), words_, speaker_};
    }

    // Whole samples only; an odd last byte waits for its partner.
    std::size_t take_samples(std::string_view bytes) {
        const std::size_t whole = (odd_.size() + bytes.size()) / 2;
        if (whole == 0) {
            odd_.append(bytes);
            return bytes.size();
        }
        if (taken_ + whole > MAX_STREAM_SAMPLES) {
            refusal_ =
                refusal(413, "De opname is langer dan de " + std::to_string(MAX_STREAM_SAMPLES / 16000) +
                                 " seconden die de dienst aanneemt.");
            stream_.reset();
            return bytes.size();
        }
        std::vector<std::int16_t> samples(whole);
        for (std::size_t i = 0; i < whole; ++i) {
            const std::size_t at = 2 * i;
            const auto byte = [&](std::size_t k) {
                return static_cast<unsigned char>(k < odd_.size() ? odd_[k] : bytes[k - odd_.size()]);
            };
            samples[i] = static_cast<std::int16_t>(byte(at) | byte(at + 1) << 8);
        }
        if (!stream_->take(samples)) return 0;
        taken_ += whole;
        const std::size_t rest = (odd_.size() + bytes.size()) % 2;
        odd_.assign(bytes.substr(bytes.size() - rest));
        return bytes.size();
    }

    Transcriber& transcriber_;
    std::vector<WordEntry> words_;
    std::string speaker_;
    std::function<void()> wake_;
    std::string head_, engine_, odd_;
    std::unique_ptr<TranscriptionStream> stream_;
    std::optional<TranscriptionOutcome> refusal_;
    std::size_t taken_ = 0;
};

}  // namespace

void add_transcribe_stream_route(Router& server, RouteContext& context) {
    // The token is checked from the head, so a stranger's stream is refused before its first sample; the
    // static key of the legacy direct mode stands in for a user without a word list, as for the upload.
    server.PostStream("/transcribe/stream",
                      [&context](const httplib::Request& req, httplib::Response& res,
                                 std::function<void()> wake) -> std::unique_ptr<BodyStream> {
                          const std::string token = bearer_token(req);
                          std::vector<WordEntry> words;
                          std::string speaker;
                          if (!is_static_key(token, context.api_key)) {
                              const auto user = context.accounts.user_for_access(token);
                              if (!user) {
                                  answer_detail(res, 401, "Niet ingelogd of de sessie is verlopen.");
                                  return nullptr;
                              }
                              words = context.storage.words(user->id);
                              speaker = std::to_string(user->id);
                          }
                          return std::make_unique<DictationStream>(context.transcriber, std::move(words),
                                                                   std::move(speaker), std::move(wake));
                      });
}

}  // namespace mirla::service
