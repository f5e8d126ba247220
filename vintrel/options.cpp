#include "options.h"

#include <unistd.h>

#include <cstring>

#include "aux.h"

std::string readOptions(int argc, char **argv, vintrelOptions *options) {
  for (int option = 0; (option = getopt(argc, argv, "Vhxst:")) != -1;) {
    if (option == 'x') {
      options->extended = true;
    } else if (option == 's') {
      options->standby = true;
    } else if (option == 't') {
      if (!readSeconds(optarg, &options->limit) || options->limit == 0) return "Invalid time limit";
    } else {
      options->endingOption = option;
      return "";
    }
  }
  // "--" ends the options and still counts as a disk name, which is refused later.
  options->firstDisk = optind;
  if (optind > 1 && std::strcmp(argv[optind - 1], "--") == 0) --options->firstDisk;
  return "";
}
