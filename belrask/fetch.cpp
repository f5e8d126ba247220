#include "fetch.h"

#include <poll.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

#include "aux.h"
#include "digest.h"
#include "negotiation.h"
#include "reply.h"
#include "strict.h"
#include "window.h"

namespace {

using std::chrono::steady_clock;

// The largest datagram a strict transfer takes whole, so that one longer than its block
// shows as that instead of being cut.
const std::size_t largestDatagram = 65536;

// recvFromServer's results when the -c time, or the wait, ran out before anything came.
const ssize_t pastLimit = -2;
const ssize_t pastWait = -3;

// How long a windowed transfer waits before it takes a window for stopped short: well
// below the shortest -t, 1 s, and far above a round trip on any network a check runs on.
constexpr std::chrono::milliseconds stallWait(200);

uint16_t portOf(const socketAddress &address) {
  return ntohs(address.any.sa_family == AF_INET6 ? address.v6.sin6_port : address.v4.sin_port);
}

void setPort(socketAddress *address, uint16_t port) {
  if (address->any.sa_family == AF_INET6)
    address->v6.sin6_port = htons(port);
  else
    address->v4.sin_port = htons(port);
}

ssize_t sendRRQ(const char *file, const char *mode, const std::string &options, int sock,
                const socketAddress &destination) {
  std::string packet("\0\1", 2);
  packet.append(file).append(1, '\0').append(mode).append(1, '\0').append(options);
  return sendMsg(sock, packet.data(), static_cast<unsigned int>(packet.size()), destination);
}

ssize_t sendACK(uint16_t block, int sock, const socketAddress &destination) {
  const unsigned char packet[4] = {0, 4, static_cast<unsigned char>(block >> 8),
                                   static_cast<unsigned char>(block & 0xff)};
  return sendMsg(sock, packet, sizeof packet, destination);
}

ssize_t sendError(unsigned char code, const char *message, int sock,
                  const socketAddress &destination) {
  std::string packet("\0\5\0", 3);
  packet.append(1, static_cast<char>(code)).append(message).append(1, '\0');
  return sendMsg(sock, packet.data(), static_cast<unsigned int>(packet.size()), destination);
}

// Anyone can send to our port. Only the server's address counts, and once
// its transfer port is known only that port: the transfer ID rule.
bool fromServer(const socketAddress &sender, const socketAddress &server, uint16_t transferPort) {
  if (!sameHost(sender, server)) return false;
  return transferPort == 0 || portOf(sender) == transferPort;
}

// The socket's own receive limit, which bounds the first receive of a wait: -t, until the
// end of the -c time comes nearer than that.
struct socketLimit {
  int sock;
  steady_clock::duration set;
};

// Whether a receive that starts now ends, at the latest, within a millisecond after limit;
// the socket's limit is brought down to what is left until then when it would not.
bool endsBy(socketLimit *socket, steady_clock::time_point limit) {
  const steady_clock::time_point now = steady_clock::now();
  if (now >= limit) return false;
  if (now + socket->set <= limit + std::chrono::milliseconds(1)) return true;
  const auto left = std::chrono::ceil<std::chrono::microseconds>(limit - now);
  timeval wait = {};
  wait.tv_sec = static_cast<time_t>(left.count() / 1000000);
  wait.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
  if (setsockopt(socket->sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) < 0) return false;
  socket->set = left;
  return true;
}

// Waits for the server's next datagram and drops all others unanswered:
// answering them would let a forged source use us as a reflector. The wait
// ends at deadline with pastWait however many strays arrive, and at limit (the end of the
// -c time) with pastLimit if that comes first.
ssize_t recvFromServer(socketLimit *socket, std::vector<unsigned char> *buffer,
                       socketAddress *sender, const socketAddress &server, uint16_t transferPort,
                       steady_clock::time_point deadline, steady_clock::time_point limit) {
  using std::chrono::milliseconds;
  const int sock = socket->sock;
  const bool limited = limit < deadline;
  const steady_clock::time_point end = limited ? limit : deadline;
  // Only what a datagram can fill is ever read; a strict transfer's larger buffer need
  // not be cleared whole.
  const std::size_t cleared = std::min(buffer->size(), replyBufferSize);
  const auto size = static_cast<unsigned int>(buffer->size());

  ssize_t received = 0;
  if (endsBy(socket, end)) {
    // Mostly the next datagram is the server's: one receive, bounded by the
    // socket's own time limit, which is the whole wait, saves a poll per block.
    std::memset(buffer->data(), 0, cleared);
    received = recvMsg(sock, buffer->data(), size, sender);
    if (received >= 0 && fromServer(*sender, server, transferPort)) return received;
    // A failed receive ends the wait; one that a signal cut short (a stop and continue,
    // say) does not, nor the end of the socket's limit, which is judged below: the limit
    // may have been brought down to a shorter wait before.
    if (received < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return received;
  }

  for (;;) {
    const steady_clock::duration left = end - steady_clock::now();
    if (left <= steady_clock::duration::zero()) return limited ? pastLimit : pastWait;
    // Rounded up, so the last poll does not wake just short of the deadline.
    const long long wait = std::chrono::ceil<milliseconds>(left).count();
    // poll takes an int of milliseconds: a wait longer than that (a -t of some 25 days)
    // takes several polls.
    pollfd ready = {sock, POLLIN, 0};
    const int polled = poll(&ready, 1, wait > INT_MAX ? INT_MAX : static_cast<int>(wait));
    if (polled < 0 && errno != EINTR) return -1;
    if (polled <= 0) continue;

    std::memset(buffer->data(), 0, cleared);
    received = recvMsg(sock, buffer->data(), size, sender);
    if (received < 0 || fromServer(*sender, server, transferPort)) return received;
  }
}

long long nanosecondsSince(steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(steady_clock::now() - start).count();
}

// Where the server is: its transfer port once the first reply came, 0 until then.
struct peer {
  int sock;
  socketAddress server;
  uint16_t transferPort;
};

// Ends the transfer before the file is whole: the server hears of it, once it has replied,
// in place of an acknowledgement.
int endEarly(const peer &p, std::string *text, const std::string &why, unsigned char code = 0,
             const char *message = "transfer ended by the client") {
  if (p.transferPort != 0) sendError(code, message, p.sock, p.server);
  *text = why;
  return STATE_CRITICAL;
}

// The text that ends a windowed transfer past its bound of recoveries.
std::string notRecovered(const std::string &name, const windowState &window) {
  return name + ": block " + std::to_string(window.expected) + " not received after " +
         std::to_string(recoveryBound) + " acknowledgements of block " +
         std::to_string(static_cast<uint16_t>(window.expected - 1));
}

int ackUnsent(std::string *text) {
  *text = "Socket error while sending ACK";
  return STATE_CRITICAL;
}

}  // namespace

int recvFile(const belraskOptions &options, std::string *text, int sock, socketAddress destination,
             transferMeasure *measured, transferContent *content) {
  const steady_clock::time_point start = steady_clock::now();
  const steady_clock::time_point limit =
      options.limits.critical == notGiven
          ? steady_clock::time_point::max()
          : start + std::chrono::nanoseconds(options.limits.critical);
  if (sendRRQ(options.file, "octet", requestOptions(options.asked), sock, destination) < 0) {
    *text = "Socket error while sending RRQ";
    return STATE_CRITICAL;
  }
  peer t = {sock, destination, 0};
  socketLimit socket = {sock, std::chrono::seconds(options.timeout)};
  std::vector<unsigned char> buffer(options.strict ? largestDatagram : replyBufferSize);
  const std::string name = options.strict ? shownName(options.file) : std::string();
  // An option acknowledgement can only answer the request, before any data.
  bool negotiating = asksForOptions(options.asked);
  bool acknowledged = false;
  std::size_t blockSize = 512;
  uint16_t expected = 1;
  bool counted = false;
  unsigned long long bytes = 0;
  const bool digesting = !options.limits.digest.empty();
  sha256Context digest;
  if (digesting) sha256Start(&digest);

  // Once the server acknowledged a window, the window rules take the place of the block rule.
  bool windowed = false;
  windowState window;

  for (;;) {
    socketAddress sender = {};
    const steady_clock::time_point waitEnd =
        steady_clock::now() + std::chrono::seconds(options.timeout);
    ssize_t received = 0;
    if (windowed) {
      // A window that stops short is noticed long before -t, once in each wait.
      received = recvFromServer(&socket, &buffer, &sender, t.server, t.transferPort,
                                steady_clock::now() + stallWait, limit);
      if (received == pastWait) {
        if (windowStalled(&window) == tooManyRecoveries)
          return endEarly(t, text, notRecovered(name, window));
        if (sendACK(static_cast<uint16_t>(window.expected - 1), sock, t.server) < 0)
          return ackUnsent(text);
        received =
            recvFromServer(&socket, &buffer, &sender, t.server, t.transferPort, waitEnd, limit);
      }
    } else {
      received =
          recvFromServer(&socket, &buffer, &sender, t.server, t.transferPort, waitEnd, limit);
    }
    if (received == pastLimit)
      return endEarly(t, text, name + " not retrieved within " + options.critical + " s");
    if (received >= 0 && t.transferPort == 0) {
      t.transferPort = portOf(sender);
      setPort(&t.server, t.transferPort);
    }
    const std::size_t length = received < 0 ? 0 : static_cast<std::size_t>(received);

    if (negotiating && isOptionAck(buffer.data(), length)) {
      // The server sent it again (its acknowledgement was late): acknowledged again.
      if (!acknowledged) {
        const optionGrant grant = readOptionAck(buffer.data(), length, options.asked);
        if (!grant.valid)
          return endEarly(t, text, "server's option acknowledgement is invalid", 8,
                          "invalid option acknowledgement");
        blockSize = static_cast<std::size_t>(grant.blockSize);
        content->announced = grant.announced;
        acknowledged = true;
        windowed = grant.windowSize > 0;
        window.size = windowed ? grant.windowSize : 1;
      }
      if (sendACK(0, sock, t.server) < 0) return ackUnsent(text);
      continue;
    }
    negotiating = false;

    // A reply that is not data reads as the first 516 bytes, as in any transfer.
    const bool data = length >= 4 && buffer[1] == 3 && (!options.strict || buffer[0] == 0);
    const replyVerdict verdict =
        judgeReply(buffer.data(), data ? length : std::min(length, replyBufferSize), blockSize,
                   options.strict);
    if (verdict.kind == replyVerdict::noReply) {
      *text = verdict.text;
      return STATE_CRITICAL;
    }
    if (verdict.kind == replyVerdict::serverError) {
      *text = verdict.text;
      return STATE_WARNING;
    }
    if (!options.strict) {
      if (sendACK(verdict.block, sock, t.server) < 0) return ackUnsent(text);
      if (verdict.kind == replyVerdict::lastData) return STATE_OK;
      continue;
    }

    const uint16_t due = windowed ? window.expected : expected;
    const auto wrong = [&] {
      return endEarly(t, text,
                      name + ": block " + std::to_string(verdict.block) + " arrived, block " +
                          std::to_string(due) + " expected");
    };
    const auto tooLong = [&] {
      return endEarly(
          t, text,
          name + ": block " + std::to_string(verdict.block) + " is longer than the block size");
    };
    bool acknowledge = true;
    if (windowed) {
      const windowStep step = judgeWindowBlock(&window, verdict.block);
      if (step == wrongWindowBlock) return wrong();
      if (step == tooManyRecoveries) return endEarly(t, text, notRecovered(name, window));
      if (length - 4 > blockSize) return tooLong();
      if (step == dropBlock) continue;
      if (step == ackInOrder) {
        if (sendACK(static_cast<uint16_t>(window.expected - 1), sock, t.server) < 0)
          return ackUnsent(text);
        continue;
      }
      acknowledge = step == countAndAck || verdict.kind == replyVerdict::lastData;
    } else {
      const blockStep step = judgeBlock(verdict.block, expected, counted);
      if (step == wrongBlock) return wrong();
      if (length - 4 > blockSize) return tooLong();
      if (step == blockAgain) {
        if (sendACK(verdict.block, sock, t.server) < 0) return ackUnsent(text);
        continue;
      }
      counted = true;
      ++expected;
    }
    bytes += length - 4;
    if (verdict.kind == replyVerdict::moreData) {
      const std::string past = sizeExceeded(name, bytes, options.limits.size, content->announced);
      if (!past.empty()) return endEarly(t, text, past);
    }
    if (acknowledge && sendACK(verdict.block, sock, t.server) < 0) return ackUnsent(text);
    const long long took = nanosecondsSince(start);
    // After the acknowledgement, while the server reads and sends the next block.
    if (digesting) sha256Add(&digest, buffer.data() + 4, length - 4);
    if (verdict.kind == replyVerdict::lastData) {
      measured->nanoseconds = took;
      measured->bytes = bytes;
      if (digesting) {
        unsigned char sum[32];
        sha256Finish(&digest, sum);
        content->digest.assign(reinterpret_cast<const char *>(sum), sizeof sum);
      }
      return STATE_OK;
    }
  }
}
