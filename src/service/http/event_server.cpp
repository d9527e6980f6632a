#include "service/http/event_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include "service/http/forwarded_client.h"
#include "service/http/guarded_handler.h"
#include "service/http/host_rule.h"
#include "service/http/http_helpers.h"
#include "service/http/log_text.h"
#include "service/http/mhd_exchange.h"
#include "service/http/route_context.h"

namespace mirla::service {
namespace {

using Step = PendingRequest::Step;
using Holder = std::shared_ptr<PendingRequest>;

const char* const STOPPING = "De dienst stopt. Probeer het zo opnieuw.";

}  // namespace

EventServer::EventServer(const Router& router, HttpBounds bounds, LogSink log,
                         std::vector<std::string> host_names, ServerTransport transport,
                         std::function<void(const AnsweredRequest&)> observe)
    : router_(router),
      host_names_(std::move(host_names)),
      observe_(std::move(observe)),
      bounds_(bounds),
      transport_(std::move(transport)),
      log_(std::move(log)),
      deadlines_(bounds.request_deadline, log_),
      workers_(bounds.workers, bounds.queued_jobs),
      recognisers_(bounds.recogniser_workers, bounds.queued_jobs) {}

EventServer::~EventServer() {
    stop();
    if (listen_.fd >= 0) close(listen_.fd);
}

bool EventServer::bind(const std::string& host, int port) {
    listen_ = listen_on(host, port);
    return listen_.fd >= 0;
}

bool EventServer::run() {
    if (listen_.fd < 0) return false;
    if (transport_.tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
        log_(
            "[!] deze libmicrohttpd kan geen HTTPS; installeer een versie met TLS (GnuTLS) of zet een proxy "
            "ervoor met --behind-proxy");
        return false;
    }
    // The pair is asked for at every handshake, so a reload reaches the next connection without a restart.
    MHD_OptionItem tls_options[] = {
        {MHD_OPTION_HTTPS_CERT_CALLBACK, 0, reinterpret_cast<void*>(&TlsCredentials::choose)},
        {MHD_OPTION_END, 0, nullptr}};
    // Behind a proxy every connection comes from its one address: a share per address would cap them all.
    const std::size_t per_address =
        transport_.trusted_proxy.empty() ? bounds_.connections_per_address : bounds_.max_connections;
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME |
            (transport_.tls ? MHD_USE_TLS : 0),
        0, &on_accept, this, &on_request, this, MHD_OPTION_LISTEN_SOCKET, listen_.fd,
        MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(bounds_.event_threads),
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(bounds_.max_connections),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(per_address),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, bounds_.connection_memory, MHD_OPTION_CONNECTION_TIMEOUT,
        bounds_.idle_timeout_s, MHD_OPTION_URI_LOG_CALLBACK, &on_uri, this, MHD_OPTION_NOTIFY_COMPLETED,
        &on_completed, this, MHD_OPTION_NOTIFY_CONNECTION, &on_connection, this, MHD_OPTION_ARRAY,
        transport_.tls ? tls_options : tls_options + 1, MHD_OPTION_END);
    if (!daemon) {
        log_("[!] de HTTP-server kon niet starten");
        return false;
    }
    {
        std::unique_lock lock(mutex_);
        stop_requested_.wait(lock, [&] { return stopping_.load(); });
    }
    shut_down(daemon);
    return true;
}

void EventServer::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    stop_requested_.notify_all();
}

// New connections are closed as they come, running requests get the grace to finish, and whatever still
// runs after that is left behind, so that a stop never waits on a recogniser. Not MHD_quiesce_daemon:
// libmicrohttpd 0.9.75 takes the listening socket out of a thread pool's epoll sets racing its own threads,
// which may have taken it out first, and then aborts the process ("Failed to remove listen FD from epoll
// set", seen in a stop under AddressSanitizer on two cores).
void EventServer::shut_down(MHD_Daemon* daemon) {
    suspended_->close(bounds_.shutdown_grace);
    const std::size_t left = suspended_->abandon_all();
    MHD_stop_daemon(daemon);  // closes the listening socket once its threads are gone
    listen_.fd = -1;
    const bool workers_ended = workers_.stop(std::chrono::milliseconds(200));
    const bool recognisers_ended = recognisers_.stop(std::chrono::milliseconds(200));
    left_work_behind_ = left > 0 || !workers_ended || !recognisers_ended;
    if (left > 0) log_("[!] gestopt terwijl nog " + std::to_string(left) + " verzoek(en) liepen");
}

