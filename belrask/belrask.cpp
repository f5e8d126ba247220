// TFTP check: fetches one file with a read request in octet mode and reports
// whether it arrived whole, the server answered with an error, or nothing
// came in time. The data is counted and thrown away.
#include <unistd.h>

#include <string>

#include "aux.h"
#include "fetch.h"
#include "options.h"
#include "transfer.h"
#include "udp.h"

// The name the status line begins with.
const char *servicename = "TFTP";

void printVersion() { printVersionText("belrask"); }

void printHelp(bool detailed) {
  // The first two literals of the usage have no comma between them and form one line; the third is
  // a line of its own. -h and -V are left out of the options because printHelpText lists them
  // itself.
  helpText help;
  help.program = "belrask";
  help.description = {"Checks if a remote TFTP server is working by retrieving a file from it."};
  help.usage = {
      "belrask [-hV] | -H HOSTNAME -f FILENAME"
      " [-t TIMEOUT -p PORT -w SECONDS -c SECONDS -s BYTES]",
      "        [-4 | -6] [-b BLKSIZE] [-T] [-S HEX] [-W WINDOW]"};
  help.options = {
      {"-H", "Hostname of the TFTP server"},
      {"-p", "Port where the server is listening. If not specified, uses default TFTP port"},
      {"-t", "Timeout for the retrieval operation. If not specified, uses 10 seconds timeout"},
      {"-f", "Filename to retrieve"},
      {"-w",
       "Warning when the whole transfer takes longer than this many seconds"
       " (for example 2 or 0.5)"},
      {"-c", "Critical when the whole transfer takes longer than this many seconds"},
      {"-s", "Critical when the file that arrived is not this many bytes long"},
      {"-4", "Look the host name up for IPv4 addresses only, as for any name without -6"},
      {"-6", "Look the host name up for IPv6 addresses only"},
      {"-b", "Ask the server for blocks of this many bytes (8 to 65464)"},
      {"-T", "Ask the server for the file's size; critical when the file has another"},
      {"-S", "Critical when the file's SHA-256 digest is not this one (64 hexadecimal digits)"},
      {"-W",
       "Ask the server for windows of this many blocks, one acknowledgement each"
       " (1 to 65535)"}};
  printHelpText(help, detailed);
}

int main(int argc, char **argv) {
  belraskOptions options;
  // Zero or more is an exit status and ends the program here; a negative value means the check
  // goes on.
  const int finished = readOptions(argc, argv, &options);
  if (finished >= 0) return finished;

  socketAddress destination;
  int sock = -1;
  // Fills in the destination and the socket, both of which recvFile needs.
  setupSocket(options.port, options.host, options.timeout, options.family, &destination, &sock);

  std::string text;
  transferMeasure measured = {};
  transferContent content;
  int status = recvFile(options, &text, sock, destination, &measured, &content);
  // A completed transfer is not yet a good result: the verdict on limits and content replaces both
  // status and text. The prefix below goes only with a warning from recvFile itself, never with
  // one from the verdict. With any other status, recvFile's text is printed as it stands.
  if (status == STATE_OK) {
    const transferVerdict verdict = judgeTransfer(options.file, measured, options.limits, content);
    status = verdict.status;
    text = verdict.text;
  } else if (status == STATE_WARNING) {
    text = "server answered with ERROR " + text;
  }
  printStatusLine(status, text);
  close(sock);
  // The exit status is the same value the printed line was made from, so the two cannot disagree.
  return status;
}
