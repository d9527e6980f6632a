#include "ui/first_run.h"

#include <system_error>
#include <thread>

#include "core/log.h"
#include "ui/language_notice.h"
#include "ui/welcome_dialog.h"

namespace mirla {

bool counts_as_set(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case Json::value_t::binary:
        case Json::value_t::array:
        case Json::value_t::object:
            return !value.empty();
    }
    return false;
}

bool welcome_on_first_start() {
    const Json cfg = _load_config();
    const auto found = cfg.find("onboarded");
    if (found != cfg.end() && counts_as_set(*found)) return false;
    WelcomeDialog dialog;
    dialog.exec();
    _save_cfg(Json{{"onboarded", true}});
    return true;
}

void first_start(const LiveSettings& settings, std::function<void(const std::string&)> tell) {
    if (!welcome_on_first_start() || settings.fixed().LEGACY_DIRECT) return;
    try {
        std::thread([base = settings.fixed().BASE_URL, engine = settings.fixed().ENGINE,
                     language = settings.language(), tell = std::move(tell)] {
            const std::string notice = unserved_language_notice(base, engine, language);
            if (notice.empty()) return;
            log_line("[!!] " + notice);
            tell(notice);
        }).detach();
    } catch (const std::system_error& e) {
        log_line(std::string("[!] taalcontrole niet gestart: ") + e.what());
    }
}

}  // namespace mirla