MHD_Result EventServer::on_accept(void* self, const sockaddr*, socklen_t) {
    return static_cast<EventServer*>(self)->stopping_ ? MHD_NO : MHD_YES;
}

void* EventServer::on_uri(void*, const char*, MHD_Connection*) { return new Holder(new PendingRequest); }

void EventServer::on_completed(void* self, MHD_Connection* connection, void** request,
                               MHD_RequestTerminationCode) {
    // The next request on a kept-alive connection gets the whole limit for its head and body.
    static_cast<EventServer*>(self)->deadlines_.arm(connection);
    auto* holder = static_cast<Holder*>(*request);
    if (!holder) return;
    const PendingRequest& p = **holder;
    // Whatever was decoded of it is dropped with its stream; nothing is answered or counted.
    if (p.intake && p.intake->abandon())
        static_cast<EventServer*>(self)->log_("[!] " + log_safe(p.req.method) + " " + log_safe(p.req.path) +
                                              " afgebroken: de verbinding viel weg voor het einde");
    if ((*holder)->form) MHD_destroy_post_processor(std::exchange((*holder)->form, nullptr));
    delete holder;
    *request = nullptr;
}

void EventServer::on_connection(void* self, MHD_Connection* connection, void**,
                                MHD_ConnectionNotificationCode code) {
    auto& server = *static_cast<EventServer*>(self);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) return server.deadlines_.forget(connection);
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    server.deadlines_.open(connection, info ? info->connect_fd : -1, peer_address(connection));
}

MHD_Result EventServer::on_request(void* self, MHD_Connection* connection, const char* url,
                                   const char* method, const char*, const char* data, size_t* size,
                                   void** request) {
    auto& server = *static_cast<EventServer*>(self);
    if (!*request) *request = new Holder(new PendingRequest);
    const Holder& p = *static_cast<Holder*>(*request);
    switch (p->step) {
        case Step::head:
            return server.begin(p, connection, url, method);
        case Step::head_passed:
            // MHD calls again as for a new head once the connection that a head check suspended resumes.
            // The check's worker held the request's deadline back; the body has one of its own, as long as
            // the longest recording takes to arrive while it is recorded.
            server.deadlines_.arm(connection, server.bounds_.stream_deadline);
            return server.start_body(*p, connection);
        case Step::head_refused:
            server.deadlines_.arm(connection);
            p->step = Step::dropping_body;  // the call that resumes the connection; the body follows
            return MHD_YES;
        case Step::dropping_body:
            return server.drop_body(*p, connection, size);
        case Step::body:
            return server.take_body(p, connection, data, size);
        case Step::answer_ready:
            return server.answer(*p, connection);
        case Step::abandoned:
            return MHD_NO;
        case Step::handling:
        case Step::answered:
            break;
    }
    *size = 0;
    return MHD_YES;
}

MHD_Result EventServer::begin(const Holder& holder, MHD_Connection* connection, const char* url,
                              const char* method) {
    PendingRequest& p = *holder;
    read_head(connection, method, url, p.req);
    if (p.req.headers.size() > MAX_HEADER_COUNT || header_bytes(p.req) > MAX_HEADER_BYTES)
        return refuse(p, connection, 431, "De kopregels van het verzoek zijn te groot.");
    take_forwarded_client(p.req, transport_.trusted_proxy);
    // A page that a browser reached under a name of its own (DNS rebinding) sends that name.
    if (!host_header_allowed(p.req.get_header_value("Host"), host_names_))
        return refuse(p, connection, 421, "Deze dienst is onder die naam niet bereikbaar.");
    p.route = router_.find(p.req.method, p.req.path);
    if (!p.route) return refuse(p, connection, 404, "Onbekend adres.");
    p.body_bound = body_bound(p.req.path);
    // Two framings that a proxy in front may read differently are how one request hides another.
    if (p.req.get_header_value_count("Content-Length") > 1 ||
        (p.req.has_header("Content-Length") && p.req.has_header("Transfer-Encoding")))
        return refuse(p, connection, 400, "De lengte van het verzoek is niet eenduidig.");
    // MHD has refused a malformed length before this point; a chunked body is bounded as it streams in.
    if (p.req.has_header("Content-Length") &&
        p.req.get_header_value<std::uint64_t>("Content-Length") > p.body_bound)
        return refuse(p, connection, 413, "Het verzoek is te groot.");
    if (p.route->open_stream) return open_stream(holder, connection);
    if (p.route->head_check) return hand_to_worker(holder, connection, true);
    return start_body(p, connection);
}

