#pragma once
#include <string_view>

// The files of src/service/pages/assets/, byte for byte as they are there, built into the program.
namespace mirla::service::assets {

extern const std::string_view house_css;  // the sign-in pages' style sheet, on which the web app's builds
extern const std::string_view app_css;    // the web app's own additions to it
// The web app's script: shows the section the address's fragment names (without a script all three stay in
// order), keeps the fragment through the sign-in form, and filters the word list while the user types.
extern const std::string_view app_js;
extern const std::string_view help_html;  // the web app's help section
extern const std::string_view nav_html;   // the web app's navigation between its sections

}  // namespace mirla::service::assets
