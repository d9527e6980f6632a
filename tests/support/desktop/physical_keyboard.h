#pragma once
#include <memory>
#include <string>

namespace mirla::test {

// The X server's own keyboard device (not the XTest one), driven through XTest's device requests: its
// keys reach the server as a user's hardware keys do, from another device than every XTest user's.
class PhysicalKeyboard {
  public:
    PhysicalKeyboard();
    ~PhysicalKeyboard();
    PhysicalKeyboard(const PhysicalKeyboard&) = delete;
    PhysicalKeyboard& operator=(const PhysicalKeyboard&) = delete;

    // False when the server has no such device; the keys then do nothing.
    bool usable() const;
    // `keysym_name` as xdotool names keys ("Shift_L", "v").
    void press(const std::string& keysym_name);
    void release(const std::string& keysym_name);

  private:
    void send(const std::string& keysym_name, bool pressed);
    struct Connection;  // Xlib stays out of this header: its macros break gtest's
    std::unique_ptr<Connection> connection_;
};

}  // namespace mirla::test
