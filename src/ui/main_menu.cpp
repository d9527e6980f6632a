#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <functional>
#include <optional>
#include <utility>

#include "account/web_account.h"
#include "engine/engine.h"
#include "engine/hotkey.h"
#include "settings/settings_file.h"
#include "ui/menu_choices.h"
#include "ui/pill.h"

namespace mirla {
namespace {

// A submenu of checkable choices, the one equal to `current` checked; each choice calls `choose`.
template <std::size_t N>
void add_choices(QMenu& menu, const char* title, const std::array<MenuChoice, N>& choices,
                 const std::string& current, const std::function<void(const std::string&)>& choose) {
    QMenu* sub = menu.addMenu(title);
    for (const MenuChoice& choice : choices) {
        QAction* action = sub->addAction(choice.label);
        action->setCheckable(true);
        action->setChecked(current == choice.value);
        const std::string value = choice.value;
        QObject::connect(action, &QAction::triggered, sub, [choose, value] { choose(value); });
    }
}

// An item that calls `action` on the web account `web`, which the menu's items keep alive.
void add_web_item(QMenu& menu, const char* text, const std::shared_ptr<WebAccount>& web,
                  void (WebAccount::*action)()) {
    QObject::connect(menu.addAction(text), &QAction::triggered, &menu, [web, action] { ((*web).*action)(); });
}

// Keeps the menu-open flag set for exactly as long as the menu runs, however the run ends.
class MenuOpenFlag {
  public:
    explicit MenuOpenFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~MenuOpenFlag() { flag_ = false; }
    MenuOpenFlag(const MenuOpenFlag&) = delete;
    MenuOpenFlag& operator=(const MenuOpenFlag&) = delete;

  private:
    bool& flag_;
};

// Notes a press on the pill while one of its menus is open. Such a press only closes the menus: Qt passes
// no press that closes a popup on to the window under it on X11, and none at all once the main menu says
// so (which keeps Windows, where it would, from opening a menu inside the closing one). A microphone
// choice leaves the menus open, so without this the user's next click on the pill would be spent.
class PillPressWatch : public QObject {
  public:
    explicit PillPressWatch(const QWidget& pill) : pill_(pill) { qApp->installEventFilter(this); }
    ~PillPressWatch() override { qApp->removeEventFilter(this); }
    PillPressWatch(const PillPressWatch&) = delete;
    PillPressWatch& operator=(const PillPressWatch&) = delete;

    // Where the pill was pressed while the menu ran, once; none when it was not.
    std::optional<QPoint> take() { return std::exchange(pressed_at_, std::nullopt); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress || !qobject_cast<QMenu*>(watched)) return false;
        const auto* press = static_cast<QMouseEvent*>(event);
        const QPoint at = press->globalPosition().toPoint();
        const bool opens = press->button() == Qt::LeftButton || press->button() == Qt::RightButton;
        if (opens && pill_.isVisible() && pill_.frameGeometry().contains(at) && !on_a_menu(at))
            pressed_at_ = at;
        return false;
    }

    // A menu standing over the pill takes the press itself.
    static bool on_a_menu(QPoint at) {
        for (const QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<const QMenu*>(window) && window->isVisible() &&
                window->frameGeometry().contains(at))
                return true;
        return false;
    }

  private:
    const QWidget& pill_;
    std::optional<QPoint> pressed_at_;
};

}  // namespace

void Pill::_add_account_items(QMenu& menu) {
    if (settings_.fixed().LEGACY_DIRECT) return;
    if (Account* account = _signed_in_account()) {
        std::optional<std::string> address = _email->address();
        if (!address || address->empty()) _fetch_email(*account);
        const std::string line = address && !address->empty() ? "✓ " + *address : "✓ Ingelogd";
        menu.addAction(QString::fromStdString(line))->setEnabled(false);
        if (web) add_web_item(menu, "Uitloggen", web, &WebAccount::_logout);
    } else if (web) {
        add_web_item(menu, "Inloggen", web, &WebAccount::_login);
    }
    menu.addSeparator();
}

std::unique_ptr<QMenu> Pill::_build_menu() {
    auto menu = std::make_unique<QMenu>();
    _add_account_items(*menu);

    if (engine.is_snoozed())
        connect(menu->addAction("Hervatten"), &QAction::triggered, this, &Pill::_resume);
    else
        connect(menu->addAction("Verberg voor 1 uur"), &QAction::triggered, this, &Pill::_snooze_1h);

    if (web) {
        add_web_item(*menu, "Instellingen", web, &WebAccount::_open_settings);
        add_web_item(*menu, "Woordenlijst", web, &WebAccount::_open_wordlist);
    }
    menu->addMenu(_build_mic_menu());

    add_choices(*menu, "Talen", LANGS, settings_.language(),
                [this](const std::string& v) { _set_language(v); });
    add_choices(*menu, "Opnametoets", HOTKEYS, settings_.hotkey(),
                [this](const std::string& v) { _set_hotkey(v); });

    if (settings_.ui_automation() && tray) {
        QAction* autohide = menu->addAction("Alleen tonen in tekstvelden");
        autohide->setCheckable(true);
        autohide->setChecked(settings_.autohide());
        connect(autohide, &QAction::triggered, this, &Pill::_toggle_autohide);
    }
    if (settings_.ui_automation()) {
        QAction* learning = menu->addAction("Leren van mijn verbeteringen");
        learning->setCheckable(true);
        learning->setChecked(settings_.teruglees());
        connect(learning, &QAction::triggered, this, &Pill::_toggle_teruglezen);
    }
    menu->addSeparator();

    connect(menu->addAction("Transcriptiegeschiedenis"), &QAction::triggered, this, &Pill::_show_history);
    QAction* paste = menu->addAction("Plak laatste transcriptie");
    paste->setEnabled(!engine.last_text_copy().empty());
    connect(paste, &QAction::triggered, this, &Pill::_paste_last);
    QAction* resend = menu->addAction("Laatste opname opnieuw versturen");
    resend->setEnabled(engine.last_failed_copy().has_value());
    connect(resend, &QAction::triggered, this, &Pill::_resend_last);
    menu->addSeparator();

    if (web) add_web_item(*menu, "Uitleg", web, &WebAccount::_show_help);
    connect(menu->addAction("Afsluiten"), &QAction::triggered, qApp, &QCoreApplication::quit);
    return menu;
}

void Pill::_menu(QPoint pos) {
    {
        MenuOpenFlag open(_menu_open);
        PillPressWatch presses(*this);
        for (std::optional<QPoint> at = pos; at; at = presses.take()) {
            const std::unique_ptr<QMenu> menu = _build_menu();
            menu->setAttribute(Qt::WA_NoMouseReplay);
            menu->exec(*at);
        }
    }
    // The visibility rule rested while the menu ran; a hidden pill has no tick that would catch up.
    _wake();
}

void Pill::_set_language(const std::string& code) {
    settings_.set_language(code);
    _save_cfg(Json{{"language", code}});
}

void Pill::_set_hotkey(const std::string& value) {
    settings_.set_hotkey(value);
    engine.set_req(required_mods(value));
    _save_cfg(Json{{"hotkey", value}});
}

void Pill::_toggle_autohide() {
    const bool on = !settings_.autohide();
    settings_.set_autohide(on);
    _save_cfg(Json{{"autohide", on}});
    if (!on && isHidden()) show();
}

void Pill::_paste_last() { engine.repaste(engine.last_text_copy()); }

void Pill::_resend_last() { engine.resend_last(); }

}  // namespace mirla
