// The network calls on the host: IPv4 TCP connections over Linux sockets, named by small
// handles of the host kernel's own (a program never sees a descriptor). Addresses are
// 32-bit numbers with the first octet in the top byte.
#pragma once

#include <stdint.h>

#include "platform/host/guest_memory.h"

namespace host {

int64_t net_resolve(GuestMemory& memory, uint64_t host, uint64_t host_length);
int64_t net_connect(uint64_t address, uint64_t port);
int64_t net_send(GuestMemory& memory, uint64_t connection, uint64_t data, uint64_t length);
// Waits at most `timeout_ms` for the first byte, then TimedOut; 0 is the peer's close.
int64_t net_receive(GuestMemory& memory, uint64_t connection, uint64_t buffer, uint64_t capacity,
                    uint64_t timeout_ms);
int64_t net_close(uint64_t connection);
// Every connection still open is closed (a fresh start of the host kernel).
void close_all_connections();

} // namespace host
