// The default callbacks of every environment: plain socket read and write, the peer
// id from the peer's IPv4 address, socket options and the session-type change (both
// doing nothing).
#pragma once

#include <cstdint>

extern "C" {
// recv(fd, buffer, size, 0): the byte count, 0 at the end of the stream, or negative.
int defREAD(int fd, void* buffer, int size, void* userData);
// send(fd, data, size, MSG_NOSIGNAL): a peer that went away gives -1 (EPIPE), never
// a SIGPIPE that ends the process.
int defWRITE(int fd, const void* data, int size, void* userData);
// The peer's IPv4 address (network byte order) as a native int32; 437 for an IPv6
// peer or when the system cannot report the peer.
int32_t defgetpeerid(int fd);
int defSetSocketOptions(int fd, void* userData);
void defChangeSessionType(int32_t* sessionType, const char* sessionText);
}
