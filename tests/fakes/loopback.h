#pragma once

#include <netinet/in.h>

// TCP on 127.0.0.1 for the fakes that handle their own sockets.

// 127.0.0.1 at port; 0: any free port, for bind().
sockaddr_in loopback(int port);
// The port of a socket's own end, or of its peer's; 0 when it has none.
int local_port(int fd);
int peer_port(int fd);
// A socket listening on 127.0.0.1 at a free port, its port in *port; -1 on failure.
int listen_on_loopback(int backlog, int* port);
// A socket connected to 127.0.0.1 at port; -1 on failure.
int connect_to_loopback(int port);
