// The memory figures of the local machine: free and total megabytes and the
// share that is free. Where they come from depends on the system: the BSD
// source reads five sysctl figures, the Linux source /proc/meminfo. The
// arithmetic and the parsing are the same everywhere and need no I/O.
#ifndef FIGURES_H
#define FIGURES_H

#include <cstdint>
#include <string>

struct memoryFigures {
  int freeMB;
  int totalMB;
  // 64 bits: free may exceed the total on a machine that reports odd figures.
  int64_t percentFree;
};

// The figures of this machine; false when they cannot be read. Defined by the
// platform's source (figures_bsd.cpp or figures_linux.cpp).
bool readFigures(memoryFigures *figures);

// BSD: runs command through the shell and gives the number that the first
// 4 KiB of its output start with. Ends the process with status 3 when the
// command cannot be started.
int64_t getNum(std::string command);

// The number text starts with, after white space: 0 when there is none, the
// nearest limit when it does not fit 64 bits. A zero byte ends the number.
int64_t leadingNumber(const std::string &text);

// BSD: the figures from physical memory and page size in bytes and the pages
// of the inactive, cache and free queues. False when they cannot be those of
// a real machine, which is how a missing sysctl name shows up: its pipeline
// prints nothing and reads as 0.
bool sysctlFigures(int64_t physmem, int64_t pagesize, int64_t inactive, int64_t cache,
                   int64_t freePages, memoryFigures *figures);

// Linux: the figures from the text of /proc/meminfo, MemTotal for the total
// and MemAvailable for what is free. False when either is missing or not a
// number of kB, or the total is below 1 MB.
bool meminfoFigures(const std::string &meminfo, memoryFigures *figures);

#endif
