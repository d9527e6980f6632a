/*
 * Matches the whole address against one shape; the pattern admits ports up to 99999, so the number
 * is checked afterwards.
 */
#include "service/http/redirect_rule.h"

#include <regex>

namespace mirla::service {

bool allowed_redirect_uri(const std::string& uri) {
    static const std::regex shape(R"(http://(?:127\.0\.0\.1|localhost):([1-9][0-9]{0,4})/cb)");
    std::smatch m;
    if (!std::regex_match(uri, m, shape)) return false;
    return std::stoi(m[1].str()) <= 65535;
}

}  // namespace mirla::service
