#include "service/transcription/pocketsphinx_recogniser.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>
#include <type_traits>

#include "service/transcription/missing_model.h"
#include "service/transcription/pause_segmenter.h"
#include "service/transcription/pcm_wav.h"

namespace mirla::service {

// How the model normalises its features. pocketsphinx 0.8+5prealpha turns a decoder that was once fed in
// pieces to the running mean for good, and that mean is wherever the decoder's last utterance left it, so an
// upload's text depended on which streams, of which speakers, the decoder had served before. So an upload
// gets the model's own normalisation back each time (the mean of its whole recording, whatever its level),
// and a stream starts from its speaker's mean (SpeakerMeans).
static_assert(std::is_same_v<mfcc_t, float>, "SpeakerMeans keeps the means as float");
struct PocketsphinxRecogniser::Decoder {
    struct Free {
        void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
    };
    std::unique_ptr<ps_decoder_t, Free> handle;
    cmn_type_t model_normalisation = CMN_BATCH;
    SpeakerMeans::Mean model_mean;  // the model's initial running mean, for a stream before any other

    feat_t* features() const { return ps_get_feat(handle.get()); }
    SpeakerMeans::Mean running_mean() const {
        SpeakerMeans::Mean mean(static_cast<std::size_t>(features()->cmn_struct->veclen));
        cmn_live_get(features()->cmn_struct, mean.data());
        return mean;
    }
    void start_running_mean_at(const SpeakerMeans::Mean& mean) const {
        if (mean.size() == static_cast<std::size_t>(features()->cmn_struct->veclen))
            cmn_live_set(features()->cmn_struct, mean.data());
    }
};

namespace {

struct ConfigFree {
    void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
};

// sphinxbase writes every step, the recognised words among them, to stderr; the service keeps no text.
void silence_sphinx_log() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

bool model_present(const std::filesystem::path& dir) {
    std::error_code error;
    return std::filesystem::is_regular_file(dir / "en-us" / "mdef", error) &&
           std::filesystem::is_regular_file(dir / "en-us.lm.bin", error) &&
           std::filesystem::is_regular_file(dir / "cmudict-en-us.dict", error);
}

// Gives the lease back to the pool on every way out of a recognition.
class Lease {
  public:
    Lease(std::unique_ptr<PocketsphinxRecogniser::Decoder> decoder,
          std::function<void(std::unique_ptr<PocketsphinxRecogniser::Decoder>)> give_back)
        : decoder_(std::move(decoder)), give_back_(std::move(give_back)) {}
    ~Lease() {
        if (decoder_) give_back_(std::move(decoder_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ps_decoder_t* get() const { return decoder_->handle.get(); }
    const PocketsphinxRecogniser::Decoder& decoder() const { return *decoder_; }

  private:
    std::unique_ptr<PocketsphinxRecogniser::Decoder> decoder_;
    std::function<void(std::unique_ptr<PocketsphinxRecogniser::Decoder>)> give_back_;
};

std::unique_ptr<PocketsphinxRecogniser::Decoder> load_decoder(const std::filesystem::path& model_dir) {
    silence_sphinx_log();
    const std::string hmm = (model_dir / "en-us").string(), lm = (model_dir / "en-us.lm.bin").string(),
                      dict = (model_dir / "cmudict-en-us.dict").string();
    // The tree search alone, without the flat pass and the lattice's best path after it: those two run over
    // the whole utterance at its end, so a stream's last utterance was still decoded after the release (a
    // 7 s sentence without a pause waited 220 to 440 ms). On pocketsphinx-testdata the tree search alone
    // makes fewer word errors, not more (15 against 20 in 75 words, whole files), and the upload shares the
    // decoder so that both requests give the same text for the same samples.
    std::unique_ptr<cmd_ln_t, ConfigFree> config(cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(),
                                                             "-lm", lm.c_str(), "-dict", dict.c_str(),
                                                             "-fwdflat", "no", "-bestpath", "no", nullptr));
    if (!config) return nullptr;
    auto decoder = std::make_unique<PocketsphinxRecogniser::Decoder>();
    decoder->handle.reset(ps_init(config.get()));  // the decoder keeps its own reference to the configuration
    if (!decoder->handle || !decoder->features() || !decoder->features()->cmn_struct) return nullptr;
    decoder->model_normalisation = decoder->features()->cmn;
    decoder->model_mean = decoder->running_mean();
    return decoder;
}

// sphinxbase ends the whole process with exit() on a model file it cannot parse, instead of returning an
// error; a damaged model would take the service down with it. So the model is first loaded in a child
// process, which dies in its place. The child only loads and exits: no threads, no locks of the parent's.
// It loads while the service already listens: it holds none of the parent's descriptors (the listening
// socket would outlive a stopped service) and dies with it.
bool loads_in_child_process(const std::filesystem::path& model_dir) {
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close_range(3, ~0U, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        _exit(load_decoder(model_dir) ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fresh decoder's first utterance is slower (about 600 against 420 ms for goforward.raw on the built-in
// model); one second of faint noise at start pays that difference instead of the first user's dictation.
void warm_up(ps_decoder_t* ps) {
    std::vector<std::int16_t> noise(16000);
    std::uint32_t state = 1;
    for (auto& sample : noise) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<std::int16_t>(static_cast<int>(state >> 24) - 128);
    }
    if (ps_start_utt(ps) >= 0) {
        ps_process_raw(ps, noise.data(), noise.size(), FALSE, TRUE);
        ps_end_utt(ps);
    }
}

Recognition unreadable() {
    return Recognition{500, {}, "De ingebouwde spraakherkenning kon deze opname niet verwerken."};
}

Recognition hypothesis_of(ps_decoder_t* ps) {
    std::int32_t score = 0;
    const char* hypothesis = ps_get_hyp(ps, &score);
    return Recognition{200, hypothesis ? hypothesis : "", {}};
}

}  // namespace

PocketsphinxRecogniser::PocketsphinxRecogniser(std::filesystem::path model_dir, std::size_t max_decoders)
    : model_dir_(std::move(model_dir)),
      max_decoders_(max_decoders < 1 ? 1 : max_decoders),
      speaker_means_(SPEAKERS_REMEMBERED) {}

PocketsphinxRecogniser::~PocketsphinxRecogniser() = default;

bool PocketsphinxRecogniser::has_model(const std::string& language) const {
    return language == "en" && model_present(model_dir_);
}

std::unique_ptr<PocketsphinxRecogniser::Decoder> PocketsphinxRecogniser::borrow(std::string& error) {
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        returned_.wait(lock, [&] { return !idle_.empty() || made_ < max_decoders_; });
        --waiting_;
        if (!idle_.empty()) {
            auto decoder = std::move(idle_.back());
            idle_.pop_back();
            return decoder;
        }
        ++made_;  // this thread makes the decoder; others may make theirs meanwhile
    }
    return make_decoder(error);
}

bool PocketsphinxRecogniser::preload(std::string& error) {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (made_ >= max_decoders_) return true;
            ++made_;
        }
        auto decoder = make_decoder(error);
        if (!decoder) return false;
        warm_up(decoder->handle.get());
        give_back(std::move(decoder));
    }
}

std::unique_ptr<PocketsphinxRecogniser::Decoder> PocketsphinxRecogniser::try_borrow(
    const std::function<void()>& wake, std::string& error) {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto decoder = std::move(idle_.back());
            idle_.pop_back();
            return decoder;
        }
        if (made_ >= max_decoders_) {
            wakes_.push_back(wake);
            return nullptr;
        }
        ++made_;
    }
    return make_decoder(error);
}

