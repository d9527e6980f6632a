#pragma once
#include <httplib.h>
#include <microhttpd.h>

#include <string>

namespace mirla::service {

// The request's head as MHD parsed it, into the record the routes read: method, decoded path, headers,
// query fields and the client's address.
void read_head(MHD_Connection* connection, const char* method, const char* path, httplib::Request& req);
// The header bytes as they count against MAX_HEADER_BYTES (names, values and their separators).
std::size_t header_bytes(const httplib::Request& req);
// The client's address as text, and its port.
std::string peer_address(MHD_Connection* connection, int* port = nullptr);
// Where a form's fields go: req.params, or req.files for a multipart upload. `value` is the field being
// filled.
struct FormTarget {
    httplib::Request* req = nullptr;
    std::string* value = nullptr;
};
// A parser of a form or multipart body that fills `target`; null for any other body.
MHD_PostProcessor* form_parser(MHD_Connection* connection, FormTarget& target);
// Queues `res` on the connection. Every error answer closes the connection after it is sent.
MHD_Result send_answer(MHD_Connection* connection, const httplib::Response& res);

}  // namespace mirla::service
