// Datagram transport of the TFTP check over IPv4 or IPv6: a socket with a receive time
// limit, one datagram out, one datagram in. It knows nothing of TFTP.
#ifndef UDP_H
#define UDP_H

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>

// An IPv4 or an IPv6 address with its port, as the socket layer takes it.
union socketAddress {
  sockaddr any;
  sockaddr_in v4;
  sockaddr_in6 v6;
};

// The record's length for its family: 16 for IPv4, 28 for IPv6.
socklen_t addressLength(const socketAddress &address);

// Whether two addresses are the same host; ports and scopes do not count.
bool sameHost(const socketAddress &a, const socketAddress &b);

// The family host is looked up in: the one asked for (AF_INET or AF_INET6) or, with
// AF_UNSPEC, IPv6 for an IPv6 literal (scoped ones too) and IPv4 for everything else.
int lookupFamily(const char *host, int asked);

// Creates a socket of host's lookup family with a receive limit of timeout seconds and
// resolves host to its first address of that family at port; an IPv6 literal has no IPv4
// address, an IPv4-mapped one included. Returns only on success;
// any failure ends the process with a message line and status 3.
void setupSocket(uint16_t port, const char *host, int timeout, int family,
                 socketAddress *destination, int *sock);

// What sendto returned: bytes sent, or negative on failure.
ssize_t sendMsg(int sock, const void *data, unsigned int length, const socketAddress &destination);

// What recvfrom returned: bytes received, or negative when nothing came in
// time or the receive failed. *sender gets the datagram's source.
ssize_t recvMsg(int sock, void *buffer, unsigned int size, socketAddress *sender);

#endif
