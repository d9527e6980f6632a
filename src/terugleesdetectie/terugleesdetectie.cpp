#include "terugleesdetectie/terugleesdetectie.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <chrono>
#include <string_view>

namespace mirla {
namespace {

double monotone_seconden() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// True when the text holds nothing but Unicode white space. A malformed byte counts as a character.
bool is_leeg_of_wit(std::string_view tekst) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(tekst.data());
    const auto lengte = static_cast<int32_t>(tekst.size());
    for (int32_t i = 0; i < lengte;) {
        UChar32 c;
        U8_NEXT(bytes, i, lengte, c);
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return true;
}

// Whether the text is longer than `grens` code points; a malformed byte counts as one.
bool langer_dan(std::string_view tekst, std::size_t grens) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(tekst.data());
    const auto lengte = static_cast<int32_t>(tekst.size());
    std::size_t tekens = 0;
    for (int32_t i = 0; i < lengte; ++tekens) {
        if (tekens == grens) return true;
        UChar32 c;
        U8_NEXT(bytes, i, lengte, c);
    }
    return false;
}

}  // namespace

Terugleesdetectie::Terugleesdetectie(HuidigElement huidig_element, SleutelVan sleutel_van,
                                     IsWachtwoordveld is_wachtwoordveld, LeesVeld lees_veld,
                                     Verstuur verstuur, double wacht_s, Klok klok)
    : wacht_s(wacht_s),
      _huidig_element(std::move(huidig_element)),
      _sleutel_van(std::move(sleutel_van)),
      _is_wachtwoordveld(std::move(is_wachtwoordveld)),
      _lees_veld(std::move(lees_veld)),
      _verstuur(std::move(verstuur)),
      _klok(klok ? std::move(klok) : Klok(monotone_seconden)) {}

void Terugleesdetectie::_leeg_maken() {
    _ingevoegd.reset();
    _element.reset();
    _sleutel = Veldsleutel();
    _op = 0.0;
    ++_versie;
}

std::optional<double> Terugleesdetectie::_klok_lezen() const {
    // The clock is not expected to fail; should it, the time rule simply cannot fire.
    return _veilig([this] { return std::optional<double>(_klok()); }, std::optional<double>());
}

void Terugleesdetectie::vergeet() {
    std::lock_guard lock(_mutex);
    _leeg_maken();
}

void Terugleesdetectie::onthoud(const std::optional<std::string>& tekst) {
    std::uint64_t versie;
    {
        std::lock_guard lock(_mutex);
        _leeg_maken();
        versie = _versie;
    }
    if (!tekst || is_leeg_of_wit(*tekst)) return;
    Element element = _veilig(_huidig_element, Element());
    if (!element.has_value()) return;
    if (_veilig([&] { return _is_wachtwoordveld(element); }, true)) return;
    Veldsleutel sleutel = _veilig([&] { return _sleutel_van(element); }, Veldsleutel());
    const std::optional<double> op = _klok_lezen();
    if (!op) return;

    std::lock_guard lock(_mutex);
    // A vergeet from another thread while the focused field was being examined wins: the user may have
    // switched read-back learning off.
    if (_versie != versie) return;
    _ingevoegd = *tekst;
    _element = std::move(element);
    _sleutel = std::move(sleutel);
    _op = *op;
    ++_versie;
}

bool Terugleesdetectie::_is_het_zover() {
    double op;
    Veldsleutel sleutel;
    {
        std::lock_guard lock(_mutex);
        op = _op;
        sleutel = _sleutel;
    }
    const std::optional<double> nu = _klok_lezen();
    if (nu && *nu - op >= wacht_s.load()) return true;
    if (sleutel.is_none()) return false;

    const Element huidig = _veilig(_huidig_element, Element());
    const Veldsleutel huidige_sleutel =
        huidig.has_value() ? _veilig([&] { return _sleutel_van(huidig); }, Veldsleutel()) : Veldsleutel();
    return !(huidige_sleutel == sleutel);
}

void Terugleesdetectie::tick() noexcept {
    std::uint64_t versie;
    {
        std::lock_guard lock(_mutex);
        if (!_ingevoegd) return;
        versie = _versie;
    }
    if (!_is_het_zover()) return;

    std::string ingevoegd;
    Element element;
    {
        std::lock_guard lock(_mutex);
        if (_versie != versie) return;
        ingevoegd = std::move(*_ingevoegd);
        element = std::move(_element);
        _leeg_maken();
    }
    // Asked again at read time: the field may have turned into a password field since.
    if (_veilig([&] { return _is_wachtwoordveld(element); }, true)) return;
    const std::optional<std::string> teruggelezen =
        _veilig([&] { return _lees_veld(element); }, std::optional<std::string>());
    if (!teruggelezen || teruggelezen->empty() || langer_dan(*teruggelezen, MAX_VELDTEKST)) return;
    if (*teruggelezen == ingevoegd) return;
    _veilig(
        [&] {
            _verstuur(ingevoegd, *teruggelezen);
            return true;
        },
        false);
}

}  // namespace mirla
