// TFTP check: fetches one file with a read request in octet mode and reports
// whether it arrived whole, the server answered with an error, or nothing
// came in time. The data is counted and thrown away.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <iostream>
#include <string>

#include "aux.h"
#include "reply.h"
#include "transfer.h"
#include "udp.h"

const char *servicename = "TFTP";

void printVersion() { printVersionText("belrask"); }

void printHelp(bool detailed) {
  helpText help;
  help.program = "belrask";
  help.description = {"Checks if a remote TFTP server is working by retrieving a file from it."};
  help.usage = {
      "belrask [-hV] | -H HOSTNAME -f FILENAME"
      " [-t TIMEOUT -p PORT -w SECONDS -c SECONDS -s BYTES]"};
  help.options = {
      {"-H", "Hostname of the TFTP server"},
      {"-p", "Port where the server is listening. If not specified, uses default TFTP port"},
      {"-t", "Timeout for the retrieval operation. If not specified, uses 10 seconds timeout"},
      {"-f", "Filename to retrieve"},
      {"-w",
       "Warning when the whole transfer takes longer than this many seconds"
       " (for example 2 or 0.5)"},
      {"-c", "Critical when the whole transfer takes longer than this many seconds"},
      {"-s", "Critical when the file that arrived is not this many bytes long"}};
  printHelpText(help, detailed);
}

ssize_t sendRRQ(const char *file, const char *mode, int sock, sockaddr_in destination) {
  std::string packet("\0\1", 2);
  packet.append(file).append(1, '\0').append(mode).append(1, '\0');
  return sendMsg(sock, packet.data(), static_cast<unsigned int>(packet.size()), destination);
}

ssize_t sendACK(uint16_t block, int sock, sockaddr_in destination) {
  const unsigned char packet[4] = {0, 4, static_cast<unsigned char>(block >> 8),
                                   static_cast<unsigned char>(block & 0xff)};
  return sendMsg(sock, packet, sizeof packet, destination);
}

// Anyone can send to our port. Only the server's address counts, and once
// its transfer port is known only that port: the transfer ID rule.
bool fromServer(const sockaddr_in &sender, const sockaddr_in &server, uint16_t transferPort) {
  if (sender.sin_addr.s_addr != server.sin_addr.s_addr) return false;
  return transferPort == 0 || ntohs(sender.sin_port) == transferPort;
}

// Waits for the server's next datagram and drops all others unanswered:
// answering them would let a forged source use us as a reflector. The wait
// ends within timeout seconds of its start however many strays arrive.
ssize_t recvFromServer(int sock, unsigned char *buffer, sockaddr_in *sender,
                       const sockaddr_in &server, uint16_t transferPort, int timeout) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  const steady_clock::time_point deadline = steady_clock::now() + std::chrono::seconds(timeout);

  // Mostly the next datagram is the server's: one receive, bounded by the
  // socket's own time limit, which is the whole wait, saves a poll per block.
  std::memset(buffer, 0, replyBufferSize);
  ssize_t received = recvMsg(sock, buffer, replyBufferSize, sender);
  if (received >= 0 && fromServer(*sender, server, transferPort)) return received;
  // Nothing in time, or a failed receive, ends the wait; a receive that a signal cut
  // short (a stop and continue, say) does not: the wait goes on below.
  if (received < 0 && errno != EINTR) return received;

  for (;;) {
    const steady_clock::duration left = deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero()) return -1;
    // Rounded up, so the last poll does not wake just short of the deadline.
    const long long wait = std::chrono::ceil<milliseconds>(left).count();
    // poll takes an int of milliseconds: a wait longer than that (a -t of some 25 days)
    // takes several polls.
    pollfd ready = {sock, POLLIN, 0};
    const int polled = poll(&ready, 1, wait > INT_MAX ? INT_MAX : static_cast<int>(wait));
    if (polled < 0 && errno != EINTR) return -1;
    if (polled <= 0) continue;

    std::memset(buffer, 0, replyBufferSize);
    received = recvMsg(sock, buffer, replyBufferSize, sender);
    if (received < 0 || fromServer(*sender, server, transferPort)) return received;
  }
}

