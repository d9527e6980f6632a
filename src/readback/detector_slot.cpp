/*
 * Serialises creation under a mutex, then publishes the pointer for readers without the lock.
 */
#include "readback/detector_slot.h"

namespace mirla {

Terugleesdetectie& DetectorSlot::get_or_make(const Make& make) {
    std::lock_guard lock(mutex_);
    if (!owned_) {
        owned_ = make();
        published_.store(owned_.get());
    }
    return *owned_;
}

}  // namespace mirla
