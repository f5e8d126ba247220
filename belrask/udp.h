// IPv4 datagram transport of the TFTP check: a socket with a receive time
// limit, one datagram out, one datagram in. It knows nothing of TFTP.
#ifndef UDP_H
#define UDP_H

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>

// Creates the socket with a receive limit of timeout seconds and resolves
// host to its first IPv4 address at port. Returns only on success; any
// failure ends the process with a message line and status 3.
void setupSocket(uint16_t port, const char *host, int timeout, sockaddr_in *destination, int *sock);

// What sendto returned: bytes sent, or negative on failure.
ssize_t sendMsg(int sock, const void *data, unsigned int length, sockaddr_in destination);

// What recvfrom returned: bytes received, or negative when nothing came in
// time or the receive failed. *sender gets the datagram's source.
ssize_t recvMsg(int sock, void *buffer, unsigned int size, sockaddr_in *sender);

#endif