MHD_Result EventServer::start_body(PendingRequest& p, MHD_Connection* connection) {
    p.step = Step::body;
    if (p.intake) {
        deadlines_.arm(connection, bounds_.stream_deadline);
        return MHD_YES;
    }
    p.form = form_parser(connection, p.form_target);
    return MHD_YES;
}

MHD_Result EventServer::take_body(const Holder& p, MHD_Connection* connection, const char* data,
                                  size_t* size) {
    if (*size == 0) return p->intake ? end_stream(p, connection) : hand_to_worker(p, connection, false);
    const std::size_t piece = std::exchange(*size, 0);
    p->body_bytes += piece;
    // MHD takes an answer only before the body or after all of it: a body that breaks its bound on the way
    // (chunked, or longer than it said) ends the connection without one.
    if (p->body_bytes > p->body_bound) return drop(*p, "de inhoud is groter dan de grens");
    if (p->intake) {
        p->intake->arrive(std::string_view(data, piece));
        return MHD_YES;
    }
    if (!p->form) {
        p->req.body.append(data, piece);
        return MHD_YES;
    }
    if (MHD_post_process(p->form, data, piece) != MHD_YES) return drop(*p, "het formulier is onleesbaar");
    return MHD_YES;
}

MHD_Result EventServer::drop_body(PendingRequest& p, MHD_Connection* connection, size_t* size) {
    if (*size == 0) return answer(p, connection);
    p.body_bytes += std::exchange(*size, 0);
    if (p.body_bytes > p.body_bound) return drop(p, "de inhoud is groter dan de grens");
    return MHD_YES;
}

MHD_Result EventServer::drop(PendingRequest& p, const std::string& reason) {
    p.step = Step::answered;
    log_("[!] " + log_safe(p.req.method) + " " + log_safe(p.req.path) + " afgebroken: " + reason + " (" +
         std::to_string(p.body_bound) + " bytes)");
    return MHD_NO;
}

MHD_Result EventServer::hand_to_worker(const Holder& p, MHD_Connection* connection, bool head_check) {
    if (!suspend_for_work(p, connection)) return refuse(*p, connection, 503, STOPPING);
    auto job = [p, head_check, suspended = suspended_, log = log_] {
        httplib::Response res;
        serve_guarded(head_check ? p->route->head_check : p->route->handler, p->req, res, log);
        std::string engine = take_noted_engine();
        suspended->resume(p.get(), [&](PendingRequest& done) {
            const bool passed = head_check && res.status == -1;
            // The proxy has taken in and bounded the whole body before it sends the head, and a refusal that
            // closes the connection under the body it is still writing reaches it as a reset: it answers 502
            // and counts the instance as failing. So its body is read (and kept nowhere) before the refusal
            // goes out; a peer straight on the port is refused before a byte of its body is read.
            const bool from_proxy = head_check && !passed && done.req.has_header(FORWARDED_MARK);
            done.res = std::move(res);
            done.engine = std::move(engine);
            done.step = passed ? Step::head_passed : from_proxy ? Step::head_refused : Step::answer_ready;
        });
    };
    return post_or_busy(runs_recogniser(p->req.path) && !head_check ? recognisers_ : workers_, std::move(job),
                        *p);
}

bool EventServer::suspend_for_work(const Holder& p, MHD_Connection* connection) {
    p->step = Step::handling;
    if (!suspended_->add(p, connection)) return false;
    deadlines_.disarm(connection);
    MHD_suspend_connection(connection);
    return true;
}

MHD_Result EventServer::post_or_busy(WorkerPool& pool, std::function<void()> job, PendingRequest& p) {
    if (pool.try_post(std::move(job))) return MHD_YES;
    suspended_->resume(&p, [](PendingRequest& busy) {
        answer_busy(busy.res);
        busy.step = Step::answer_ready;
    });
    return MHD_YES;
}

