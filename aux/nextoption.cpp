// getopt with --help and --version read as -h and -V, wherever getopt itself would read an
// option: not as the argument of an option, not after "--" and not as an operand.
#include <unistd.h>

#include <cstring>

#include "aux.h"

namespace {

int longOptionLetter(const char *argument) {
  if (std::strcmp(argument, "--help") == 0) return 'h';
  if (std::strcmp(argument, "--version") == 0) return 'V';
  return 0;
}

bool isOperand(const char *argument) { return argument[0] != '-' || argument[1] == '\0'; }

}  // namespace

int nextOption(int argc, char *const *argv, const char *optstring) {
  // The element getopt reads next: the one at optind, or the first option after the
  // operands there where getopt moves operands behind the options (glibc).
  int next = optind;
  while (next < argc && isOperand(argv[next])) ++next;
  const int letter = next < argc ? longOptionLetter(argv[next]) : 0;
  if (letter == 0) return getopt(argc, argv, optstring);

  // getopt rejects the '-' of "--help", with a diagnostic unless opterr is 0, or ends the
  // options there; either way optind stays on the element.
  const char *element = argv[next];
  const int savedOpterr = opterr;
  opterr = 0;
  const int option = getopt(argc, argv, optstring);
  opterr = savedOpterr;
  const bool atElement = optind < argc && argv[optind] == element;
  if (atElement && ((option == '?' && optopt == '-') || option == -1)) return letter;
  return option;
}
