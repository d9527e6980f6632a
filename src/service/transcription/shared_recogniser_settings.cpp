/*
 * Layers the recogniser settings: command line first, then the database, then the defaults for
 * engine and model. Readers go through cached, which calls fresh for a new read and unsealing, and
 * with_overrides then combines the layers. store works on the database directly and drops the
 * cache when it has written. mutex_ guards the cache, its time and the last problem, and is not
 * held during a query or while the key file is read.
 */
#include "service/transcription/shared_recogniser_settings.h"

#include "service/transcription/upstream_url.h"

namespace mirla::service {
namespace {

const std::string& or_default(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

}  // namespace

SharedRecogniserSettings::SharedRecogniserSettings(Storage& storage, RecogniserOverrides overrides,
                                                   KeyFile key_file, Log log,
                                                   std::chrono::milliseconds max_age)
    : storage_(storage),
      overrides_(std::move(overrides)),
      key_file_(std::move(key_file)),
      log_(std::move(log)),
      max_age_(max_age) {}

// An empty problem clears the memory, so a fault that goes away and returns is logged again. log_
// runs with mutex_ held and must not call back into this object, as the mutex is not recursive.
void SharedRecogniserSettings::note_problem(const std::string& problem) {
    std::lock_guard lock(mutex_);
    if (problem == last_problem_) return;
    last_problem_ = problem;
    if (!problem.empty()) log_("[!] " + problem);
}

// Exceptions from the storage pass through to cached. A sealed key that cannot be opened is no
// exception: the other settings are returned with an empty key and the problem is noted.
SharedRecogniserSettings::Read SharedRecogniserSettings::fresh() {
    Read read{storage_.recogniser_settings(), {}};
    std::string problem;
    if (!read.stored.sealed_whisper_key.empty()) {
        // Passes false because a newly made key could not open what is already sealed.
        const SealingKey key = read_sealing_key(key_file_, false);
        const auto plain = key.key ? unseal(*key.key, read.stored.sealed_whisper_key) : std::nullopt;
        if (plain)
            read.key = *plain;
        else
            problem = "de opgeslagen sleutel van de Whisper-server is niet te gebruiken: " +
                      (key.key ? std::string("het sleutelbestand is een ander dan waarmee hij is opgeslagen")
                               : key.problem);
    }
    note_problem(problem);
    return read;
}

SharedRecogniserSettings::Read SharedRecogniserSettings::cached(std::chrono::milliseconds max_age) {
    {
        std::lock_guard lock(mutex_);
        // The comparison is strict, so a maximum age of zero is never met and forces a new read,
        // as view needs. With two seconds, a cache 1.9 seconds old still serves.
        if (cache_ && std::chrono::steady_clock::now() - read_at_ < max_age) return *cache_;
    }
    try {
        Read read = fresh();
        std::lock_guard lock(mutex_);
        cache_ = read;
        read_at_ = std::chrono::steady_clock::now();
        return read;
    } catch (const std::exception& e) {
        // A database that is briefly away leaves the last settings in force rather than none.
        note_problem(std::string("instellingen van de herkenner niet gelezen: ") + e.what());
        // read_at_ is left alone, so once the cache is too old each call tries the database again.
        // Before any successful read, the empty Read leaves just overrides and defaults.
        std::lock_guard lock(mutex_);
        return cache_ ? *cache_ : Read{};
    }
}

RecogniserChoice SharedRecogniserSettings::with_overrides(const RecogniserSettings& stored,
                                                          const std::string& key) const {
    const RecogniserChoice defaults;
    RecogniserChoice choice;
    // An override counts as soon as it is present, even when empty: an empty whisper_url there
    // switches off a stored upstream. An empty stored engine or model means the default instead;
    // the URL and key have none.
    choice.default_engine = overrides_.engine.value_or(or_default(stored.engine, defaults.default_engine));
    choice.whisper_url = overrides_.whisper_url.value_or(stored.whisper_url);
    choice.whisper_key = overrides_.whisper_key.value_or(key);
    choice.whisper_model =
        overrides_.whisper_model.value_or(or_default(stored.whisper_model, defaults.whisper_model));
    return choice;
}

RecogniserChoice SharedRecogniserSettings::current() {
    const Read read = cached(max_age_);
    return with_overrides(read.stored, read.key);
}

RecogniserSettingsView SharedRecogniserSettings::view() {
    const Read read = cached(std::chrono::milliseconds::zero());
    const RecogniserChoice in_force = with_overrides(read.stored, read.key);
    RecogniserSettingsView view;
    view.engine = in_force.default_engine;
    view.whisper_url = in_force.whisper_url;
    view.whisper_model = in_force.whisper_model;
    // A stored key counts as set even when the key file cannot open it at the moment.
    view.key_set = !in_force.whisper_key.empty() || !read.stored.sealed_whisper_key.empty();
    view.engine_fixed = overrides_.engine.has_value();
    view.url_fixed = overrides_.whisper_url.has_value();
    view.key_fixed = overrides_.whisper_key.has_value();
    view.model_fixed = overrides_.whisper_model.has_value();
    return view;
}

// Starts from the settings in force and lays the unsaved form over them, except where an override
// fixes the field. Nothing is stored.
RecogniserChoice SharedRecogniserSettings::trial_choice(const RecogniserChange& change) {
    RecogniserChoice choice = current();
    if (!overrides_.whisper_url) choice.whisper_url = change.whisper_url;
    if (!overrides_.whisper_model)
        choice.whisper_model = or_default(change.whisper_model, DEFAULT_WHISPER_MODEL);
    // With clear_key and no new key this copies the empty string, so the trial runs without a key.
    // With neither, the key in force stays.
    if (!overrides_.whisper_key && (change.clear_key || !change.whisper_key.empty()))
        choice.whisper_key = change.whisper_key;
    return choice;
}

std::string SharedRecogniserSettings::store(const RecogniserChange& posted) {
    RecogniserChange change = posted;
    RecogniserSettings stored;
    try {
        // Read from the database and not the cache, because the whole record is written back and
        // an old copy would undo what another instance saved.
        stored = storage_.recogniser_settings();
    } catch (const std::exception& e) {
        log_(std::string("[!] instellingen van de herkenner niet gelezen: ") + e.what());
        return "De instellingen konden niet worden opgeslagen. Probeer het zo opnieuw.";
    }
    // A field the command line fixes is not on the form; what the database holds for it stays.
    if (overrides_.engine) change.engine = or_default(stored.engine, RecogniserChoice{}.default_engine);
    if (overrides_.whisper_url) change.whisper_url = stored.whisper_url;
    if (overrides_.whisper_model) change.whisper_model = stored.whisper_model;
    // With no new key and no clearing, the sealed key in `stored` is written back untouched.
    if (overrides_.whisper_key) {
        change.whisper_key.clear();
        change.clear_key = false;
    }
    if (change.engine != "whisper" && change.engine != "pocketsphinx")
        return "Kies een herkenner: whisper of pocketsphinx.";
    // An empty URL is accepted and removes the stored upstream address.
    if (!change.whisper_url.empty())
        if (std::string problem = upstream_url_problem(change.whisper_url); !problem.empty()) return problem;
    if (change.whisper_model.size() > 200) return "De modelnaam is te lang.";
    if (change.whisper_key.size() > 1000) return "De API-sleutel is te lang.";
    try {
        stored.engine = change.engine;
        stored.whisper_url = change.whisper_url;
        stored.whisper_model = change.whisper_model;
        // Clearing comes before sealing, so a change that asks for both ends with the new key.
        if (change.clear_key) stored.sealed_whisper_key.clear();
        if (!change.whisper_key.empty()) {
            // May create the key file, since a new key is about to be sealed. A refusal here
            // leaves the database as it was: up to now only the local copy has changed.
            const SealingKey key = read_sealing_key(key_file_, true);
            if (!key.key) {
                log_("[!] API-sleutel van de Whisper-server niet opgeslagen: " + key.problem);
                return "De API-sleutel kan niet veilig worden opgeslagen: deze dienst heeft geen bruikbaar "
                       "sleutelbestand (--secret-key-file). Er is niets gewijzigd.";
            }
            stored.sealed_whisper_key = seal(*key.key, change.whisper_key);
        }
        storage_.store_recogniser_settings(stored);
    } catch (const std::exception& e) {
        log_(std::string("[!] instellingen van de herkenner niet opgeslagen: ") + e.what());
        return "De instellingen konden niet worden opgeslagen. Probeer het zo opnieuw.";
    }
    // Without this, current could go on returning the old settings until max_age_ had passed.
    std::lock_guard lock(mutex_);
    cache_.reset();
    return {};
}

}  // namespace mirla::service