MHD_Result EventServer::open_stream(const Holder& p, MHD_Connection* connection) {
    if (!suspend_for_work(p, connection)) return refuse(*p, connection, 503, STOPPING);
    auto job = [p, intake = make_intake(p, connection), suspended = suspended_, log = log_,
                open_streams = open_streams_, max_streams = bounds_.max_streams] {
        httplib::Response res;
        std::unique_ptr<BodyStream> stream;
        if (open_streams->load() > max_streams)  // this one counts already
            answer_busy(res);
        else
            serve_guarded(
                [&](const httplib::Request& req, httplib::Response& out) {
                    stream = p->route->open_stream(req, out, [weak = std::weak_ptr(intake)] {
                        if (auto alive = weak.lock()) alive->wake();
                    });
                },
                p->req, res, log);
        std::string engine = take_noted_engine();
        const bool opened = stream != nullptr;
        if (opened) intake->start(std::move(stream));
        suspended->resume(p.get(), [&](PendingRequest& done) {
            if (opened) {
                done.intake = intake;
                done.step = Step::head_passed;
                return;
            }
            done.res = std::move(res);
            done.engine = std::move(engine);
            done.step = Step::answer_ready;
        });
    };
    return post_or_busy(workers_, std::move(job), *p);
}

// The hooks hold the request weakly: it owns the intake, and is gone once its connection is.
std::shared_ptr<StreamIntake> EventServer::make_intake(const Holder& p, MHD_Connection* connection) {
    StreamIntake::Hooks hooks;
    std::weak_ptr<PendingRequest> weak = p;
    hooks.post = [this](std::function<void()> job) { return recognisers_.try_post(std::move(job)); };
    hooks.pause = [weak, connection, suspended = suspended_] {
        if (auto request = weak.lock(); request && suspended->add(request, connection))
            MHD_suspend_connection(connection);
    };
    hooks.resume = [weak, suspended = suspended_] {
        if (auto request = weak.lock()) suspended->resume(request.get(), [](PendingRequest&) {});
    };
    hooks.answer = [weak, suspended = suspended_](httplib::Response&& res) {
        std::string engine = take_noted_engine();
        if (auto request = weak.lock())
            suspended->resume(request.get(), [&](PendingRequest& done) {
                done.res = std::move(res);
                done.engine = std::move(engine);
                done.step = Step::answer_ready;
            });
    };
    ++*open_streams_;
    hooks.slot = std::shared_ptr<void>(nullptr, [open_streams = open_streams_](void*) { --*open_streams; });
    return std::make_shared<StreamIntake>(bounds_.stream_buffer, std::move(hooks));
}

MHD_Result EventServer::end_stream(const Holder& p, MHD_Connection* connection) {
    // The last of the decoding is bounded by the recognisers themselves, as a handler is.
    if (!suspend_for_work(p, connection)) return refuse(*p, connection, 503, STOPPING);
    p->intake->end();
    return MHD_YES;
}

MHD_Result EventServer::refuse(PendingRequest& p, MHD_Connection* connection, int status,
                               const std::string& detail) {
    answer_detail(p.res, status, detail);
    return answer(p, connection);
}

MHD_Result EventServer::answer(PendingRequest& p, MHD_Connection* connection) {
    p.step = Step::answered;
    if (p.res.status == 404 && p.res.body.empty()) answer_detail(p.res, 404, "Onbekend adres.");
    deadlines_.arm(connection);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - p.start).count();
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f", ms);
    const int status = p.res.status < 0 ? 200 : p.res.status;
    log_(log_safe(p.req.method) + " " + log_safe(p.req.path) + " " + std::to_string(status) + " " + duration +
         " ms" + (p.engine.empty() ? "" : " engine=" + log_safe(p.engine)));
    // Routes are literal paths, so a routed request's path is its route; an unrouted one has none, and its
    // path must not become a label of its own.
    if (observe_)
        observe_({p.req.method, p.route ? p.req.path : std::string(), status, ms / 1000.0, p.engine});
    return send_answer(connection, p.res);
}

}  // namespace mirla::service
