/* The least a TFTP read can cost: one read request, then receive a block and
 * acknowledge it until a short block ends the file. No retransmission, no
 * checks beyond the opcode.
 *
 *   tftp-floor HOST-IPV4 PORT FILE
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: tftp-floor HOST-IPV4 PORT FILE\n");
    return 2;
  }
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  struct timeval limit = {5, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  struct sockaddr_in server = {0};
  server.sin_family = AF_INET;
  server.sin_port = htons((unsigned short)atoi(argv[2]));
  if (inet_pton(AF_INET, argv[1], &server.sin_addr) != 1) return 2;

  unsigned char packet[516];
  size_t name = strlen(argv[3]);
  if (name > 500) return 2;
  packet[0] = 0;
  packet[1] = 1;
  memcpy(packet + 2, argv[3], name + 1);
  memcpy(packet + 3 + name, "octet", 6);
  if (sendto(sock, packet, name + 9, 0, (struct sockaddr *)&server, sizeof server) < 0) return 1;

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
    n = recv(sock, packet, sizeof packet, 0);
    if (n < 4) return 1;
  }
}
