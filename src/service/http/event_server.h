#pragma once
#include <microhttpd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/http/http_bounds.h"
#include "service/http/listen_socket.h"
#include "service/http/pending_request.h"
#include "service/http/request_deadlines.h"
#include "service/http/request_metrics.h"
#include "service/http/router.h"
#include "service/http/service_log.h"
#include "service/http/suspended_requests.h"
#include "service/http/tls_credentials.h"
#include "service/http/worker_pool.h"

namespace mirla::service {

// How requests reach the server: over its own TLS with `tls` (null: plain HTTP), and from a reverse proxy at
// `trusted_proxy` (empty: none) whose forwarding headers are believed.
struct ServerTransport {
    TlsCredentials* tls = nullptr;
    std::string trusted_proxy;
};

// The routes served by GNU libmicrohttpd on one epoll thread: parsing, limits and slow clients cost that
// thread no waiting, and every handler runs on a worker pool (the recogniser on a pool of its own) while its
// connection is suspended. One log line per answered request (method, path, status, duration, engine).
class EventServer {
  public:
    // `host_names`: the names besides loopback ones that a request's Host header may give; `observe` hears of
    // every answer, on the event thread.
    EventServer(const Router& router, HttpBounds bounds, LogSink log, std::vector<std::string> host_names,
                ServerTransport transport = {}, std::function<void(const AnsweredRequest&)> observe = {});
    ~EventServer();
    EventServer(const EventServer&) = delete;
    EventServer& operator=(const EventServer&) = delete;

    bool bind(const std::string& host, int port);
    int port() const { return listen_.port; }
    // Dictations that wait for a recogniser thread.
    std::size_t recogniser_backlog() const { return recognisers_.queued(); }
    // Serves until `stop`; false when serving could not start.
    bool run();
    // From any thread. `run` then ends within about the shutdown grace, whatever the handlers do.
    void stop();
    // True when a stop left a handler still running; the process must then end without unwinding.
    bool left_work_behind() const { return left_work_behind_; }

  private:
    static MHD_Result on_accept(void* self, const sockaddr* address, socklen_t length);
    static void* on_uri(void* self, const char* uri, MHD_Connection* connection);
    static MHD_Result on_request(void* self, MHD_Connection* connection, const char* url, const char* method,
                                 const char* version, const char* data, size_t* size, void** request);
    static void on_completed(void* self, MHD_Connection* connection, void** request,
                             MHD_RequestTerminationCode);
    static void on_connection(void* self, MHD_Connection* connection, void** socket_context,
                              MHD_ConnectionNotificationCode code);

    MHD_Result begin(const std::shared_ptr<PendingRequest>& p, MHD_Connection* connection, const char* url,
                     const char* method);
    MHD_Result start_body(PendingRequest& p, MHD_Connection* connection);
    MHD_Result take_body(const std::shared_ptr<PendingRequest>& p, MHD_Connection* connection,
                         const char* data, size_t* size);
    // Reads the body of a refused request without keeping it, then sends the refusal.
    MHD_Result drop_body(PendingRequest& p, MHD_Connection* connection, size_t* size);
    // Runs the route's head check (`head_check`) or its handler on a worker while the connection is
    // suspended.
    MHD_Result hand_to_worker(const std::shared_ptr<PendingRequest>& p, MHD_Connection* connection,
                              bool head_check);
    // Opens the route's body stream on a worker while the connection is suspended.
    MHD_Result open_stream(const std::shared_ptr<PendingRequest>& p, MHD_Connection* connection);
    std::shared_ptr<StreamIntake> make_intake(const std::shared_ptr<PendingRequest>& p,
                                              MHD_Connection* connection);
    MHD_Result end_stream(const std::shared_ptr<PendingRequest>& p, MHD_Connection* connection);
    // Suspends the connection while a worker has it, with no deadline meanwhile; false once stopping.
    bool suspend_for_work(const std::shared_ptr<PendingRequest>& p, MHD_Connection* connection);
    // Posts `job` to `pool`; a full pool answers the suspended request with 503 instead.
    MHD_Result post_or_busy(WorkerPool& pool, std::function<void()> job, PendingRequest& p);
    MHD_Result drop(PendingRequest& p, const std::string& reason);
    MHD_Result refuse(PendingRequest& p, MHD_Connection* connection, int status, const std::string& detail);
    MHD_Result answer(PendingRequest& p, MHD_Connection* connection);
    void shut_down(MHD_Daemon* daemon);

    const Router& router_;
    const std::vector<std::string> host_names_;
    const std::function<void(const AnsweredRequest&)> observe_;
    const HttpBounds bounds_;
    const ServerTransport transport_;
    const LogSink log_;
    ListenSocket listen_;
    RequestDeadlines deadlines_;
    WorkerPool workers_, recognisers_;
    std::shared_ptr<SuspendedRequests> suspended_ = std::make_shared<SuspendedRequests>();
    std::shared_ptr<std::atomic<std::size_t>> open_streams_ = std::make_shared<std::atomic<std::size_t>>(0);
    std::mutex mutex_;
    std::condition_variable stop_requested_;
    // Set under `mutex_` for the wait; read without it by the accept policy, which closes every new
    // connection from the stop on.
    std::atomic<bool> stopping_{false};
    bool left_work_behind_ = false;
};

}  // namespace mirla::service