// On success *measured holds the file's bytes and the time from just before
// the request to just after the last acknowledgement.
int recvFile(const char *file, std::string *text, int sock, sockaddr_in destination, int timeout,
             transferMeasure *measured) {
  using std::chrono::steady_clock;
  uint16_t transferPort = 0;
  bool sawData = false;
  uint16_t lastBlock = 0;
  unsigned long long bytes = 0;
  const steady_clock::time_point start = steady_clock::now();
  if (sendRRQ(file, "octet", sock, destination) < 0) {
    *text = "Socket error while sending RRQ";
    return STATE_CRITICAL;
  }
  unsigned char buffer[replyBufferSize];
  for (;;) {
    sockaddr_in sender = {};
    const ssize_t received =
        recvFromServer(sock, buffer, &sender, destination, transferPort, timeout);
    if (received >= 0 && transferPort == 0) {
      transferPort = ntohs(sender.sin_port);
      destination.sin_port = sender.sin_port;
    }
    const replyVerdict verdict =
        judgeReply(buffer, received < 0 ? 0 : static_cast<std::size_t>(received));
    if (verdict.kind == replyVerdict::noReply) {
      *text = verdict.text;
      return STATE_CRITICAL;
    }
    if (verdict.kind == replyVerdict::serverError) {
      *text = verdict.text;
      return STATE_WARNING;
    }
    if (sendACK(verdict.block, sock, destination) < 0) {
      *text = "Socket error while sending ACK";
      return STATE_CRITICAL;
    }
    // A full block numbered like the one before is the server sending that
    // again, not more of the file.
    const bool again =
        sawData && verdict.kind == replyVerdict::moreData && verdict.block == lastBlock;
    if (!again) bytes += static_cast<unsigned long long>(received) - 4;
    sawData = true;
    lastBlock = verdict.block;
    if (verdict.kind == replyVerdict::lastData) {
      const steady_clock::duration took = steady_clock::now() - start;
      *measured = {std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(), bytes};
      return STATE_OK;
    }
  }
}

int main(int argc, char **argv) {
  uint16_t port = 69;
  int timeout = 10;
  const char *host = nullptr;
  const char *file = nullptr;
  transferLimits limits;

  try {
    int option = 0;
    while ((option = getopt(argc, argv, "VhH:p:f:t:w:c:s:")) != -1) {
      switch (option) {
        case 'H':
          host = optarg;
          break;
        case 'f':
          file = optarg;
          break;
        case 'p':
          // Only the low 16 bits count.
          port = static_cast<uint16_t>(str2int(optarg));
          break;
        case 't':
          timeout = str2int(optarg);
          break;
        case 'w':
          limits.warning = parseSeconds(optarg);
          break;
        case 'c':
          limits.critical = parseSeconds(optarg);
          break;
        case 's':
          limits.size = parseSize(optarg);
          break;
        default:
          return standardOption(option);
      }
    }
  } catch (const integerConversionException &e) {
    std::cout << e.what() << std::endl;
    return STATE_UNKNOWN;
  } catch (const optionValueException &e) {
    std::cout << e.what() << std::endl;
    return STATE_UNKNOWN;
  }

  if (host == nullptr) {
    std::cout << "Hostname not specified" << std::endl;
    return STATE_UNKNOWN;
  }
  if (file == nullptr) {
    std::cout << "Filename not specified" << std::endl;
    return STATE_UNKNOWN;
  }
  // A limit of 0 would let the socket wait forever, and nothing else ends
  // this check.
  if (timeout < 1) {
    std::cout << "Error setting socket timeout" << std::endl;
    return STATE_UNKNOWN;
  }

  sockaddr_in destination;
  int sock = -1;
  setupSocket(port, host, timeout, &destination, &sock);

  std::string text;
  transferMeasure measured = {};
  int status = recvFile(file, &text, sock, destination, timeout, &measured);
  if (status == STATE_OK) {
    const transferVerdict verdict = judgeTransfer(file, measured, limits);
    status = verdict.status;
    text = verdict.text;
  } else if (status == STATE_WARNING) {
    text = "server answered with ERROR " + text;
  }
  printStatusLine(status, text);
  close(sock);
  return status;
}
