/*
 * Opens a UDP socket and moves single datagrams over it, for IPv4 and IPv6 alike. setupSocket
 * settles the family first, since the socket, the lookup and the stored address must agree on it,
 * and fills the address that sendMsg then takes. The socket is not connected here, so recvMsg
 * takes a datagram from any source and reports it for sameHost to compare.
 */
#include "udp.h"

#include <netdb.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "aux.h"

namespace {

[[noreturn]] void setupFailed(const char *message, int sock) {
  // A sock of -1 means the failure came before there was a socket to close.
  if (sock >= 0) close(sock);
  exitWithMessage(message);
}

bool isIPv6Literal(const char *host) {
  struct addrinfo hints = {};
  hints.ai_family = AF_INET6;
  // Keeps the resolver from looking names up: a host name fails here at once, without network
  // traffic.
  hints.ai_flags = AI_NUMERICHOST;
  struct addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

}  // namespace

socklen_t addressLength(const socketAddress &address) {
  return address.any.sa_family == AF_INET6 ? sizeof address.v6 : sizeof address.v4;
}

bool sameHost(const socketAddress &a, const socketAddress &b) {
  // An IPv4 address and its IPv4-mapped IPv6 form count as different hosts.
  if (a.any.sa_family != b.any.sa_family) return false;
  if (a.any.sa_family == AF_INET6)
    return std::memcmp(&a.v6.sin6_addr, &b.v6.sin6_addr, sizeof a.v6.sin6_addr) == 0;
  return a.v4.sin_addr.s_addr == b.v4.sin_addr.s_addr;
}

int lookupFamily(const char *host, int asked) {
  if (asked != AF_UNSPEC) return asked;
  return isIPv6Literal(host) ? AF_INET6 : AF_INET;
}

void setupSocket(uint16_t port, const char *host, int timeout, int family,
                 socketAddress *destination, int *sock) {
  family = lookupFamily(host, family);
  *sock = socket(family, SOCK_DGRAM, IPPROTO_UDP);
  if (*sock == -1) setupFailed("Couldn't create socket", -1);

  struct timeval limit = {};
  // SO_RCVTIMEO takes zero as no limit, so with a timeout of 0 recvMsg could wait forever.
  limit.tv_sec = timeout;
  limit.tv_usec = 0;
  if (setsockopt(*sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) < 0)
    setupFailed("Error setting socket timeout", *sock);

  struct addrinfo hints = {};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  // The resolver would take an IPv4-mapped IPv6 literal for IPv4.
  if (family == AF_INET && isIPv6Literal(host))
    setupFailed("Client could not get host address information", *sock);
  struct addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
    setupFailed("Client could not get host address information", *sock);

  std::memset(destination, 0, sizeof *destination);
  if (family == AF_INET6) {
    // The whole record: a link-local address's scope comes with it.
    std::memcpy(&destination->v6, found->ai_addr, sizeof destination->v6);
    // The lookup was given no service, so the copied record brings port 0; a port set before the
    // copy would be lost.
    destination->v6.sin6_port = htons(port);
  } else {
    destination->v4.sin_family = AF_INET;
    destination->v4.sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    destination->v4.sin_port = htons(port);
  }
  freeaddrinfo(found);
}

ssize_t sendMsg(int sock, const void *data, unsigned int length, const socketAddress &destination) {
  return sendto(sock, data, length, 0, &destination.any, addressLength(destination));
}

ssize_t recvMsg(int sock, void *buffer, unsigned int size, socketAddress *sender) {
  // Room for the larger family, so that an IPv6 source is not cut short.
  socklen_t length = sizeof *sender;
  return recvfrom(sock, buffer, size, 0, &sender->any, &length);
}
