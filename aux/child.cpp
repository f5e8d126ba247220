#include "child.h"

#include <sys/wait.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

#include "aux.h"
#include "parentdeath.h"

namespace {

using std::chrono::steady_clock;

const char *const childProcessError = "Error opening child process";

// What the signal handlers read: the process groups of the running children (0: a free
// slot), and the effective user that started them.
static_assert(sizeof(pid_t) <= sizeof(sig_atomic_t), "a process ID fits a sig_atomic_t");
volatile sig_atomic_t runningGroups[maxRunningChildren] = {};
volatile sig_atomic_t starterEuid = 0;

// Children killed at their deadline that had not ended yet: reaped when they have.
std::vector<pid_t> killedChildren;

// SIGCHLD writes a byte into this pipe, which awaitChildren polls: a child whose output
// has ended may still run, and only this tells when it ends.
int childEnded[2] = {-1, -1};

void noteChildEnded(int /*signum*/) {
  const int saved = errno;
  const char byte = 0;
  const ssize_t written = write(childEnded[1], &byte, 1);  // a full pipe is readable anyway
  (void)written;
  errno = saved;
}

// The signals whose handlers read the table: blocked while it changes.
sigset_t tableSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signum : {SIGTERM, SIGINT, SIGHUP, SIGVTALRM}) sigaddset(&set, signum);
  return set;
}

void endWithSignal(int signum) {
  killRunningChildren();
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signum, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signum);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  kill(getpid(), signum);
  _exit(128 + signum);
}

