#pragma once
#include <cstddef>
#include <semaphore>

namespace mirla::service {

// Lets at most a few password hashes run at once: each Argon2id run holds 64 MiB, so a burst of sign-ins
// waits its turn instead of multiplying the service's memory.
class HashingGate {
  public:
    explicit HashingGate(std::ptrdiff_t slots) : slots_(slots) {}

    template <class Work>
    auto run(Work&& work) {
        slots_.acquire();
        struct Release {
            std::counting_semaphore<>& slots;
            ~Release() { slots.release(); }
        } release{slots_};
        return work();
    }

  private:
    std::counting_semaphore<> slots_;
};

}  // namespace mirla::service
