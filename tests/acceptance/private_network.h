#pragma once

namespace mirla::accept {

// Moves the calling process, before it starts any thread, into a network namespace of its own with only
// loopback up, so that the client's single-instance port and the service's port are this run's alone.
// Where the machine allows no namespace (not root) it says so, naming `who`, and the run shares the
// machine's loopback.
void enter_private_network(const char* who);

}  // namespace mirla::accept
