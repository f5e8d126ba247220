/* The least a TFTP read can cost: one read request, then receive a block and
 * acknowledge it until a short block ends the file. No retransmission, no
 * checks beyond the opcode.
 *
 *   tftp-floor HOST-IPV4 PORT FILE [SPIN-MICROSECONDS]
 *
 * With SPIN-MICROSECONDS it polls the socket without blocking for up to that
 * long before it sleeps in recv: on loopback the next block usually arrives
 * within that time, and the wake-up of a sleeping process is saved.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

/* A decimal number from 0 to max, or -1. */
static long number(const char *text, long max) {
  char *end = NULL;
  errno = 0;
  long n = strtol(text, &end, 10);
  return errno || end == text || *end || n < 0 || n > max ? -1 : n;
}

/* Copies text with its terminating NUL; returns the bytes written. */
static size_t put(unsigned char *at, const char *text) {
  size_t n = strlen(text) + 1;
  for (size_t i = 0; i < n; i++) at[i] = (unsigned char)text[i];
  return n;
}

static long long now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5) {
    (void)fputs("usage: tftp-floor HOST-IPV4 PORT FILE [SPIN-MICROSECONDS]\n", stderr);
    return 2;
  }
  long port = number(argv[2], 65535);
  long spin_us = argc == 5 ? number(argv[4], 1000000) : 0;
  if (port < 0 || spin_us < 0) return 2;
  long long spin_ns = spin_us * 1000LL;
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  struct timeval limit = {5, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  struct sockaddr_in server = {0};
  server.sin_family = AF_INET;
  server.sin_port = htons((unsigned short)port);
  if (inet_pton(AF_INET, argv[1], &server.sin_addr) != 1) return 2;

  unsigned char packet[516];
  size_t name = strlen(argv[3]);
  if (name > 500) return 2;
  packet[0] = 0;
  packet[1] = 1;
  size_t length = 2 + put(packet + 2, argv[3]);
  length += put(packet + length, "octet");
  if (sendto(sock, packet, length, 0, (struct sockaddr *)&server, sizeof server) < 0) return 1;

  /* The server answers from a port of its own; after its first reply the
   * socket is connected to it, so each round trip is one recv and one send. */
  struct sockaddr_in peer;
  socklen_t peer_len = sizeof peer;
  ssize_t n = recvfrom(sock, packet, sizeof packet, 0, (struct sockaddr *)&peer, &peer_len);
  if (n < 4 || connect(sock, (struct sockaddr *)&peer, peer_len) < 0) return 1;
  for (;;) {
    if (packet[1] != 3) return 1;
    unsigned char ack[4] = {0, 4, packet[2], packet[3]};
    if (send(sock, ack, sizeof ack, 0) != sizeof ack) return 1;
    if (n < 516) return 0;
    n = -1;
    if (spin_ns > 0) {
      long long end = now_ns() + spin_ns;
      do n = recv(sock, packet, sizeof packet, MSG_DONTWAIT);
      while (n < 0 && now_ns() < end);
    }
    if (n < 0) n = recv(sock, packet, sizeof packet, 0);
    if (n < 4) return 1;
  }
}
