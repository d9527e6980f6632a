#pragma once
#include <functional>

class QWidget;

namespace mirla {

class Account;
class Engine;

// The history window as the pill offers it: run modally over `parent`, pasting and copying through the
// engine, and learning word corrections for whoever is signed in when the user confirms them.
class HistoryWindow {
  public:
    // The account when the client is signed in outside legacy direct mode; null otherwise.
    using SignedInAccount = std::function<Account*()>;

    HistoryWindow(QWidget& parent, Engine& engine, SignedInAccount signed_in_account);

    // Builds the window from the history file as it is now and runs it until it closes.
    void exec() const;

    QWidget& parent() const { return parent_; }
    Engine& engine() const { return engine_; }
    Account* signed_in_account() const { return signed_in_account_(); }

  private:
    QWidget& parent_;
    Engine& engine_;
    const SignedInAccount signed_in_account_;
};

}  // namespace mirla
