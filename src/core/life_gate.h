#pragma once
#include <mutex>

namespace mirla {

// Lets other threads reach an object only while it lives: its owner closes the gate before the object
// goes, and a call already running under the gate ends before `close` returns. Safe from any thread.
template <class T>
class LifeGate {
  public:
    explicit LifeGate(T& object) : object_(&object) {}
    LifeGate(const LifeGate&) = delete;
    LifeGate& operator=(const LifeGate&) = delete;

    // Runs `f` with the object while it lives; afterwards does nothing.
    template <class F>
    void with(F&& f) {
        std::lock_guard lock(mutex_);
        if (object_) f(*object_);
    }
    void close() {
        std::lock_guard lock(mutex_);
        object_ = nullptr;
    }

  private:
    std::mutex mutex_;
    T* object_;
};

}  // namespace mirla
