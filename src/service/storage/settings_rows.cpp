/*
 * Turns recogniser settings into name and value rows and back; both directions walk one table, so
 * a setting added there is both written and read.
 */
#include "service/storage/settings_rows.h"

namespace mirla::service {
namespace {

struct Field {
    const char* name;
    std::string RecogniserSettings::*member;
};
// These names are stored in the database; renaming one loses sight of the value saved under it.
constexpr Field FIELDS[] = {
    {"recogniser.engine", &RecogniserSettings::engine},
    {"recogniser.whisper_url", &RecogniserSettings::whisper_url},
    {"recogniser.whisper_model", &RecogniserSettings::whisper_model},
    {"recogniser.whisper_key_sealed", &RecogniserSettings::sealed_whisper_key},
};

}  // namespace

SettingRows recogniser_rows(const RecogniserSettings& settings) {
    SettingRows rows;
    for (const Field& f : FIELDS) rows.emplace_back(f.name, settings.*f.member);
    return rows;
}

RecogniserSettings recogniser_settings_from(const SettingRows& rows) {
    RecogniserSettings settings;
    // If a name occurs twice, the later row wins.
    for (const auto& [name, value] : rows)
        for (const Field& f : FIELDS)
            if (name == f.name) settings.*f.member = value;
    return settings;
}

}  // namespace mirla::service
