// Running programs as children with their standard output captured: each in a process
// group of its own, several at once in one poll loop, each with an optional wall-clock
// limit, and none outliving the plugin. The first child started installs handlers for
// SIGTERM, SIGINT and SIGHUP (unless the caller left them ignored) that kill every running
// child's group and then end the plugin as the signal would; the watchdog kills them too.
#ifndef AUX_CHILD_H
#define AUX_CHILD_H

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct childOptions {
  // Exactly this environment ("NAME=value" texts) instead of the caller's; args[0] is
  // then run as given, never looked up on PATH.
  const std::vector<std::string> *environment = nullptr;
  // Real, effective and saved user and group IDs 0 and no supplementary groups before the
  // program starts, so that the caller can no longer signal it and the parent-death
  // signal holds; needs an effective user of root. The child also gets a session of its
  // own (no signal of the caller's session reaches it, SIGCONT neither) and resource
  // limits of root's choosing (setSoundLimits), not those the caller left.
  bool asRoot = false;
  // Wall-clock time the child may take; zero: as long as it takes.
  std::chrono::nanoseconds limit{0};
  // Bytes of output kept; a child that writes more is killed with its group and
  // finishes with status -1 and overflowed set. Zero: no bound.
  std::size_t outputLimit = 0;
};

// A child from startChild. It runs until awaitChildren marks it finished.
struct runningChild {
  pid_t pid = -1;  // also its process group's ID; -1: no child started here
  int pipe = -1;   // read end of its standard output; -1 once at end of file
  std::string output;
  bool bounded = false;
  std::chrono::steady_clock::time_point deadline;
  bool finished = false;
  bool timedOut = false;   // its limit ran out and its group was killed
  int status = -1;         // once finished and not timed out: as exec returns
  bool signalled = false;  // status is 128 plus the number of the signal that ended it
  // It wrote more than outputLimit, its options' bound (0: none).
  bool overflowed = false;
  std::size_t outputLimit = 0;
};

// The most children that can run at once.
const int maxRunningChildren = 64;

// Starts args[0] with args as its argument vector, no shell involved, standard output a
// pipe, standard input and error the plugin's, every signal at its default disposition
// and none blocked; it gets SIGKILL when the plugin dies, where the system can do that.
// A program that cannot be run ends the child with 127. Ends the plugin with "Error
// opening child process" when the pipe or the child cannot be created, or when
// maxRunningChildren already run.
runningChild startChild(std::vector<std::string> args, const childOptions &options);

// Reads what the running children of *children write until at least one of them has
// finished: its output read to the end and its process ended, or its limit passed. A
// finished child's group is killed (whatever it left running goes with it) and it is
// reaped. Children not started, and those finished before, are passed over; returns at
// once when none is running.
void awaitChildren(std::vector<runningChild> *children);

// startChild, then awaitChildren until it has finished.
runningChild runChild(std::vector<std::string> args, const childOptions &options);

// Runs count children, child i with the arguments command(i) gives, up to jobs of them at
// once (1 to maxRunningChildren), started in the order of i, and calls finished(i, child)
// for each as it finishes, in whatever order they do. command is called only once a child
// can start; either callback may end the plugin, which kills the children still running.
// A child that cannot be started while others run (no descriptor or process left) is
// tried again every few milliseconds until it starts, at the latest once one of them has
// finished, so that several at once fail where one at a time would fail only; with none
// running, the plugin ends as startChild ends it.
void runChildren(std::size_t count, int jobs, const childOptions &options,
                 const std::function<std::vector<std::string>(std::size_t)> &command,
                 const std::function<void(std::size_t, const runningChild &)> &finished);

// In a child between fork and exec, with root's rights: core dumps off, and the stack,
// CPU time, file size, address space, data, descriptors and processes at fixed values
// (soft limits 8 MiB of stack, 1024 descriptors, the others unlimited). Where a hard
// limit lowered before cannot be raised, the soft limit goes up to it. Async-signal-safe.
void setSoundLimits();

// Sends SIGKILL to the process group of every running child. Async-signal-safe: for
// signal handlers and for exiting while children run.
void killRunningChildren();

#endif
