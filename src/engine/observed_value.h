#pragma once
#include <atomic>
#include <functional>
#include <mutex>

namespace mirla {

// An atomic value that tells one observer of every change, so that a reader with nothing to do until
// the value changes can wait for the news instead of asking again and again. Safe from any thread. The
// observer runs on the writing thread, outside every lock, and must return at once.
template <class T>
class ObservedValue {
  public:
    explicit ObservedValue(T initial) : value_(initial) {}
    ObservedValue(const ObservedValue&) = delete;
    ObservedValue& operator=(const ObservedValue&) = delete;

    ObservedValue& operator=(T value) {
        if (value_.exchange(value) != value) tell();
        return *this;
    }
    T load() const { return value_.load(); }
    void set_observer(std::function<void()> observer) {
        std::lock_guard guard(mutex_);
        observer_ = std::move(observer);
    }

  private:
    void tell() {
        std::function<void()> observer;
        {
            std::lock_guard guard(mutex_);
            observer = observer_;
        }
        if (observer) observer();
    }

    std::atomic<T> value_;
    std::mutex mutex_;
    std::function<void()> observer_;
};

}  // namespace mirla
