// On Linux the figures are the kernel's own, from /proc/meminfo, and with -C
// and -z from the memory control group's files and ZFS's arcstats: files read
// once each, with no shell and no other program.
#include <string>

#include "cgroup.h"
#include "figures.h"
#include "kernelfile.h"

namespace {

// meminfo is about 1.5 KB, MemTotal and MemAvailable among its first lines;
// arcstats about 7 KB.
constexpr std::size_t meminfoLimit = 65536;
constexpr std::size_t arcstatsLimit = 65536;

}  // namespace

bool readFigures(const memorySources &sources, memoryFigures *figures) {
  std::string text;
  memoryBytes bytes = {0, 0};
  if (readKernelFile("/proc/meminfo", meminfoLimit, &text) != fileRead ||
      !meminfoBytes(text, &bytes))
    return false;
  const int64_t machineTotal = bytes.total;
  if (sources.controlGroup && !controlGroupBytes(&bytes)) return false;

  // The ARC is the kernel's own memory, charged to no control group: it counts
  // only towards the machine's figures. Without ZFS there is no arcstats.
  if (sources.arc && bytes.total == machineTotal) {
    const fileOutcome arcstats =
        readKernelFile("/proc/spl/kstat/zfs/arcstats", arcstatsLimit, &text);
    int64_t size = 0;
    int64_t minimum = 0;
    if (arcstats == fileUnreadable ||
        (arcstats == fileRead &&
         (!arcstatsFigures(text, &size, &minimum) || !withArc(size, minimum, &bytes))))
      return false;
  }
  return megabyteFigures(bytes, figures);
}