// Once, before the first child: a signal that would end the plugin kills the children
// first, and so does exit. A signal the caller left ignored stays so: it ends nothing.
void endChildrenWithPlugin() {
  static bool done = false;
  if (done) return;
  done = true;
  if (std::atexit(killRunningChildren) != 0 || pipe(childEnded) != 0)
    exitWithMessage(childProcessError);
  for (int fd : childEnded) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  for (int signum : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current = {};
    if (sigaction(signum, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = endWithSignal;
    action.sa_mask = tableSignals();
    sigaction(signum, &action, nullptr);
  }
}

int freeSlot() {
  for (int i = 0; i < maxRunningChildren; ++i)
    if (runningGroups[i] == 0) return i;
  return -1;
}

void unregisterGroup(pid_t group) {
  for (volatile sig_atomic_t &slot : runningGroups)
    if (slot == group) slot = 0;
}

// The highest descriptor number the child may have to close, found before fork:
// sysconf is not async-signal-safe.
int descriptorBound() {
  long bound = sysconf(_SC_OPEN_MAX);
  // Unlimited or unknown: a bound is still needed, and few systems go beyond this.
  if (bound < 0 || bound > 65536) bound = 65536;
  return static_cast<int>(bound);
}

// The highest signal number whose disposition the child resets.
int highestSignal() {
#ifdef SIGRTMAX
  return std::max(NSIG - 1, static_cast<int>(SIGRTMAX));
#else
  return NSIG - 1;
#endif
}

// smartctl runs as root: nothing the plugin inherited or opened may reach it,
// whether or not it was marked close-on-exec.
void closeDescriptorsAbove2(int bound) {
#ifdef HAVE_CLOSEFROM
  (void)bound;
  closefrom(3);
#else
  for (int fd = 3; fd < bound; ++fd) close(fd);
#endif
}

struct childStart {
  std::vector<char *> argv;
  std::vector<char *> envp;  // used when environment is set
  const std::vector<std::string> *environment;
  bool asRoot;
  pid_t parent;
  int bound;
  int lastSignal;
  int pipeWrite;
};

// In the child, between fork and exec.
[[noreturn]] void becomeProgram(const childStart &start) {
  if (start.asRoot ? setsid() < 0 : setpgid(0, 0) != 0) _exit(127);
  // dup2 clears close-on-exec on the copy that becomes standard output;
  // when the pipe already sits there, the flag is cleared by hand.
  if (start.pipeWrite == STDOUT_FILENO)
    fcntl(STDOUT_FILENO, F_SETFD, 0);
  else if (dup2(start.pipeWrite, STDOUT_FILENO) < 0)
    _exit(127);
  closeDescriptorsAbove2(start.bound);
  if (start.asRoot &&
      (setgroups(0, nullptr) != 0 || setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0))
    _exit(127);
  if (start.asRoot) setSoundLimits();
  if (!dieWithParent(start.parent)) _exit(127);

  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int signum = 1; signum <= start.lastSignal; ++signum)
    if (signum != SIGKILL && signum != SIGSTOP) sigaction(signum, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  char *const *argv = start.argv.data();
  if (start.environment != nullptr)
    execve(argv[0], argv, start.envp.data());
  else
    execvp(argv[0], argv);
  _exit(127);
}

void reapKilledChildren() {
  auto reaped = [](pid_t pid) {
    int status = 0;
    pid_t result = -1;
    do {
      result = waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    return result != 0;
  };
  killedChildren.erase(std::remove_if(killedChildren.begin(), killedChildren.end(), reaped),
                       killedChildren.end());
}

// Whether the process has ended, without reaping it: while it is not reaped its ID is
// not reused, so its group can still be killed safely.
bool hasEnded(pid_t pid) {
  siginfo_t info = {};
  int result = -1;
  do {
    result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result < 0 && errno == EINTR);
  return result < 0 || info.si_pid == pid;
}

void reap(runningChild *child) {
  int status = 0;
  pid_t result = -1;
  do {
    result = waitpid(child->pid, &status, 0);
  } while (result < 0 && errno == EINTR);
  child->status = -1;
  if (result != child->pid) return;
  if (WIFEXITED(status)) child->status = WEXITSTATUS(status);
  child->signalled = WIFSIGNALED(status);
  if (child->signalled) child->status = 128 + WTERMSIG(status);
}

// A child that makes a session of its own has no group until it has made it: the child
// itself is killed too.
void killGroupAndLeader(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

// killed: the child is ended here (its limit, too much output), not waited for.
void finish(runningChild *child, bool killed) {
  // Whatever the group still holds goes too, before the leader is reaped and its ID
  // could be reused.
  killGroupAndLeader(child->pid);
  unregisterGroup(child->pid);
  if (child->pipe >= 0) close(child->pipe);
  child->pipe = -1;
  child->finished = true;
  if (!killed) {
    reap(child);
    return;
  }
  // A process blocked in the kernel (a disk that does not answer) dies only when the
  // call returns: it is not waited for here.
  killedChildren.push_back(child->pid);
  reapKilledChildren();
}

void drainNotes() {
  char notes[256];
  while (read(childEnded[0], notes, sizeof notes) > 0) {
  }
}

// Milliseconds for poll until the deadline, rounded up, so that the deadline has passed
// when poll returns.
int millisecondsUntil(steady_clock::time_point deadline, steady_clock::time_point now) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::min<long long>(std::max<long long>(left, 0), INT_MAX));
}

int shorterWait(int wait, int other) { return wait < 0 ? other : std::min(wait, other); }

// Off the stack: a caller may start the plugin with a stack limit smaller than this.
char readBuffer[65536];

// Reads no more than one byte past the child's bound into its output.
void readFrom(runningChild *child) {
  const std::size_t limit = child->outputLimit;
  std::size_t room = sizeof readBuffer;
  if (limit > 0) room = std::min(room, limit + 1 - std::min(limit, child->output.size()));
  const ssize_t n = read(child->pipe, readBuffer, room);
  if (n > 0) {
    child->output.append(readBuffer, static_cast<std::size_t>(n));
    if (limit > 0 && child->output.size() > limit) {
      child->overflowed = true;
      child->output.clear();
      child->output.shrink_to_fit();
    }
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    close(child->pipe);
    child->pipe = -1;
  }
}

}  // namespace

void killRunningChildren() {
  bool any = false;
  for (const volatile sig_atomic_t &slot : runningGroups) any = any || slot != 0;
  if (!any) return;
  // They may run as root while the plugin acts with its caller's rights. Should taking
  // root's back fail, the kills still reach what the plugin may signal now.
  const auto euid = static_cast<uid_t>(starterEuid);
  if (geteuid() != euid) {
    const int failed = seteuid(euid);
    (void)failed;
  }
  for (const volatile sig_atomic_t &slot : runningGroups) {
    const auto group = static_cast<pid_t>(slot);
    if (group > 0) killGroupAndLeader(group);
  }
}

namespace {

// startChild, but false instead of the plugin's end when the pipe or the child cannot be
// created.
bool tryStartChild(std::vector<std::string> args, const childOptions &options,
                   runningChild *started) {
  runningChild child;
  if (args.empty()) {
    child.finished = true;
    child.status = 127;
    *started = std::move(child);
    return true;
  }
  endChildrenWithPlugin();
  reapKilledChildren();

  childStart start = {};
  start.argv.reserve(args.size() + 1);
  for (std::string &arg : args) start.argv.push_back(arg.data());
  start.argv.push_back(nullptr);
  start.environment = options.environment;
  if (options.environment != nullptr) {
    // execve changes none of the strings it is given.
    for (const std::string &variable : *options.environment)
      start.envp.push_back(const_cast<char *>(variable.c_str()));
    start.envp.push_back(nullptr);
  }
  start.asRoot = options.asRoot;
  start.parent = getpid();
  start.bound = descriptorBound();
  start.lastSignal = highestSignal();

  // Set at every start: an ignored SIGCHLD, inherited from whoever started the plugin or
  // set since, lets the kernel reap the child at once, and waitpid would then find no
  // status to report.
  struct sigaction childSignal = {};
  childSignal.sa_handler = noteChildEnded;
  sigemptyset(&childSignal.sa_mask);
  childSignal.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &childSignal, nullptr);
  // A blocked SIGCHLD, inherited too, would never tell that a child whose output has
  // ended has ended as well, and the wait for it would have no end.
  sigset_t childEnds;
  sigemptyset(&childEnds);
  sigaddset(&childEnds, SIGCHLD);
  sigprocmask(SIG_UNBLOCK, &childEnds, nullptr);

  int fds[2];
  if (pipe(fds) != 0) return false;
  // Neither end may leak into a program the child starts later.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  start.pipeWrite = fds[1];

  // No handler may run between fork and the child's entry in the table: it would miss
  // the child.
  const sigset_t blocked = tableSignals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  const int slot = freeSlot();
  const pid_t pid = slot < 0 ? -1 : fork();
  if (pid == 0) becomeProgram(start);
  if (pid > 0) {
    // Set on both sides: the group exists whichever runs first. A child that makes a
    // session cannot do so once it leads a group.
    if (!options.asRoot) setpgid(pid, pid);
    runningGroups[slot] = pid;
    starterEuid = static_cast<sig_atomic_t>(geteuid());
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }

  child.pid = pid;
  child.pipe = fds[0];
  child.outputLimit = options.outputLimit;
  if (options.limit.count() > 0) {
    child.bounded = true;
    child.deadline = steady_clock::now() + options.limit;
  }
  *started = std::move(child);
  return true;
}

}  // namespace

