/*
 * Carries out the changes to a team's users: adding, disabling and enabling. Each function checks
 * its form fields, changes the account through Accounts, logs who did it to whom by id, and
 * returns the name of the outcome. A refusal returns before anything is logged.
 */
#include "service/http/app_change.h"
#include "service/http/flash_notice.h"
#include "service/http/http_helpers.h"

namespace mirla::service {

std::string add_team_user(RouteContext& context, const Browser& b, const httplib::Request& req,
                          httplib::Response& res) {
    const std::string way = req.get_param_value("wijze"), email = req.get_param_value("email");
    if (way != "wachtwoord" && way != "uitnodiging") return "gebruiker-wijze";
    if (!usable_email(email)) return "gebruiker-email";
    const bool invited = way == "uitnodiging";
    // Empty when no member was added, which is reported as an existing user.
    const auto member =
        context.accounts.add_member(email, invited ? NewUserWay::invitation : NewUserWay::temporary_password);
    if (!member) return "gebruiker-bestaat";
    context.log("gebruiker " + std::to_string(member->user.id) + " toegevoegd door gebruiker " +
                std::to_string(b.user.id) + (invited ? " (uitnodiging)" : " (tijdelijk wachtwoord)"));
    // The secret, an invitation or a temporary password, is passed on only here; the log line and
    // the returned outcome leave it out.
    set_revealed(res, Revealed{invited ? Revealed::invitation : Revealed::temporary_password, member->secret},
                 over_https(context, req));
    return invited ? "gebruiker-uitgenodigd" : "gebruiker-toegevoegd";
}

std::string disable_team_user(RouteContext& context, const Browser& b, const httplib::Request& req,
                              httplib::Response&) {
    const auto id = id_param(req, "gebruiker");
    // Tested before the change, so users can't disable themselves. A missing id compares unequal
    // to any user and falls through to the next line, which reports it as unknown.
    if (id == b.user.id) return "zelf-uitschakelen";
    if (!id || !context.accounts.set_disabled(*id, true)) return "gebruiker-onbekend";
    context.log("gebruiker " + std::to_string(*id) + " uitgeschakeld door gebruiker " +
                std::to_string(b.user.id));
    return "uitgeschakeld";
}

std::string enable_team_user(RouteContext& context, const Browser& b, const httplib::Request& req,
                             httplib::Response&) {
    const auto id = id_param(req, "gebruiker");
    // The check of `id` must come first, because `*id` may only be read when there is one.
    if (!id || !context.accounts.set_disabled(*id, false)) return "gebruiker-onbekend";
    context.log("gebruiker " + std::to_string(*id) + " ingeschakeld door gebruiker " +
                std::to_string(b.user.id));
    return "ingeschakeld";
}

}  // namespace mirla::service
