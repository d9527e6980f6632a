#include "ui/first_run.h"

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

void welcome_on_first_start() {
    const Json cfg = _load_config();
    const auto found = cfg.find("onboarded");
    if (found != cfg.end() && counts_as_set(*found)) return;
    WelcomeDialog dialog;
    dialog.exec();
    _save_cfg(Json{{"onboarded", true}});
}

}  // namespace mirla
