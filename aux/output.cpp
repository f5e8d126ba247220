// The lines and texts every plugin writes in the same shape, apart from the status line
// (aux.cpp, beside the watchdog's): none of them names the service. And the performance
// data after a status line's text, and how a name from the command line is shown in any
// line.
#include <cstdlib>
#include <iostream>

#include "aux.h"

namespace {

void printOption(const helpOption &option) {
  std::cout << " " << option.name << std::endl << "    " << option.description << std::endl;
}

}  // namespace

std::string performanceData(const std::vector<perfValue> &values) {
  std::string data;
  for (const perfValue &v : values) {
    data += data.empty() ? " |" : " ";
    data +=
        v.label + "=" + v.value + v.unit + ";" + v.warn + ";" + v.crit + ";" + v.min + ";" + v.max;
  }
  return data;
}

std::string shownName(std::string name) {
  for (char &c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || byte == '|') c = '?';
  }
  return name;
}

void exitWithMessage(const std::string &message) {
  std::cout << message << std::endl;
  std::exit(STATE_UNKNOWN);
}

void printVersionText(const char *program) {
  std::cout << program << " v1.0" << std::endl << std::endl;
}

void printHelpText(const helpText &help, bool detailed) {
  if (detailed) {
    printVersionText(help.program);
    for (const char *line : help.description) std::cout << line << std::endl;
    std::cout << std::endl;
  }
  std::cout << "Usage: " << std::endl;
  for (const char *line : help.usage) std::cout << line << std::endl;
  std::cout << std::endl;
  if (!detailed) return;

  std::cout << "Options:" << std::endl;
  printOption({"-h", "Print detailed help screen"});
  printOption({"-V", "Print version information"});
  for (const helpOption &option : help.options) printOption(option);
  std::cout << std::endl;
}
