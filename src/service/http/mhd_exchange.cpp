/*
 * Carries a request and its answer between libmicrohttpd and httplib's types. On the way in,
 * callbacks that MHD runs for each header, query field or form piece fill the httplib::Request.
 * Form pieces find their field through a FormTarget, which remembers between calls which string is
 * being filled. On the way out, the httplib::Response is copied into an MHD response and queued.
 */
#include "service/http/mhd_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace mirla::service {
namespace {

// MHD hands over a null value for a field without one, such as `?a`; it is stored as an empty
// string. MHD_YES asks for the next field, MHD_NO would end the walk.
MHD_Result add_value(void* cls, MHD_ValueKind, const char* key, const char* value) {
    static_cast<httplib::Headers*>(cls)->emplace(key, value ? value : "");
    return MHD_YES;
}

// Called with each piece of each field, in order; a piece at offset 0 starts a field.
MHD_Result add_form_piece(void* cls, MHD_ValueKind, const char* key, const char* filename,
                          const char* content_type, const char*, const char* data, uint64_t offset,
                          size_t size) {
    auto& form = *static_cast<FormTarget*>(cls);
    httplib::Request& req = *form.req;
    // The pointer kept in `value` outlives this call because multimap nodes do not move when
    // others are added. A file cut in two pieces is created at offset 0 and extended by the
    // second.
    if (offset == 0 || !form.value) {
        if (req.is_multipart_form_data())
            form.value =
                &req.files
                     .emplace(key,
                              httplib::MultipartFormData{
                                  key, {}, filename ? filename : "", content_type ? content_type : ""})
                     ->second.content;
        else
            form.value = &req.params.emplace(key, std::string())->second;
    }
    // Appended by size, so zero bytes in an upload survive.
    form.value->append(data, size);
    return MHD_YES;
}

}  // namespace

// Without a known address the result is empty and `*port` is left as it was; for a family other
// than IPv4 or IPv6 the text is empty and the port 0.
std::string peer_address(MHD_Connection* connection, int* port) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr) return {};
    char text[INET6_ADDRSTRLEN] = "";
    const sockaddr* address = info->client_addr;
    int number = 0;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        number = ntohs(v4->sin_port);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        number = ntohs(v6->sin6_port);
    }
    if (port) *port = number;
    return text;
}

void read_head(MHD_Connection* connection, const char* method, const char* path, httplib::Request& req) {
    req.method = method;
    req.path = path;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, add_value, &req.headers);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, add_value, &req.params);
    req.remote_addr = peer_address(connection, &req.remote_port);
}

std::size_t header_bytes(const httplib::Request& req) {
    std::size_t total = 0;
    // The 4 stands for ": " and the line end: `Host: abc` counts 4 + 3 + 4 = 11.
    for (const auto& [name, value] : req.headers) total += name.size() + value.size() + 4;
    return total;
}

// MHD keeps the address of `target`, so it must outlive the parser, which the caller destroys.
MHD_PostProcessor* form_parser(MHD_Connection* connection, FormTarget& target) {
    return MHD_create_post_processor(connection, 16 * 1024, add_form_piece, &target);
}

MHD_Result send_answer(MHD_Connection* connection, const httplib::Response& res) {
    // Copied, because MHD may still be sending after `res` is gone.
    MHD_Response* answer = MHD_create_response_from_buffer(
        res.body.size(), const_cast<char*>(res.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!answer) return MHD_NO;
    for (const auto& [name, value] : res.headers)
        MHD_add_response_header(answer, name.c_str(), value.c_str());
    // httplib leaves the status at -1 until a handler sets one.
    const int status = res.status < 0 ? 200 : res.status;
    // After an error the rest of what the client sent is never read as a request of its own.
    if (status >= 400 && !res.has_header("Connection"))
        MHD_add_response_header(answer, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), answer);
    // Drops only this function's reference; a queued response stays alive until MHD has sent it.
    MHD_destroy_response(answer);
    return queued;
}

}  // namespace mirla::service
