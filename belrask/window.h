// The rules of a windowed transfer, which -W asks for and the server's acknowledgement of
// windowsize grants: the server sends a window of blocks for each acknowledgement, and the
// client acknowledges the last block of each window, the last block of the file, and, to
// recover, the last block received in order. No I/O.
#ifndef WINDOW_H
#define WINDOW_H

#include <cstdint>

// Recoveries in a row, with no block counted between them, that a transfer may take: past
// them it ends.
const int recoveryBound = 8;

struct windowState {
  int size = 1;                    // blocks per window, as the server acknowledged
  uint16_t expected = 1;           // the next block to count; block numbers wrap to 0
  unsigned long long counted = 0;  // blocks counted so far
  int sinceAck = 0;                // blocks counted since the last acknowledgement
  bool resent = false;             // the last block in order was acknowledged to recover
  int recoveries = 0;              // recoveries since a block was last counted
  int dropped = 0;                 // blocks dropped since a block was last counted
};

enum windowStep {
  countInWindow,     // counted; the window goes on
  countAndAck,       // counted, the window's last block: acknowledge it
  ackInOrder,        // acknowledge block expected - 1, the last one received in order
  dropBlock,         // neither counted nor answered
  wrongWindowBlock,  // no block of the last window, this one or the next: the transfer ends
  tooManyRecoveries  // past recoveryBound: the transfer ends
};

// What data block number means, and the state it leaves. In order it is counted. A block
// less than a window ahead shows blocks lost, and the last block counted sent again shows
// that the server missed its acknowledgement: either way the last block in order is
// acknowledged, a recovery, and all but the expected block is dropped until it comes or
// the window stalls. Other blocks of the last window counted are dropped.
windowStep judgeWindowBlock(windowState *state, uint16_t number);

// What a window that stopped short (nothing came for a while) means: ackInOrder, a
// recovery, or tooManyRecoveries.
windowStep windowStalled(windowState *state);

#endif
