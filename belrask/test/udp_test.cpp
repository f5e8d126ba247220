/*
 * Exercises the socket layer over the loopback interface: how a host's text picks the address
 * family, what setupSocket writes into the record and sets on the socket, and how sendMsg and
 * recvMsg report their results. setupSocket comes first, because its socket and record are what
 * sendMsg needs. A peer plays the server: it learns the client's address from the datagram it
 * receives and sends its answer there. A host that does not resolve, or a socket that cannot be
 * made, ends the process, so those cases run in the child process of a death test.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "udp.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro tested above, while Clang answers through __has_feature. That question
// sits in an #if of its own, because a preprocessor without __has_feature could not parse it even
// behind a defined() on the same line.
#define SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED 1
#endif
#endif

namespace {

// A plain socket on 127.0.0.1 at a port of the kernel's choice.
class peer {
 public:
  // The record starts zeroed, so the port bound is 0 and the kernel picks a free one; getsockname
  // then writes the real port back into address_.
  peer() : fd_(socket(AF_INET, SOCK_DGRAM, 0)), address_() {
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address_;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&address_), sizeof address_), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr *>(&address_), &length), 0);
    // With this limit a datagram that never comes fails the test after five seconds instead of
    // hanging it.
    timeval limit = {5, 0};
    EXPECT_EQ(setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
  }
  ~peer() { close(fd_); }
  // A copy would close the same descriptor a second time.
  peer(const peer &) = delete;
  peer &operator=(const peer &) = delete;
  int fd() const { return fd_; }
  const sockaddr_in &address() const { return address_; }
  // In host byte order, as setupSocket takes it; address() keeps the port in network order.
  uint16_t port() const { return ntohs(address_.sin_port); }

 private:
  int fd_;
  sockaddr_in address_;
};

// Filled with a byte other than zero, so that a field the called function leaves unwritten shows
// up in the checks.
socketAddress garbage() {
  socketAddress record;
  std::memset(&record, 0xa5, sizeof record);
  return record;
}

// Sets the soft and the hard limit to zero: descriptors already open go on working, but no new one
// can be had. It cannot simply be undone, so it belongs in a death test's child process.
void noFreeDescriptors() {
  rlimit none = {};
  setrlimit(RLIMIT_NOFILE, &none);
}

// setupSocket's record and socket for a host that is 127.0.0.1.
void expectLoopbackRecord(const char *host) {
  socketAddress destination = garbage();
  int sock = -1;
  setupSocket(4464, host, 7, AF_UNSPEC, &destination, &sock);
  // A failed ASSERT leaves this helper only, not the test that called it; it comes first because
  // the checks below need a socket.
  ASSERT_GE(sock, 0);
  EXPECT_EQ(addressLength(destination), 16U);
  EXPECT_EQ(destination.v4.sin_family, AF_INET);
  // Read byte by byte, the port shows its order on the wire whatever the host's own order: 4464 is
  // 0x1170, so 0x11 comes first.
  const unsigned char *port = reinterpret_cast<const unsigned char *>(&destination.v4.sin_port);
  EXPECT_EQ(port[0], 0x11);
  EXPECT_EQ(port[1], 0x70);
  EXPECT_EQ(ntohl(destination.v4.sin_addr.s_addr), 0x7f000001U) << host;
  for (unsigned char filler : destination.v4.sin_zero) EXPECT_EQ(filler, 0);

  timeval limit = {};
  socklen_t length = sizeof limit;
  ASSERT_EQ(getsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, &length), 0);
  EXPECT_EQ(limit.tv_sec, 7);
  EXPECT_EQ(limit.tv_usec, 0);
  close(sock);
}

}  // namespace

TEST(udp, setupSocketFillsTheWholeDestinationRecord) { expectLoopbackRecord("127.0.0.1"); }

TEST(udp, setupSocketFillsTheRecordOfAHostName) {
  // As belrask asks for a name: IPv4 only.
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  addrinfo *found = nullptr;
  // setupSocket would end the whole test process for a name that does not resolve, so the same
  // lookup is tried here first.
  if (getaddrinfo("localhost", nullptr, &hints, &found) != 0)
    GTEST_SKIP() << "localhost has no IPv4 address here (a root without /etc/hosts)";
  freeaddrinfo(found);
  expectLoopbackRecord("localhost");
}

TEST(udp, sendAndReceiveOneDatagramEachWay) {
  peer server;
  socketAddress destination;
  int sock = -1;
  setupSocket(server.port(), "127.0.0.1", 5, AF_UNSPEC, &destination, &sock);

  // The message begins with a zero byte, so its length has to be given and cannot be measured as a
  // string's.
  EXPECT_EQ(sendMsg(sock, "\0\1ping", 6, destination), 6);
  char got[16];
  sockaddr_in client;
  socklen_t length = sizeof client;
  ASSERT_EQ(
      recvfrom(server.fd(), got, sizeof got, 0, reinterpret_cast<sockaddr *>(&client), &length), 6);
  EXPECT_EQ(std::string(got, 6), std::string("\0\1ping", 6));

  // 600 bytes into a 516-byte buffer: cut, and the rest is gone.
  std::string datagram(600, '\0');
  // The pattern repeats only every 256 bytes, so data that arrived shifted would not match.
  for (std::size_t i = 0; i < datagram.size(); ++i) datagram[i] = static_cast<char>(i * 7);
  ASSERT_EQ(sendto(server.fd(), datagram.data(), datagram.size(), 0,
                   reinterpret_cast<sockaddr *>(&client), length),
            600);
  // The buffer is larger than the 516 bytes recvMsg is told of, and zeroed. Byte 516 of the
  // datagram is 28 (516 * 7 = 3612, less 14 * 256), so a 0 there shows that nothing was written
  // past the limit.
  unsigned char buffer[600] = {};
  socketAddress sender = garbage();
  const socketAddress before = destination;
  EXPECT_EQ(recvMsg(sock, buffer, 516, &sender), 516);
  EXPECT_EQ(std::memcmp(buffer, datagram.data(), 516), 0);
  EXPECT_EQ(buffer[516], 0);
  EXPECT_EQ(sender.v4.sin_port, server.address().sin_port);
  EXPECT_EQ(sender.v4.sin_addr.s_addr, server.address().sin_addr.s_addr);
  EXPECT_EQ(std::memcmp(&before.v4, &destination.v4, sizeof before.v4), 0);
  close(sock);
}

TEST(udp, aReplyFromAnotherPortShowsInTheSenderRecord) {
  peer server;
  peer other;
  socketAddress destination;
  int sock = -1;
  setupSocket(server.port(), "127.0.0.1", 5, AF_UNSPEC, &destination, &sock);
  ASSERT_EQ(sendMsg(sock, "x", 1, destination), 1);
  char got[4];
  sockaddr_in client;
  socklen_t length = sizeof client;
  ASSERT_EQ(
      recvfrom(server.fd(), got, sizeof got, 0, reinterpret_cast<sockaddr *>(&client), &length), 1);
  // An empty datagram is still a datagram: recvMsg returns 0 for it, while a failure is below 0.
  ASSERT_EQ(sendto(other.fd(), "", 0, 0, reinterpret_cast<sockaddr *>(&client), length), 0);
  socketAddress sender = garbage();
  unsigned char buffer[8];
  EXPECT_EQ(recvMsg(sock, buffer, sizeof buffer, &sender), 0);
  // The datagram arrives although it comes from a port that was never written to, so only the
  // sender record lets a caller tell the two apart.
  EXPECT_EQ(ntohs(sender.v4.sin_port), other.port());
  EXPECT_NE(sender.v4.sin_port, destination.v4.sin_port);
  close(sock);
}

TEST(udp, failuresAreReturnedNotActedOn) {
  peer server;
  socketAddress destination;
  int sock = -1;
  setupSocket(server.port(), "127.0.0.1", 1, AF_UNSPEC, &destination, &sock);
  // Longer than any UDP datagram over IPv4, whose data ends at 65507 bytes, so the send fails at
  // once.
  const std::string huge(70000, 'n');
  EXPECT_LT(sendMsg(sock, huge.data(), static_cast<unsigned int>(huge.size()), destination), 0);
  ASSERT_EQ(sendMsg(sock, "x", 1, destination), 1);
  unsigned char buffer[16];
  socketAddress sender;
  // Nobody answers: the receive limit of one second ends the wait.
  EXPECT_LT(recvMsg(sock, buffer, sizeof buffer, &sender), 0);
  close(sock);
}

TEST(udp, anIpv6LiteralIsLookedUpAsOneAndAllElseAsIpv4) {
  // With AF_UNSPEC the text decides: only a complete IPv6 literal gives AF_INET6, so a stray
  // letter or brackets make it AF_INET. A family that was asked for is kept even where the literal
  // is of the other one.
  struct {
    const char *host;
    int asked;
    int family;
  } const cases[] = {
      {"::1", AF_UNSPEC, AF_INET6},       {"fe80::1%lo", AF_UNSPEC, AF_INET6},
      {"fe80::1%1", AF_UNSPEC, AF_INET6}, {"::ffff:127.0.0.1", AF_UNSPEC, AF_INET6},
      {"127.0.0.1", AF_UNSPEC, AF_INET},  {"localhost", AF_UNSPEC, AF_INET},
      {"::1x", AF_UNSPEC, AF_INET},       {"[::1]", AF_UNSPEC, AF_INET},
      {"::1", AF_INET, AF_INET},          {"127.0.0.1", AF_INET6, AF_INET6},
  };
  for (const auto &c : cases) EXPECT_EQ(lookupFamily(c.host, c.asked), c.family) << c.host;
}

TEST(udp, aScopedLiteralReachesTheSocketAddressWithItsScope) {
  // Linux names its loopback interface lo, FreeBSD lo0.
  std::string name = "lo";
  unsigned int loopback = if_nametoindex(name.c_str());
  // if_nametoindex returns 0 for an unknown name. The assignment inside the call also changes
  // name, so the hosts below are built with the name that was found.
  if (loopback == 0) loopback = if_nametoindex((name = "lo0").c_str());
  if (loopback == 0) GTEST_SKIP() << "no loopback interface named lo or lo0";
  // The scope is given once by name and once by number, and both must end in the same
  // sin6_scope_id.
  for (const std::string &host : {"fe80::1%" + name, "fe80::1%" + std::to_string(loopback)}) {
    socketAddress destination = garbage();
    int sock = -1;
    setupSocket(69, host.c_str(), 2, AF_UNSPEC, &destination, &sock);
    ASSERT_GE(sock, 0);
    EXPECT_EQ(addressLength(destination), 28U);
    EXPECT_EQ(destination.v6.sin6_family, AF_INET6);
    EXPECT_EQ(ntohs(destination.v6.sin6_port), 69);
    EXPECT_EQ(destination.v6.sin6_scope_id, loopback) << host;
    EXPECT_TRUE(IN6_IS_ADDR_LINKLOCAL(&destination.v6.sin6_addr));
    // The socket is one of the address's family.
    socketAddress local = garbage();
    socklen_t length = sizeof local;
    ASSERT_EQ(getsockname(sock, &local.any, &length), 0);
    EXPECT_EQ(local.any.sa_family, AF_INET6);
    close(sock);
  }
}

TEST(udpDeathTest, aHostThatDoesNotResolveEndsTheProcess) {
  socketAddress destination;
  int sock = -1;
  // A label over 63 bytes is refused by the resolver itself: no query leaves. IPv6
  // literals have no IPv4 address, IPv4-mapped ones neither.
  const std::string unresolvable(64, 'x');
  // The pairs hold bare pointers, so unresolvable has to outlive the loop.
  for (const std::pair<const char *, int> &host :
       {std::make_pair(unresolvable.c_str(), AF_UNSPEC), std::make_pair("::1", AF_INET),
        std::make_pair("::ffff:127.0.0.1", AF_INET), std::make_pair("::FFFF:7f00:1", AF_INET),
        std::make_pair("127.0.0.1", AF_INET6)}) {
    // The matcher reads standard error, so the child first sends its standard output there. The
    // anchors demand that the message is all it prints.
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          setupSocket(69, host.first, 1, host.second, &destination, &sock);
        },
        testing::ExitedWithCode(3), "^Client could not get host address information\n$")
        << host.first;
  }
}

TEST(udpDeathTest, noSocketEndsTheProcess) {
#ifdef SANITIZED
  GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
#endif
  socketAddress destination;
  int sock = -1;
  // The dup2 has to come before the limit drops, because with a limit of zero it would fail too.
  // The limit falls in the child only, so other tests keep their descriptors.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        noFreeDescriptors();
        setupSocket(69, "127.0.0.1", 1, AF_UNSPEC, &destination, &sock);
      },
      testing::ExitedWithCode(3), "^Couldn't create socket\n$");
}
