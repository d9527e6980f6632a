#pragma once
#include <string>
#include <utility>
#include <vector>

#include "service/storage/storage.h"

namespace mirla::service {

// The rows of service_settings that hold the recogniser settings, by name; both engines store them alike.
using SettingRows = std::vector<std::pair<std::string, std::string>>;
SettingRows recogniser_rows(const RecogniserSettings& settings);
// Rows of other names are left alone; a name without a row stays empty.
RecogniserSettings recogniser_settings_from(const SettingRows& rows);

}  // namespace mirla::service