runningChild startChild(std::vector<std::string> args, const childOptions &options) {
  runningChild child;
  if (!tryStartChild(std::move(args), options, &child)) exitWithMessage(childProcessError);
  return child;
}

namespace {

// How soon a child that could not start is tried again while others run: a process or a
// descriptor the system lacks for a moment must not wait for a whole run to end.
constexpr std::chrono::milliseconds startRetry{50};

// awaitChildren, but also returning once until (where given) has passed.
void awaitChildrenUntil(std::vector<runningChild> *children,
                        const steady_clock::time_point *until) {
  for (;;) {
    reapKilledChildren();
    const steady_clock::time_point now = steady_clock::now();
    bool anyRunning = false;
    bool anyFinished = false;
    int wait = -1;
    std::vector<pollfd> fds = {{childEnded[0], POLLIN, 0}};
    std::vector<runningChild *> readers = {nullptr};
    for (runningChild &child : *children) {
      if (child.pid < 0 || child.finished) continue;
      anyRunning = true;
      if (child.overflowed) {
        finish(&child, true);
        anyFinished = true;
      } else if (child.pipe < 0 && hasEnded(child.pid)) {
        finish(&child, false);
        anyFinished = true;
      } else if (child.bounded && now >= child.deadline) {
        finish(&child, true);
        child.timedOut = true;
        anyFinished = true;
      } else {
        if (child.pipe >= 0) {
          fds.push_back({child.pipe, POLLIN, 0});
          readers.push_back(&child);
        }
        if (child.bounded) wait = shorterWait(wait, millisecondsUntil(child.deadline, now));
      }
    }
    if (anyFinished || !anyRunning) return;
    if (until != nullptr) {
      if (now >= *until) return;
      wait = shorterWait(wait, millisecondsUntil(*until, now));
    }
    if (poll(fds.data(), fds.size(), wait) < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      exitWithMessage(childProcessError);
    }
    if (fds[0].revents != 0) drainNotes();
    for (std::size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents != 0) readFrom(readers[i]);
  }
}

}  // namespace

void awaitChildren(std::vector<runningChild> *children) { awaitChildrenUntil(children, nullptr); }

void runChildren(std::size_t count, int jobs, const childOptions &options,
                 const std::function<std::vector<std::string>(std::size_t)> &command,
                 const std::function<void(std::size_t, const runningChild &)> &finished) {
  std::vector<runningChild> children(count);
  std::vector<bool> reported(count, false);
  std::vector<std::string> args;  // of child next, once command has given them
  bool haveArgs = false;
  std::size_t next = 0;
  std::size_t first = 0;  // every child before it has been reported
  int running = 0;
  while (first < count) {
    bool startFailed = false;
    while (next < count && running < jobs) {
      if (!haveArgs) args = command(next);
      haveArgs = true;
      if (!tryStartChild(args, options, &children[next])) {
        if (running == 0) exitWithMessage(childProcessError);
        startFailed = true;
        break;
      }
      haveArgs = false;
      ++next;
      ++running;
    }
    if (startFailed) {
      const steady_clock::time_point retry = steady_clock::now() + startRetry;
      awaitChildrenUntil(&children, &retry);
    } else {
      awaitChildren(&children);
    }
    for (std::size_t i = first; i < next; ++i) {
      if (reported[i] || !children[i].finished) continue;
      reported[i] = true;
      --running;
      finished(i, children[i]);
      children[i].output = std::string();
    }
    while (first < next && reported[first]) ++first;
  }
}

runningChild runChild(std::vector<std::string> args, const childOptions &options) {
  std::vector<runningChild> children = {startChild(std::move(args), options)};
  while (!children[0].finished) awaitChildren(&children);
  return std::move(children[0]);
}

int exec(std::vector<std::string> args, std::string *output,
         const std::vector<std::string> *environment) {
  output->clear();
  childOptions options;
  options.environment = environment;
  runningChild child = runChild(std::move(args), options);
  *output = std::move(child.output);
  return child.status;
}
