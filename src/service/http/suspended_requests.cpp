/*
 * Tracks suspended connections in a map under one mutex, so that each is resumed once: whoever
 * finds the entry, a worker or a stop, resumes it and removes it. For a stop, close comes first to
 * let workers finish, then abandon_all for what is left.
 */
#include "service/http/suspended_requests.h"

namespace mirla::service {

bool SuspendedRequests::add(const std::shared_ptr<PendingRequest>& request, MHD_Connection* connection) {
    std::lock_guard lock(mutex_);
    if (closing_) return false;
    running_[request.get()] = {request, connection};
    return true;
}

void SuspendedRequests::resume(PendingRequest* request, const std::function<void(PendingRequest&)>& finish) {
    std::lock_guard lock(mutex_);
    const auto it = running_.find(request);
    if (it == running_.end()) return;
    // The answer must be complete before the connection resumes, since MHD may call back for it at
    // once.
    finish(*request);
    MHD_resume_connection(it->second.second);
    running_.erase(it);
    if (running_.empty()) emptied_.notify_all();
}

void SuspendedRequests::close(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    closing_ = true;
    emptied_.wait_for(lock, grace, [&] { return running_.empty(); });
}

std::size_t SuspendedRequests::abandon_all() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    const std::size_t left = running_.size();
    for (auto& [request, entry] : running_) {
        // Set before resuming, so the event thread finds the request already marked.
        request->step = PendingRequest::Step::abandoned;
        MHD_resume_connection(entry.second);
    }
    running_.clear();
    return left;
}

}  // namespace mirla::service
