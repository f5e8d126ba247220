// Arms the watchdog as vintrel does, SIGVTALRM unblocked first, then "spin"s in user
// mode until the watchdog ends it, or "wait"s for a child that sleeps 11 seconds.
#include <cstring>
#include <iostream>
#include <string>

#include "aux.h"

const char *servicename = "SMART";

int main(int argc, char **argv) {
  unblockWatchdog();
  armWatchdog();
  if (argc == 2 && std::strcmp(argv[1], "spin") == 0) {
    volatile unsigned long counter = 0;
    // Bounded: far more than 10 s of CPU, yet it ends if the watchdog never fires.
    for (unsigned long i = 0; i < 400000000000UL; ++i) counter = counter + 1;
    std::cout << "spun out" << std::endl;
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "wait") == 0) {
    std::string output;
    int status = exec({"/bin/sh", "-c", "sleep 11; echo slept"}, &output);
    std::cout << "child " << status << ": " << output << std::flush;
    return 0;
  }
  return 3;
}
