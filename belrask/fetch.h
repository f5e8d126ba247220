// One read transfer: the request, the server's replies, the acknowledgements, and, in a
// strict transfer, the block rule (or, in windows, the window rules), the early ends and
// the digest of the content.
#ifndef FETCH_H
#define FETCH_H

#include <string>

#include "options.h"
#include "transfer.h"
#include "udp.h"

// Fetches options.file from destination over sock. Returns STATE_OK with *measured and
// *content filled for a file that arrived whole; STATE_WARNING with the server's error
// text, or STATE_CRITICAL with the text of what went wrong, in *text.
int recvFile(const belraskOptions &options, std::string *text, int sock, socketAddress destination,
             transferMeasure *measured, transferContent *content);

#endif