std::size_t PocketsphinxRecogniser::waiting() {
    std::lock_guard lock(mutex_);
    return waiting_ + wakes_.size();
}

std::size_t PocketsphinxRecogniser::in_use() {
    std::lock_guard lock(mutex_);
    return made_ - idle_.size();
}

// Called with one decoder counted in `made_` for it, which a failure takes back.
std::unique_ptr<PocketsphinxRecogniser::Decoder> PocketsphinxRecogniser::make_decoder(std::string& error) {
    std::unique_ptr<Decoder> decoder;
    if (model_loads()) decoder = load_decoder(model_dir_);
    if (!decoder) {
        std::lock_guard lock(mutex_);
        --made_;
        returned_.notify_one();
        error = "Het Engelse spraakmodel in " + model_dir_.string() +
                " kon niet worden geladen; installeer het pakket pocketsphinx-en-us opnieuw.";
    }
    return decoder;
}

bool PocketsphinxRecogniser::model_loads() {
    std::lock_guard lock(probe_mutex_);
    // A failed trial is tried again on the next request: the model may have been reinstalled meanwhile.
    if (!model_proven_) model_proven_ = loads_in_child_process(model_dir_);
    return model_proven_;
}

void PocketsphinxRecogniser::give_back(std::unique_ptr<Decoder> decoder) {
    std::vector<std::function<void()>> wakes;
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(decoder));
        returned_.notify_one();
        wakes.swap(wakes_);
    }
    // Every waiting stream tries again; those that lose the race wait for the next decoder.
    for (const auto& wake : wakes) wake();
}

Recognition PocketsphinxRecogniser::recognise(const RecognitionInput& input) {
    if (!has_model(input.language)) return Recognition{422, {}, missing_model_detail(input.language)};
    std::string error;
    Lease lease(borrow(error), [this](std::unique_ptr<Decoder> decoder) { give_back(std::move(decoder)); });
    if (!error.empty()) return Recognition{500, {}, error};

    const std::vector<std::int16_t> samples = pcm_samples(input.audio.samples);
    ps_decoder_t* ps = lease.get();
    lease.decoder().features()->cmn = lease.decoder().model_normalisation;
    if (ps_start_utt(ps) < 0 ||
        ps_process_raw(ps, samples.data(), samples.size(), /*no_search=*/FALSE, /*full_utt=*/TRUE) < 0 ||
        ps_end_utt(ps) < 0)
        return unreadable();
    return hypothesis_of(ps);
}

