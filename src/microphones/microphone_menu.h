#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/life_gate.h"

class QAction;
class QMenu;
class QMessageBox;
class QWidget;

namespace mirla {

class Engine;
class LiveSettings;

// Runs `work` on a thread of its own that nobody waits for; throws std::system_error when the system
// gives no thread.
using WorkerStart = std::function<void(std::function<void()> work)>;
void start_detached_worker(std::function<void()> work);

// The main menu's microphone submenu: the microphones to choose from, marked as chosen and active, and the
// microphone test with its verdict. Lives on the UI thread; the test records on a thread of its own and
// reports back through `mic_tested`.
class MicrophoneMenu : public QObject {
    Q_OBJECT

  public:
    // `owner` is shown again before a test's verdict; the engine and the settings are the client's;
    // `start_worker` starts the test's recording thread.
    MicrophoneMenu(QWidget& owner, Engine& engine, LiveSettings& settings,
                   WorkerStart start_worker = start_detached_worker);
    ~MicrophoneMenu() override;

    // The submenu as it would open now. It is owned here until the next build replaces it, so that the
    // references below stay valid while it is shown.
    QMenu* _build_mic_menu();
    // The last built submenu; none before the first build.
    QMenu* _mic_menu() const { return menu_.get(); }
    // (label text, marked) of one microphone entry.
    std::pair<QString, bool> _mic_label(const std::string& name, bool following_default,
                                        const std::string& active) const;
    void _refresh_mic_marks();
    void _set_mic(const std::string& name);
    // Starts the test recording and says at once that it listens; the verdict replaces that text when
    // the recording is done, on the UI thread, as does the message that no thread could be had for it.
    void _test_mic();
    void _on_mic_tested(double peak);

  signals:
    void mic_tested(double peak);

  private:
    // A test's message box, shown modally without blocking; it deletes itself when closed.
    static QMessageBox* test_box(const QString& text);

    QWidget& owner_;
    Engine& engine_;
    LiveSettings& settings_;
    const WorkerStart start_worker_;
    // Lets a test that ends after this menu has gone find none rather than a destroyed one.
    const std::shared_ptr<LifeGate<MicrophoneMenu>> gate_ = std::make_shared<LifeGate<MicrophoneMenu>>(*this);
    std::unique_ptr<QMenu> menu_;
    QAction* _mic_default_action = nullptr;
    std::vector<std::pair<QAction*, std::string>> _mic_actions;
    // The boxes of the tests still listening, oldest first; one the user closed early reads as null.
    std::deque<QPointer<QMessageBox>> listening_;
};

}  // namespace mirla
