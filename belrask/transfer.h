// How a transfer that arrived whole is judged against -w, -c, -s and -S and the size
// the server announced, and the text its status line carries. No I/O.
#ifndef TRANSFER_H
#define TRANSFER_H

#include <exception>
#include <string>

// A -w, -c or -s value that cannot be used: "Invalid time threshold" or
// "Invalid file size".
class optionValueException : public std::exception {
 public:
  explicit optionValueException(std::string message);
  ~optionValueException() noexcept override;
  const char *what() const noexcept override;

 private:
  std::string message;
};

// What the options ask for; a limit that was not given is notGiven.
const long long notGiven = -1;
struct transferLimits {
  long long warning = notGiven;   // nanoseconds
  long long critical = notGiven;  // nanoseconds
  long long size = notGiven;      // bytes
  std::string digest;             // SHA-256, 32 bytes; empty when not given
};

// What was measured of a transfer that arrived whole.
struct transferMeasure {
  long long nanoseconds;
  unsigned long long bytes;
};

// What a strict transfer learned of the file besides its length.
struct transferContent {
  long long announced = notGiven;  // the size the server announced (tsize)
  std::string digest;              // SHA-256 of what arrived, when -S asked for it
};

// A -w or -c text in nanoseconds, as aux's readSeconds reads it: digits beyond
// the ninth after the point cannot change a comparison with a whole number of
// nanoseconds. Anything else throws optionValueException ("Invalid time
// threshold").
long long parseSeconds(std::string text);

// A -s text through str2int, whose integerConversionException passes; a
// negative size throws optionValueException ("Invalid file size").
long long parseSize(std::string text);

// Nanoseconds as seconds with three decimals, rounded up: a time shown no
// higher than a threshold of whole milliseconds was not above it.
std::string formatSeconds(long long nanoseconds);

struct transferVerdict {
  int status;        // STATE_OK, STATE_WARNING or STATE_CRITICAL
  std::string text;  // what follows the state word and " - "
};

// Size (-s) first, then the announced size, the digest, -c, -w; performance data
// follows the text when any of -w, -c and -s was given.
transferVerdict judgeTransfer(std::string file, transferMeasure measured, transferLimits limits,
                              const transferContent &content = transferContent());

#endif
