/*
 * Builds a detector whose view of the desktop, sending and clock are lambdas over one struct of
 * settings and records. The test sets the answers, runs the detector and then reads the counters
 * and lists the lambdas filled. The lambdas capture the struct's address, so it must stay in place
 * and outlive each detector it made.
 */
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "terugleesdetectie/terugleesdetectie.h"

namespace mirla::test {

// A field as the fake desktop hands it out. Like UI Automation, every query gives a new object, so
// only the key tells two queries of one field apart.
struct NepVeld {
    std::string naam;
};
using NepElement = std::shared_ptr<const NepVeld>;

inline Terugleesdetectie::Element veld_element(std::string naam) {
    // The element must hold exactly a NepElement: any_cast matches the stored type precisely, so a
    // shared_ptr to a non-const NepVeld would throw bad_any_cast in the lambdas.
    return NepElement(std::make_shared<const NepVeld>(NepVeld{std::move(naam)}));
}

enum class Antwoord { gewoon, none, faalt };
enum class Wachtwoord { nee, ja, faalt };

// A fake desktop and clock for a detector. The test sets what each operation answers and reads what
// the detector asked and sent.
struct NepOmgeving {
    // Atomic, so a test may move the clock while a detector reads it on another thread; the other
    // members have no such protection.
    std::atomic<double> nu{100.0};
    std::optional<std::string> focus = "veld-a";
    bool huidig_faalt = false;
    Antwoord sleutel = Antwoord::gewoon;
    Wachtwoord wachtwoord = Wachtwoord::nee;
    // A field mapped to nullopt reads as having no text, while a field missing from the map makes
    // the read throw out_of_range.
    std::map<std::string, std::optional<std::string>> inhoud{{"veld-a", "de kaat zit"},
                                                             {"veld-b", "iets anders"}};
    bool lees_faalt = false;
    bool verstuur_faalt = false;

    std::vector<std::pair<std::string, std::string>> verstuurd;
    std::vector<std::string> gelezen_velden;
    std::weak_ptr<const NepVeld> laatst_gegeven;
    const NepVeld* gelezen_object = nullptr;
    int klok_aanroepen = 0, huidig_aanroepen = 0, sleutel_aanroepen = 0, wachtwoord_aanroepen = 0,
        lees_aanroepen = 0;

    static const NepVeld& veld(const Terugleesdetectie::Element& element) {
        return *std::any_cast<const NepElement&>(element);
    }

    std::unique_ptr<Terugleesdetectie> detector(double wacht_s = 20.0) {
        return std::make_unique<Terugleesdetectie>(
            [this]() -> Terugleesdetectie::Element {
                ++huidig_aanroepen;
                if (huidig_faalt) throw std::runtime_error("focus kwijt");
                if (!focus) return {};
                Terugleesdetectie::Element element = veld_element(*focus);
                // A weak pointer lets the test see whether the detector still holds the element
                // without keeping it alive itself.
                laatst_gegeven = std::any_cast<const NepElement&>(element);
                return element;
            },
            [this](const Terugleesdetectie::Element& element) {
                ++sleutel_aanroepen;
                if (sleutel == Antwoord::faalt) throw std::runtime_error("geen eigenschappen");
                if (sleutel == Antwoord::none) return Terugleesdetectie::Veldsleutel();
                return Terugleesdetectie::Veldsleutel::van(veld(element).naam);
            },
            [this](const Terugleesdetectie::Element&) {
                ++wachtwoord_aanroepen;
                if (wachtwoord == Wachtwoord::faalt) throw 42;  // not even a std::exception
                return wachtwoord == Wachtwoord::ja;
            },
            [this](const Terugleesdetectie::Element& element) -> std::optional<std::string> {
                ++lees_aanroepen;
                gelezen_velden.push_back(veld(element).naam);
                // Kept for comparing identity with laatst_gegeven; it owns nothing and may dangle
                // once the element is released.
                gelezen_object = std::any_cast<const NepElement&>(element).get();
                if (lees_faalt) throw std::runtime_error("veld onleesbaar");
                return inhoud.at(veld(element).naam);
            },
            [this](const std::string& ingevoegd, const std::string& teruggelezen) {
                // Recorded before the throw, so verstuurd also holds the attempts that failed.
                verstuurd.emplace_back(ingevoegd, teruggelezen);
                if (verstuur_faalt) throw std::runtime_error("geen netwerk");
            },
            wacht_s,
            [this] {
                ++klok_aanroepen;
                return nu.load();
            });
    }

    // Every operation answers normally again; what was recorded stays.
    void herstel() {
        // The focus, the field contents and the clock are not reset either.
        huidig_faalt = lees_faalt = verstuur_faalt = false;
        sleutel = Antwoord::gewoon;
        wachtwoord = Wachtwoord::nee;
    }
};

}  // namespace mirla::test
