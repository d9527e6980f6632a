#pragma once
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace mirla::test {

// Acts on each modal window that opens while this object lives, from inside that window's own event
// loop, with the next of `steps`; a window left over when the steps are used up is closed and noted as
// unexpected, so a test never hangs on a dialog it did not foresee. `seen` describes every window acted
// on: its title, and for a message box also its icon and text.
class ModalSteps {
  public:
    using Step = std::function<void(QWidget*)>;
    explicit ModalSteps(std::vector<Step> steps);
    std::vector<std::string> seen;

  private:
    QTimer poll_;
    std::deque<Step> steps_;
    QWidget* last_ = nullptr;
};

}  // namespace mirla::test
