// A deliberately plain reading of smartctl's output and of kernel files, shared by the fuzz
// targets that check the plugins' readers against it: simple loops over copies, no views,
// no cleverness.
#ifndef FUZZ_PLAIN_READING_H
#define FUZZ_PLAIN_READING_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A fuzz input of the disk name, a NUL byte, then smartctl's output. A name from the
// command line cannot hold a NUL; the output can. Without a NUL, all is output.
inline void splitInput(const uint8_t *data, size_t size, std::string *disk, std::string *output) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const std::size_t nul = input.find('\0');
  *disk = nul == std::string::npos ? std::string() : input.substr(0, nul);
  *output = nul == std::string::npos ? input : input.substr(nul + 1);
}

// The parts between separators; an empty text is one empty part.
inline std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

inline std::vector<std::string> lines(const std::string &output) {
  std::vector<std::string> found;
  std::string current;
  for (char c : output) {
    if (c == '\n') {
      found.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) found.push_back(current);
  return found;
}

inline std::string lastField(std::string row) {
  const std::size_t n = row.size();
  if (n > 0 && row[n - 1] == ')') {
    for (std::size_t i = n - 1; i > 0; --i) {
      if (row[i - 1] == ' ' && row[i] == '(') {
        row.resize(i - 1);
        break;
      }
    }
  }
  std::size_t start = row.size();
  while (start > 0 && row[start - 1] != ' ') --start;
  return row.substr(start);
}

inline std::vector<std::string> tokens(const std::string &line) {
  std::vector<std::string> found;
  std::string current;
  for (char c : line + " ") {
    if (c != ' ') {
      current += c;
    } else if (!current.empty()) {
      found.push_back(current);
      current.clear();
    }
  }
  return found;
}

inline bool begins(const std::string &text, const std::string &prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

inline bool allDigits(const std::string &text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digits before the first '%', when they are all digits.
inline bool percent(const std::string &value, std::string *digits) {
  const std::size_t sign = value.find('%');
  if (sign == std::string::npos || !allDigits(value.substr(0, sign))) return false;
  *digits = value.substr(0, sign);
  return true;
}

inline bool attributeId(const std::string &token) {
  for (int id = 1; id <= 255; ++id)
    if (token == std::to_string(id)) return true;
  return false;
}

// The value after the last line that begins with label, without the blanks before it.
inline bool lastValue(const std::vector<std::string> &rows, const std::string &label,
                      std::string *value) {
  bool found = false;
  for (const std::string &line : rows) {
    if (!begins(line, label)) continue;
    found = true;
    *value = line.substr(label.size());
    value->erase(0, value->find_first_not_of(' ') == std::string::npos
                        ? value->size()
                        : value->find_first_not_of(' '));
  }
  return found;
}

#endif
