#pragma once
#include <microhttpd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "service/http/pending_request.h"

namespace mirla::service {

// The requests whose handlers run on a worker while their connections are suspended. A worker hands its
// answer back only while the request is still here: once a stop has left it behind, the connection is gone.
class SuspendedRequests {
  public:
    // False once closing: the caller then answers at once instead of suspending.
    bool add(const std::shared_ptr<PendingRequest>& request, MHD_Connection* connection);
    // Under the lock, `finish` fills in the answer and the connection is resumed; nothing when left behind.
    void resume(PendingRequest* request, const std::function<void(PendingRequest&)>& finish);
    // Takes no new requests from now on; waits up to `grace` for the running ones to hand back.
    void close(std::chrono::milliseconds grace);
    // Resumes every request still running as abandoned, so its connection closes without an answer.
    std::size_t abandon_all();

  private:
    std::mutex mutex_;
    std::condition_variable emptied_;
    bool closing_ = false;
    std::map<PendingRequest*, std::pair<std::shared_ptr<PendingRequest>, MHD_Connection*>> running_;
};

}  // namespace mirla::service
