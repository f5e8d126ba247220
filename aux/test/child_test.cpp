#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/time.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "aux.h"
#include "child.h"

namespace {

using std::chrono::milliseconds;

runningChild sh(const std::string &script, milliseconds limit = milliseconds(0)) {
  childOptions options;
  options.limit = limit;
  return startChild({"/bin/sh", "-c", script}, options);
}

void awaitAll(std::vector<runningChild> *children) {
  for (;;) {
    bool running = false;
    for (const runningChild &child : *children) running = running || !child.finished;
    if (!running) return;
    awaitChildren(children);
  }
}

// Whether the process runs: not a zombie, where /proc tells.
bool runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return kill(pid, 0) == 0;
  std::string line;
  std::getline(stat, line);
  const std::string::size_type end = line.rfind(')');
  return end != std::string::npos && line.size() > end + 2 && line[end + 2] != 'Z' &&
         line[end + 2] != 'X';
}

bool endsWithin(pid_t pid, std::chrono::seconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (runs(pid)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

}  // namespace

TEST(awaitChildren, readsEveryChildAtOnceAndKeepsTheirOutputsApart) {
  // The first child writes only once the second has written all it has, far more than a
  // pipe holds: a loop that read one child to its end before the next would wait forever
  // (here: until the limit).
  const std::string done = testing::TempDir() + "child_test_written_" + std::to_string(getpid());
  unlink(done.c_str());
  const std::string lots = "head -c 300000 /dev/zero | tr '\\0' ";
  std::vector<runningChild> children;
  children.push_back(sh("while [ ! -e '" + done + "' ]; do sleep 0.01; done; " + lots + "a; exit 3",
                        milliseconds(20000)));
  children.push_back(sh(lots + "b && : > '" + done + "'", milliseconds(20000)));
  children.push_back(sh("printf c; exit 5"));
  awaitAll(&children);
  unlink(done.c_str());

  const std::string expected[] = {std::string(300000, 'a'), std::string(300000, 'b'), "c"};
  const int statuses[] = {3, 0, 5};
  for (std::size_t i = 0; i < children.size(); ++i) {
    EXPECT_FALSE(children[i].timedOut) << i;
    EXPECT_EQ(children[i].status, statuses[i]) << i;
    EXPECT_TRUE(children[i].output == expected[i]) << i << ": " << children[i].output.size();
  }
}

TEST(awaitChildren, killsAChildPastItsLimitWithAllItStarted) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<runningChild> children = {sh("sleep 30 & echo $!; sleep 30", milliseconds(200)),
                                        sh("sleep 0.5; echo later")};
  awaitChildren(&children);
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(200));
  ASSERT_TRUE(children[0].finished);
  EXPECT_TRUE(children[0].timedOut);
  EXPECT_EQ(children[0].status, -1);
  EXPECT_FALSE(children[1].finished);
  const pid_t grandchild = std::stoi(children[0].output);
  EXPECT_TRUE(endsWithin(grandchild, std::chrono::seconds(5)));
  EXPECT_TRUE(endsWithin(children[0].pid, std::chrono::seconds(5)));

  // The other child runs on to its end, unlimited.
  awaitAll(&children);
  EXPECT_FALSE(children[1].timedOut);
  EXPECT_EQ(children[1].status, 0);
  EXPECT_EQ(children[1].output, "later\n");
}

TEST(awaitChildren, aChildThatClosesItsOutputEndsWhenItsProcessEnds) {
  std::vector<runningChild> children = {sh("echo out; exec >&-; sleep 0.3; exit 4"),
                                        sh("exec >&-; sleep 30", milliseconds(300))};
  awaitAll(&children);
  EXPECT_EQ(children[0].output, "out\n");
  EXPECT_EQ(children[0].status, 4);
  EXPECT_FALSE(children[0].timedOut);
  EXPECT_TRUE(children[1].timedOut);
}

