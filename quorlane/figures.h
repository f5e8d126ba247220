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

// The figures in bytes, before they become whole megabytes.
struct memoryBytes {
  int64_t free;
  int64_t total;
};

// What the figures take in besides the machine's own memory (-C and -z).
struct memorySources {
  // The limit of this process's memory control group, where it is below the machine's memory.
  bool controlGroup = false;
  // The part of the ZFS ARC that it gives back on demand, counted as free.
  bool arc = false;
};

// The figures of this machine; false when they cannot be read. Defined by the
// platform's source (figures_bsd.cpp or figures_linux.cpp).
bool readFigures(const memorySources &sources, memoryFigures *figures);

// Whole megabytes, rounded down, and the percentage of those two; false when
// the total is below 1 MB or a figure is negative or beyond 2147483647 MB.
bool megabyteFigures(const memoryBytes &bytes, memoryFigures *figures);

// BSD: runs command through the shell and gives the number that the first
// 4 KiB of its output start with. Ends the process with status 3 when the
// command cannot be started.
int64_t getNum(std::string command);

// The number text starts with, after white space: 0 when there is none, the
// nearest limit when it does not fit 64 bits. A zero byte ends the number.
int64_t leadingNumber(const std::string &text);

// BSD: the bytes from physical memory and page size in bytes and the pages of
// the inactive, cache and free queues: free the pages of the three queues, the
// total physical memory in whole kilobytes. False when they cannot be those of
// a real machine, which is how a missing sysctl name shows up: its pipeline
// prints nothing and reads as 0.
bool sysctlBytes(int64_t physmem, int64_t pagesize, int64_t inactive, int64_t cache,
                 int64_t freePages, memoryBytes *bytes);

// sysctlBytes in whole megabytes.
bool sysctlFigures(int64_t physmem, int64_t pagesize, int64_t inactive, int64_t cache,
                   int64_t freePages, memoryFigures *figures);

// Linux: the bytes from the text of /proc/meminfo, MemTotal for the total and
// MemAvailable for what is free. False when either is missing or not a number
// of kB.
bool meminfoBytes(const std::string &meminfo, memoryBytes *bytes);

// meminfoBytes in whole megabytes.
bool meminfoFigures(const std::string &meminfo, memoryFigures *figures);

// The ZFS ARC's size and its minimum (c_min) in bytes, from the text of
// Linux's /proc/spl/kstat/zfs/arcstats. False when either row is missing or
// its figure is not a number within 63 bits.
bool arcstatsFigures(const std::string &arcstats, int64_t *size, int64_t *minimum);

// Counts the ARC's part above its minimum as free, the free bytes capped at
// the total. An ARC of size 0 is a system without one and changes nothing.
// False for a negative figure.
bool withArc(int64_t size, int64_t minimum, memoryBytes *bytes);

#endif
