// What reading the kernel's text files takes: rows of a name and a value, and
// decimal numbers between blanks. Strict: anything the kernel would not write is
// refused, so a file of another kind never passes for figures.
#ifndef KERNELTEXT_H
#define KERNELTEXT_H

#include <cstdint>
#include <string>

// The value of the first line of text that is name, separator and the value:
// "MemTotal:       16396116 kB" with ':' or "inactive_file 1093632" with ' '.
// False when no line is.
bool rowValue(const std::string &text, const std::string &name, char separator, std::string *value);

// The decimal digits after the blanks (spaces and tabs) at *at, *at moved past
// them. False when there are none or the number is beyond 63 bits.
bool readDecimal(const std::string &text, std::string::size_type *at, int64_t *value);

// The position of the first character at or after at that is not a blank.
std::string::size_type afterBlanks(const std::string &text, std::string::size_type at);

// The number of a file that holds one, as memory.current does: digits and a
// newline, or digits alone.
bool singleNumber(const std::string &text, int64_t *value);

#endif