TEST(startChild, givesTheChildAGroupOfItsOwnAndNoBlockedOrIgnoredSignal) {
  if (access("/proc/self/status", R_OK) != 0) GTEST_SKIP() << "needs /proc";
  sigset_t blocked;
  sigset_t previousMask;
  sigemptyset(&blocked);
  for (int signum : {SIGTERM, SIGINT, SIGUSR1, SIGVTALRM}) sigaddset(&blocked, signum);
  sigprocmask(SIG_BLOCK, &blocked, &previousMask);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous[2] = {};
  sigaction(SIGPIPE, &ignore, &previous[0]);
  sigaction(SIGUSR2, &ignore, &previous[1]);

  // Run directly, not through sh: dash clears the mask it starts with.
  std::vector<runningChild> children = {
      startChild({"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, {}),
      startChild({"cut", "-d", " ", "-f", "5", "/proc/self/stat"}, {})};
  awaitAll(&children);

  sigaction(SIGPIPE, &previous[0], nullptr);
  sigaction(SIGUSR2, &previous[1], nullptr);
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  EXPECT_EQ(children[0].output, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
  EXPECT_EQ(children[1].output, std::to_string(children[1].pid) + "\n");
}

TEST(killRunningChildren, killsTheGroupOfEveryRunningChild) {
  std::vector<runningChild> children = {sh("sleep 30 & sleep 30"), sh("sleep 30")};
  killRunningChildren();
  awaitAll(&children);
  for (const runningChild &child : children) {
    EXPECT_FALSE(child.timedOut);
    EXPECT_EQ(child.status, 128 + SIGKILL);
  }
}

TEST(awaitChildren, tellsAnExitStatusFromTheEndBySignal) {
  std::vector<runningChild> children = {sh("exit 137"), sh("kill -KILL $$"), sh("exit 132")};
  awaitAll(&children);
  const int statuses[] = {137, 128 + SIGKILL, 132};
  const bool signalled[] = {false, true, false};
  for (std::size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(children[i].status, statuses[i]) << i;
    EXPECT_EQ(children[i].signalled, signalled[i]) << i;
  }
}

namespace {

// What runChildren did: the order command was called in, each child's output by its
// index, the order they finished in, and the most that ran at once.
struct childrenRun {
  std::vector<std::size_t> started;
  std::vector<std::string> outputs;
  std::vector<std::size_t> finished;
  std::size_t most = 0;
};

// Child i sleeps sleeps[i] seconds, then prints its index.
childrenRun runSleepers(const std::vector<const char *> &sleeps, int jobs) {
  childrenRun run;
  run.outputs.resize(sleeps.size());
  runChildren(
      sleeps.size(), jobs, {},
      [&](std::size_t i) {
        run.started.push_back(i);
        run.most = std::max(run.most, run.started.size() - run.finished.size());
        return std::vector<std::string>{
            "/bin/sh", "-c", std::string("sleep ") + sleeps[i] + "; echo " + std::to_string(i)};
      },
      [&](std::size_t i, const runningChild &child) {
        run.finished.push_back(i);
        run.outputs[i] = child.output;
      });
  return run;
}

}  // namespace

TEST(runChildren, startsInOrderUpToJobsAtOnceAndReportsEachAsItFinishes) {
  const childrenRun run = runSleepers({"0.6", "0.3", "0", "0", "0.1", "0"}, 3);
  EXPECT_EQ(run.started, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(run.most, 3U);
  for (std::size_t i = 0; i < run.outputs.size(); ++i)
    EXPECT_EQ(run.outputs[i], std::to_string(i) + "\n") << i;
  // Child 0 sleeps longest: the others are reported before it.
  ASSERT_EQ(run.finished.size(), 6U);
  EXPECT_EQ(run.finished.back(), 0U);

  const childrenRun one = runSleepers({"0.1", "0", "0"}, 1);
  EXPECT_EQ(one.most, 1U);
  EXPECT_EQ(one.finished, (std::vector<std::size_t>{0, 1, 2}));
}

namespace {

// Lowers the descriptor limit so that exactly `count` descriptors are left free; ends the
// process with 2 where it cannot.
void limitToFreeDescriptors(int count) {
  int free = 0;
  int bound = 0;
  for (; free < count; ++bound)
    if (fcntl(bound, F_GETFD) == -1) ++free;
  struct rlimit limit = {};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(bound);
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(2);
}

}  // namespace

TEST(runChildrenDeathTest, startsAChildThatFoundNoDescriptorOnceAnotherHasFinished) {
  EXPECT_EXIT(
      {
        // Five free descriptors: two for the notes' pipe and one kept of each of two
        // children's pipes, and one more, half of the next pipe: the third child can start
        // only once a child has finished.
        limitToFreeDescriptors(5);
        const childrenRun run = runSleepers({"0.2", "0.2", "0", "0"}, 4);
        bool whole = run.finished.size() == 4;
        for (std::size_t i = 0; i < run.outputs.size(); ++i)
          whole = whole && run.outputs[i] == std::to_string(i) + "\n";
        std::exit(whole ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

namespace {

int heldDescriptor = -1;

void releaseHeldDescriptor(int /*signum*/) { close(heldDescriptor); }

}  // namespace

TEST(runChildrenDeathTest, startsAChildThatFoundNoDescriptorAsSoonAsOneIsFreeAgain) {
  EXPECT_EXIT(
      {
        // Five free descriptors, one of them held for a moment: the second child finds no
        // room for its pipe while the first runs, and room again long before it ends.
        limitToFreeDescriptors(5);
        heldDescriptor = dup(STDIN_FILENO);
        struct itimerval timer = {};
        timer.it_value.tv_usec = 200000;
        if (heldDescriptor < 0 || std::signal(SIGALRM, releaseHeldDescriptor) == SIG_ERR ||
            setitimer(ITIMER_REAL, &timer, nullptr) != 0)
          std::exit(2);
        const childrenRun run = runSleepers({"3", "0"}, 2);
        const bool whole = run.outputs == (std::vector<std::string>{"0\n", "1\n"});
        std::exit(whole && run.finished == (std::vector<std::size_t>{1, 0}) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(startChildDeathTest, exitKillsTheChildrenStillRunning) {
  const std::string file = testing::TempDir() + "child_test_pid_" + std::to_string(getpid());
  unlink(file.c_str());
  EXPECT_EXIT(
      {
        // The parent-death signal would end the child itself, not what it started.
        const runningChild child = sh("sleep 30 & echo $! > '" + file + "'; wait");
        if (child.pid < 0) std::exit(1);
        for (std::string pid; pid.empty(); std::this_thread::sleep_for(milliseconds(10)))
          std::getline(std::ifstream(file), pid);
        std::exit(3);
      },
      testing::ExitedWithCode(3), "");
  std::ifstream written(file);
  pid_t pid = 0;
  written >> pid;
  unlink(file.c_str());
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(endsWithin(pid, std::chrono::seconds(5)));
}

TEST(awaitChildren, wakesAtTheEarliestDeadline) {
  // Were the wait the later limit's, or unbounded, both would have finished by the time
  // it returns: the one at 3 s past its limit, or the other ended by itself at 5 s.
  std::vector<runningChild> children = {sh("sleep 30", milliseconds(200)),
                                        sh("sleep 5", milliseconds(3000))};
  awaitChildren(&children);
  EXPECT_TRUE(children[0].finished);
  EXPECT_TRUE(children[0].timedOut);
  EXPECT_FALSE(children[1].finished);
  killRunningChildren();
  awaitAll(&children);
}

TEST(awaitChildren, killsAChildThatWritesMoreThanItsBound) {
  childOptions options;
  options.outputLimit = 100000;
  std::vector<runningChild> children = {
      startChild({"/bin/sh", "-c", "head -c 100000 /dev/zero"}, options),
      startChild({"/bin/sh", "-c", "head -c 100001 /dev/zero; sleep 30"}, options),
      startChild({"/bin/sh", "-c", "cat /dev/zero & wait"}, options)};
  awaitAll(&children);
  EXPECT_EQ(children[0].output, std::string(100000, '\0'));
  EXPECT_EQ(children[0].status, 0);
  EXPECT_FALSE(children[0].overflowed);
  for (std::size_t i = 1; i < children.size(); ++i) {
    EXPECT_TRUE(children[i].overflowed) << i;
    EXPECT_FALSE(children[i].timedOut) << i;
    EXPECT_EQ(children[i].status, -1) << i;
    EXPECT_TRUE(children[i].output.empty()) << i;
    EXPECT_TRUE(endsWithin(children[i].pid, std::chrono::seconds(5))) << i;
  }
}

namespace {

// In a death test's process: takes the IDs of a set-user-ID root program started by
// nobody, starts a root child whose grandchild writes its process ID into file, and,
// acting as nobody again, ends by signum.
[[noreturn]] void endByActingAsCaller(int signum, const std::string &file) {
  if (setresuid(65534, 0, 0) != 0) std::exit(1);
  childOptions options;
  options.asRoot = true;
  options.limit = std::chrono::seconds(20);
  const runningChild child =
      startChild({"/bin/sh", "-c", "sleep 30 & echo $! > '" + file + "'; wait"}, options);
  if (child.pid < 0) std::exit(1);
  std::string pid;
  for (int tries = 0; pid.empty() && tries < 1000; ++tries) {
    std::this_thread::sleep_for(milliseconds(10));
    std::getline(std::ifstream(file), pid);
  }
  if (pid.empty() || seteuid(65534) != 0) std::exit(1);
  if (raise(signum) != 0) std::exit(1);
  std::exit(1);
}

pid_t writtenPid(const std::string &file) {
  std::ifstream written(file);
  pid_t pid = 0;
  written >> pid;
  unlink(file.c_str());
  return pid;
}

}  // namespace

TEST(killRunningChildrenDeathTest, takesRootBackToKillRootsChildren) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string file = testing::TempDir() + "child_test_root_" + std::to_string(getpid());
  unlink(file.c_str());
  EXPECT_EXIT(endByActingAsCaller(SIGTERM, file), testing::KilledBySignal(SIGTERM), "");
  pid_t pid = writtenPid(file);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(endsWithin(pid, std::chrono::seconds(5)));

  EXPECT_EXIT(
      {
        armWatchdog();
        endByActingAsCaller(SIGVTALRM, file);
      },
      testing::ExitedWithCode(2), "");
  pid = writtenPid(file);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(endsWithin(pid, std::chrono::seconds(5)));
}
