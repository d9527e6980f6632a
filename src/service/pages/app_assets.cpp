/*
 * Puts house_css before app_css, so app_css wins where rules of equal specificity clash.
 */
#include "service/pages/app_page.h"
#include "service/pages/embedded_assets.h"

namespace mirla::service {

std::string app_style() { return std::string(assets::house_css) + std::string(assets::app_css); }

std::string_view app_script() { return assets::app_js; }

}  // namespace mirla::service
