#include "engine/background_close.h"

#include <system_error>

namespace mirla {

void BackgroundClose::close(std::unique_ptr<CaptureStream> stream, std::atomic<bool>& open_flag,
                            std::function<void()> after_close) {
    wait();
    auto closing = [&open_flag, after = std::move(after_close)](std::unique_ptr<CaptureStream> held) {
        held.reset();  // stops and closes; errors of either are ignored by the stream itself
        open_flag = false;
        if (after) after();
    };
    try {
        thread_ = std::thread(closing, std::move(stream));
    } catch (const std::system_error&) {
        // The thread's copy of the stream, if it was made, has closed it already on the way out.
        closing(std::move(stream));
    }
}

void BackgroundClose::wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace mirla
