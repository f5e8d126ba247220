// Reading smartctl's output line by line and field by field.
#ifndef VINTREL_LINES_H
#define VINTREL_LINES_H

#include <string>
#include <string_view>
#include <vector>

// Sets *line to the line that starts at *pos, without its newline, and moves *pos to
// the next one. Returns false when the text is used up; a last line without a
// newline counts.
bool nextLine(const std::string &text, std::string::size_type *pos, std::string_view *line);

bool startsWith(std::string_view text, std::string_view prefix);

// The first blank-separated field of a line, after the blanks it begins with.
std::string_view firstField(std::string_view line);

// The first `count` blank-separated fields of a line (blanks are spaces only; a run
// of them separates two fields), fewer when the line has fewer.
std::vector<std::string_view> leadingFields(std::string_view line, std::size_t count);

// For a line that begins with label (which ends with its colon): sets *value to what
// follows the colon and the blanks after it, and returns true.
bool labelledValue(std::string_view line, std::string_view label, std::string *value);

// The number a value such as "10%" begins with, when it is one or more digits right
// before a "%"; false for any other value.
bool percentValue(const std::string &value, std::string *digits);

// The decimal digits a value begins with ("36" of "36 C", "0" of "0/5280540"); empty
// when it begins otherwise.
std::string leadingDigits(std::string_view value);

// The same with the '-' of a negative number ("-11" of "-11 (Min/Max -11/44)"); empty
// where no digit follows the sign.
std::string leadingNumber(std::string_view value);

// The same for a count that smartctl writes with the locale's digit grouping ("2,137",
// "1.234.567"), without the separators.
std::string leadingGroupedDigits(std::string_view value);

// Compares two texts of decimal digits as numbers of any length: less than zero, zero
// or more than zero as a is less than, equal to or greater than b.
int compareNumbers(std::string_view a, std::string_view b);

#endif
