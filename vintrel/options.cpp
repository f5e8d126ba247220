/*
 * Turns the command line into a vintrelOptions. readOptions checks each value as it meets it and
 * stops at the first bad one, so options may then be partly filled. An empty return is not enough
 * to go on: the caller must also look at endingOption.
 */
#include "options.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "aux.h"
#include "child.h"
#include "devicetype.h"

namespace {

// Decimal digits only, leading zeros allowed, of low to high (a -j or -g value).
bool readCount(const std::string &text, int low, int high, int *count) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // Leading zeros do not count towards the length: "007" is read as 7, and "000" leaves no digits,
  // which stoi would throw on, hence the explicit 0.
  const std::string::size_type start = std::min(text.find_first_not_of('0'), text.size());
  // Nine digits fit an int, so stoi cannot overflow.
  if (text.size() - start > 9) return false;
  const int value = start == text.size() ? 0 : std::stoi(text.substr(start));
  if (value < low || value > high) return false;
  *count = value;
  return true;
}

}  // namespace

std::string readOptions(int argc, char **argv, vintrelOptions *options) {
  for (int option = 0; (option = nextOption(argc, argv, "Vhxst:d:aj:pw:c:He:lg:k")) != -1;) {
    if (option == 'x') {
      options->extended = true;
    } else if (option == 's') {
      options->standby = true;
    } else if (option == 't') {
      // Zero is refused because a limit of 0 means no limit.
      if (!readSeconds(optarg, &options->limit) || options->limit == 0) return "Invalid time limit";
      options->limitText = optarg;
    } else if (option == 'd') {
      options->deviceType = optarg;
      const std::string &type = options->deviceType;
      // readOnlyTypes must be set before the call, as it selects the check here.
      if (!(options->readOnlyTypes ? isReadOnlyDeviceType(type) : isDeviceType(type)))
        return "Invalid device type";
    } else if (option == 'a') {
      options->scan = true;
    } else if (option == 'j') {
      if (!readCount(optarg, 1, maxRunningChildren, &options->parallel))
        return "Invalid number of parallel runs";
    } else if (option == 'p') {
      options->performance = true;
    } else if (option == 'w' || option == 'c') {
      if (!readThresholdList(optarg, option == 'c', &options->thresholds))
        return "Invalid threshold";
    } else if (option == 'H') {
      options->health = true;
    } else if (option == 'e') {
      options->excluded.emplace_back(optarg);
    } else if (option == 'l') {
      options->perDisk = true;
    } else if (option == 'g') {
      if (!readCount(optarg, 1, 3650, &options->days)) return "Invalid number of days";
    } else if (option == 'k') {
      options->identityLabels = true;
    } else {
      // Returns before firstDisk is set, which keeps its earlier value.
      options->endingOption = option;
      return "";
    }
  }
  // "--" ends the options and still counts as a disk name, which is refused later.
  options->firstDisk = optind;
  // For "vintrel -x -- sda" optind is 3 and firstDisk becomes 2, the "--" itself.
  if (optind > 1 && std::strcmp(argv[optind - 1], "--") == 0) --options->firstDisk;
  return "";
}
