#pragma once
#include <QTimer>
#include <QWidget>
#include <functional>

namespace mirla::test {

// Acts on the next modal dialog or popup menu that opens while this object lives, from inside that
// window's own event loop, so a test can inspect and close what `exec` shows.
class NextWindow {
  public:
    enum Kind { modal, popup };
    NextWindow(Kind kind, std::function<void(QWidget*)> act);
    bool seen() const { return seen_; }

  private:
    QTimer poll_;
    bool seen_ = false;
};

}  // namespace mirla::test
