#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "service/storage/storage.h"
#include "service/transcription/recogniser_choice.h"
#include "service/transcription/sealing_key.h"

namespace mirla::service {

// What the instance's command line fixes; a value given there wins over the stored one.
struct RecogniserOverrides {
    std::optional<std::string> engine, whisper_url, whisper_key, whisper_model;
};

// What the settings page shows. The key itself never leaves this class towards a page.
struct RecogniserSettingsView {
    std::string engine, whisper_url, whisper_model;
    bool key_set = false;
    bool engine_fixed = false, url_fixed = false, key_fixed = false, model_fixed = false;
};

// A change from the page. `whisper_key` empty keeps the stored key unless `clear_key`.
struct RecogniserChange {
    std::string engine, whisper_url, whisper_key, whisper_model;
    bool clear_key = false;
};

// The recogniser settings of the whole team: stored in the database, sealed key included, with the command
// line's overrides on top. Safe from any thread; never throws.
class SharedRecogniserSettings {
  public:
    using Log = std::function<void(const std::string&)>;
    // Read at most `max_age` ago: another instance's change reaches this one's next dictation within that
    // time (the database has no change notice that SQLite and PostgreSQL share, and one small query every
    // few seconds costs nothing next to a dictation). This instance's own change is seen at once.
    SharedRecogniserSettings(Storage& storage, RecogniserOverrides overrides, KeyFile key_file, Log log,
                             std::chrono::milliseconds max_age = std::chrono::seconds(2));

    RecogniserChoice current();
    // Always read anew: the page after a save is often served by another instance, and a form showing the
    // old values there would put them back on the next save.
    RecogniserSettingsView view();
    // Stores the change; the Dutch reason when it is refused (and nothing is stored), empty when stored.
    std::string store(const RecogniserChange& change);
    // `change` as the recogniser would use it: its key, or the stored one when it leaves the key empty.
    RecogniserChoice trial_choice(const RecogniserChange& change);

  private:
    struct Read {
        RecogniserSettings stored;
        std::string key;  // unsealed
    };
    Read fresh();
    Read cached(std::chrono::milliseconds max_age);
    RecogniserChoice with_overrides(const RecogniserSettings& stored, const std::string& key) const;
    // Logs `problem` once until it changes, so that a broken key file is not logged every few seconds.
    void note_problem(const std::string& problem);

    Storage& storage_;
    const RecogniserOverrides overrides_;
    const KeyFile key_file_;
    const Log log_;
    const std::chrono::milliseconds max_age_;
    std::mutex mutex_;
    std::optional<Read> cache_;
    std::chrono::steady_clock::time_point read_at_;
    std::string last_problem_;
};

}  // namespace mirla::service
