#pragma once
#include <any>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace mirla {

// Default wait in seconds between remembering an insertion and reading its field back.
inline constexpr double WACHT_S_STANDAARD = 20.0;
// Longest read-back text, in code points, that is handed on.
inline constexpr std::size_t MAX_VELDTEKST = 20000;

// Remembers the text last inserted into a field and reads that field back once, when the wait is over or
// the focus has left the field, handing both texts on when they differ. Everything that touches the
// outside world is injected, so the rules run with fakes.
//
// Threads: `onthoud`, `tick` and `wacht_s` belong to one thread; `vergeet` may come from any other.
// No injected operation runs while the detector's mutex is held.
class Terugleesdetectie {
  public:
    // A UI element, opaque to the detector: stored and handed back unchanged. None when it holds no value.
    using Element = std::any;

    // The identity of a field, comparable for equality. None equals none and differs from every present
    // key; keys made from different types differ.
    class Veldsleutel {
      public:
        Veldsleutel() = default;

        template <std::equality_comparable T>
        static Veldsleutel van(T waarde) {
            Veldsleutel sleutel;
            sleutel._waarde = std::make_shared<const Getypt<T>>(std::move(waarde));
            return sleutel;
        }

        bool is_none() const noexcept { return _waarde == nullptr; }

        // A comparison that throws counts as "differs". Never fails.
        friend bool operator==(const Veldsleutel& a, const Veldsleutel& b) noexcept {
            if (!a._waarde || !b._waarde) return a._waarde == b._waarde;
            return a._waarde->gelijk(*b._waarde);
        }

      private:
        struct Waarde {
            virtual ~Waarde() = default;
            virtual bool gelijk(const Waarde& ander) const noexcept = 0;
        };
        template <class T>
        struct Getypt final : Waarde {
            explicit Getypt(T w) : waarde(std::move(w)) {}
            bool gelijk(const Waarde& ander) const noexcept override {
                try {
                    const auto* zelfde = dynamic_cast<const Getypt*>(&ander);
                    return zelfde != nullptr && static_cast<bool>(zelfde->waarde == waarde);
                } catch (...) {
                    return false;
                }
            }
            T waarde;
        };
        std::shared_ptr<const Waarde> _waarde;
    };

    using HuidigElement = std::function<Element()>;
    using SleutelVan = std::function<Veldsleutel(const Element&)>;
    using IsWachtwoordveld = std::function<bool(const Element&)>;
    using LeesVeld = std::function<std::optional<std::string>(const Element&)>;
    using Verstuur = std::function<void(const std::string& ingevoegd, const std::string& teruggelezen)>;
    using Klok = std::function<double()>;

    // Any of the five operations may throw; an empty `klok` means the process's monotonic clock in seconds.
    Terugleesdetectie(HuidigElement huidig_element, SleutelVan sleutel_van,
                      IsWachtwoordveld is_wachtwoordveld, LeesVeld lees_veld, Verstuur verstuur,
                      double wacht_s = WACHT_S_STANDAARD, Klok klok = nullptr);

    Terugleesdetectie(const Terugleesdetectie&) = delete;
    Terugleesdetectie& operator=(const Terugleesdetectie&) = delete;

    // Seconds after remembering at which the read-back is due; a new value counts from the next `tick`.
    std::atomic<double> wacht_s;

    // Drops whatever is pending, then remembers `tekst` (UTF-8, kept as given) for the focused field unless
    // it is blank, nothing has the focus or the field is a password field. Never fails.
    void onthoud(const std::optional<std::string>& tekst);
    // Drops the pending read-back, if any. Never fails.
    void vergeet();
    // When the pending read-back is due: drops it, reads the field once and hands on both texts when they
    // differ. Never fails.
    void tick() noexcept;
    // Whether the pending read-back is due: by time, or because the focus is no longer in its keyed field.
    bool _is_het_zover();

    // Calls `fn` and gives its result, or `bij_fout` when it throws. Never fails.
    template <class Fn, class T>
    static T _veilig(Fn&& fn, T bij_fout) noexcept {
        try {
            return T(std::invoke(std::forward<Fn>(fn)));
        } catch (...) {
            return bij_fout;
        }
    }

  private:
    // The clock reading, or none when the clock failed.
    std::optional<double> _klok_lezen() const;
    // Clears the four state fields and marks the change. The mutex is held.
    void _leeg_maken();

    HuidigElement _huidig_element;
    SleutelVan _sleutel_van;
    IsWachtwoordveld _is_wachtwoordveld;
    LeesVeld _lees_veld;
    Verstuur _verstuur;
    Klok _klok;

    std::mutex _mutex;
    std::optional<std::string> _ingevoegd;
    Element _element;
    Veldsleutel _sleutel;
    double _op = 0.0;
    // Bumped by every change of the four fields, so a step that ran without the mutex can tell that
    // another thread emptied or replaced the pending read-back in the meantime.
    std::uint64_t _versie = 0;
};

}  // namespace mirla
