// On BSD systems the figures are five sysctl values, each read through its
// own shell pipeline, and with -z the two of the ZFS ARC. BSD systems have no
// memory control groups: -C leaves the machine's figures.
#include <cstdio>
#include <string>

#include "aux.h"
#include "figures.h"

namespace {

// Only the number at the start of the output counts, and any real figure fits
// in a few bytes. Reading no further keeps a sysctl that never stops writing
// from filling this process's memory; closing the pipe then ends that writer
// with SIGPIPE, and pclose waits for it.
constexpr std::size_t outputPrefix = 4096;

}  // namespace

int64_t getNum(std::string command) {
  // The commands are the program's own fixed pipelines; they need the shell for the pipe.
  FILE *pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c)
  if (pipe == nullptr) exitWithMessage("Error opening child process");
  // Read by length, not as C strings: a zero byte in the output must end the
  // number there, not hide the rest of one read and join what the next brings.
  std::string output;
  char buffer[outputPrefix];
  std::size_t got = 0;
  while (output.size() < outputPrefix &&
         (got = std::fread(buffer, 1, outputPrefix - output.size(), pipe)) > 0)
    output.append(buffer, got);
  pclose(pipe);
  return leadingNumber(output);
}

bool readFigures(const memorySources &sources, memoryFigures *figures) {
  // sysctl's complaints about a name it lacks are not this plugin's output; the
  // missing figure reads as 0 and is judged with the others.
  int64_t physmem = getNum("sysctl hw.physmem 2>/dev/null | cut -d' ' -f 2");
  int64_t pagesize = getNum("sysctl hw.pagesize 2>/dev/null | cut -d' ' -f 2");
  int64_t inactive = getNum("sysctl vm.stats.vm.v_inactive_count 2>/dev/null | cut -d' ' -f 2");
  int64_t cache = getNum("sysctl vm.stats.vm.v_cache_count 2>/dev/null | cut -d' ' -f 2");
  int64_t freePages = getNum("sysctl vm.stats.vm.v_free_count 2>/dev/null | cut -d' ' -f 2");
  memoryBytes bytes = {0, 0};
  if (!sysctlBytes(physmem, pagesize, inactive, cache, freePages, &bytes)) return false;
  if (sources.arc) {
    // Without ZFS the name is unknown and the size reads as 0, which has no minimum to read.
    const int64_t size = getNum("sysctl kstat.zfs.misc.arcstats.size 2>/dev/null | cut -d' ' -f 2");
    const int64_t minimum =
        size == 0 ? 0 : getNum("sysctl kstat.zfs.misc.arcstats.c_min 2>/dev/null | cut -d' ' -f 2");
    if (!withArc(size, minimum, &bytes)) return false;
  }
  return megabyteFigures(bytes, figures);
}