namespace {

// The decoder searches as the samples come; what it still does at an utterance's end (the trace back through
// its word history) grows with the utterance. So the stream closes an utterance at every pause of the speech
// (where a new one loses no word) and joins their texts with a space: at the end of the body only the
// utterance since the last pause is left. Pauses of 400 ms: cutting at 120 or 200 ms made more word errors on
// pocketsphinx-testdata (33 and 27 against 25 in 79 words), at 400 ms as many as the whole-file decoding.
class PocketsphinxStream : public RecognitionStream {
  public:
    using Borrow = std::function<std::unique_ptr<PocketsphinxRecogniser::Decoder>(std::string&)>;
    using GiveBack = std::function<void(std::unique_ptr<PocketsphinxRecogniser::Decoder>)>;
    PocketsphinxStream(Borrow borrow, GiveBack give_back, SpeakerMeans& means, std::string speaker)
        : borrow_(std::move(borrow)),
          give_back_(std::move(give_back)),
          means_(means),
          speaker_(std::move(speaker)) {}
    ~PocketsphinxStream() override {
        // A decoder left inside an utterance would refuse the next one's start.
        if (lease_ && in_utterance_) ps_end_utt(lease_->get());
    }

    bool take(std::span<const std::int16_t> samples) override {
        if (failed_) return true;
        if (!lease_) {
            std::string error;
            auto decoder = borrow_(error);
            if (!error.empty()) {
                fail(Recognition{500, {}, error});
                return true;  // taken, and dropped: the answer is the failure
            }
            if (!decoder) return false;
            lease_ = std::make_unique<Lease>(std::move(decoder), give_back_);
        }
        std::size_t done = 0;
        for (const std::size_t pause : pauses_.take(samples)) {
            if (!decode(samples.subspan(done, pause - done)) || !end_utterance()) return true;
            done = pause;
        }
        decode(samples.subspan(done));
        return true;
    }

    Recognition finish() override {
        if (!failed_ && in_utterance_) end_utterance();
        if (failed_) return *failed_;
        if (decoded_) means_.remember(speaker_, lease_->decoder().running_mean());
        return Recognition{200, text_, {}};
    }

  private:
    bool decode(std::span<const std::int16_t> samples) {
        if (samples.empty()) return true;
        if (!in_utterance_ && ps_start_utt(lease_->get()) < 0) return fail(unreadable());
        if (!decoded_) {
            // The stream's later utterances go on from where its earlier ones left the mean.
            const auto& decoder = lease_->decoder();
            decoder.start_running_mean_at(means_.start_for(speaker_).value_or(decoder.model_mean));
            decoded_ = true;
        }
        in_utterance_ = true;
        // Not a full utterance: the decoder searches as it goes. With the tree search alone, pocketsphinx
        // 0.8+5prealpha aborts the process on an assertion (eval_nonroot_chan) when one call brings it
        // seconds of samples, as a body sent in one piece does; in the 100 ms a client sends at a time it
        // does not.
        constexpr std::size_t PIECE = 1600;
        for (std::size_t at = 0; at < samples.size(); at += PIECE) {
            const auto piece = samples.subspan(at, std::min(PIECE, samples.size() - at));
            if (ps_process_raw(lease_->get(), piece.data(), piece.size(), FALSE, /*full_utt=*/FALSE) < 0)
                return fail(unreadable());
        }
        return true;
    }

    bool end_utterance() {
        if (!in_utterance_) return true;
        in_utterance_ = false;
        if (ps_end_utt(lease_->get()) < 0) return fail(unreadable());
        const std::string words = hypothesis_of(lease_->get()).text;
        if (!words.empty()) text_ += (text_.empty() ? "" : " ") + words;
        return true;
    }

    bool fail(Recognition failure) {
        failed_ = std::move(failure);
        return false;
    }

    Borrow borrow_;
    GiveBack give_back_;
    SpeakerMeans& means_;
    const std::string speaker_;
    std::unique_ptr<Lease> lease_;
    PauseWatch pauses_;
    bool in_utterance_ = false;
    bool decoded_ = false;
    std::string text_;
    std::optional<Recognition> failed_;
};

}  // namespace

std::unique_ptr<RecognitionStream> PocketsphinxRecogniser::open_stream(std::function<void()> wake,
                                                                       std::string speaker) {
    return std::make_unique<PocketsphinxStream>(
        [this, wake = std::move(wake)](std::string& error) { return try_borrow(wake, error); },
        [this](std::unique_ptr<Decoder> decoder) { give_back(std::move(decoder)); }, speaker_means_,
        std::move(speaker));
}

}  // namespace mirla::service
