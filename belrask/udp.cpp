#include "udp.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "aux.h"

namespace {

[[noreturn]] void setupFailed(const char *message, int sock) {
  if (sock >= 0) close(sock);
  exitWithMessage(message);
}

}  // namespace

void setupSocket(uint16_t port, const char *host, int timeout, sockaddr_in *destination,
                 int *sock) {
  *sock = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (*sock == -1) setupFailed("Couldn't create socket", -1);

  struct timeval limit = {};
  limit.tv_sec = timeout;
  limit.tv_usec = 0;
  if (setsockopt(*sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) < 0)
    setupFailed("Error setting socket timeout", *sock);

  struct addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  struct addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
    setupFailed("Client could not get host address information", *sock);

  std::memset(destination, 0, sizeof *destination);
  destination->sin_family = AF_INET;
  destination->sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
  destination->sin_port = htons(port);
  freeaddrinfo(found);
}

ssize_t sendMsg(int sock, const void *data, unsigned int length, sockaddr_in destination) {
  return sendto(sock, data, length, 0, reinterpret_cast<const sockaddr *>(&destination),
                sizeof destination);
}

ssize_t recvMsg(int sock, void *buffer, unsigned int size, sockaddr_in *sender) {
  socklen_t length = sizeof *sender;
  return recvfrom(sock, buffer, size, 0, reinterpret_cast<sockaddr *>(sender), &length);
}
