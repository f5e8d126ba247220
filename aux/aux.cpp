#include "aux.h"

#include <sys/time.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <sstream>

integerConversionException::integerConversionException(std::string message)
    : message(std::move(message)) {}

integerConversionException::~integerConversionException() noexcept = default;

const char *integerConversionException::what() const noexcept { return message.c_str(); }

void armWatchdog() {
  struct itimerval timer = {};
  timer.it_value.tv_sec = 10;
  setitimer(ITIMER_VIRTUAL, &timer, nullptr);

  struct sigaction action = {};
  action.sa_handler = timer_handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGVTALRM, &action, nullptr);
}

// Runs inside a signal handler: the line is assembled in a local buffer and
// written with write(2) so it reaches standard output whole, whatever stdio
// held at the moment; _exit drops any half-written line still buffered.
void timer_handler(int signum) {
  if (signum != SIGVTALRM) return;
  static const char suffix[] = " CRITICAL - timeout occurred\n";
  char line[256];
  size_t used = 0;
  for (const char *p = servicename; *p != '\0' && used < sizeof line - sizeof suffix; ++p)
    line[used++] = *p;
  std::memcpy(line + used, suffix, sizeof suffix - 1);
  used += sizeof suffix - 1;
  for (size_t done = 0; done < used;) {
    ssize_t n = write(STDOUT_FILENO, line + done, used - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR)
      break;
  }
  _exit(STATE_CRITICAL);
}

namespace {

const char *stateWord(int status) {
  switch (status) {
    case STATE_OK:
      return "OK";
    case STATE_WARNING:
      return "WARNING";
    case STATE_CRITICAL:
      return "CRITICAL";
    default:
      return "UNKNOWN";
  }
}

}  // namespace

void printStatusLine(int status, const std::string &text) {
  std::cout << servicename << " " << stateWord(status) << " - " << text << std::endl;
}

int str2int(std::string text) {
  std::stringstream stream(std::ios::in | std::ios::out);
  stream << text;
  int value = 0;
  stream >> value;
  if (stream.fail()) throw integerConversionException("Integer conversion error");
  return value;
}

std::string int2str(int value) {
  std::stringstream stream(std::ios::in | std::ios::out);
  stream << value;
  std::string text;
  stream >> text;
  return text;
}

namespace {

const char *const childProcessError = "Error opening child process";

// The highest descriptor number the child may have to close, found before fork:
// sysconf is not async-signal-safe.
int descriptorBound() {
  long bound = sysconf(_SC_OPEN_MAX);
  // Unlimited or unknown: a bound is still needed, and few systems go beyond this.
  if (bound < 0 || bound > 65536) bound = 65536;
  return static_cast<int>(bound);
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

int waitForChild(pid_t pid) {
  int status = 0;
  pid_t result = -1;
  do {
    result = waitpid(pid, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int exec(std::vector<std::string> args, std::string *output,
         const std::vector<std::string> *environment) {
  output->clear();
  if (args.empty()) return 127;

  std::vector<char *> argv;
  argv.reserve(args.size() + 1);
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char *> envp;
  if (environment != nullptr) {
    // execve changes none of the strings it is given.
    for (const std::string &variable : *environment)
      envp.push_back(const_cast<char *>(variable.c_str()));
    envp.push_back(nullptr);
  }

  // An ignored SIGCHLD, inherited from whoever started the plugin, lets the kernel
  // reap the child at once, and waitpid would then find no status to report.
  struct sigaction childSignal = {};
  childSignal.sa_handler = SIG_DFL;
  sigemptyset(&childSignal.sa_mask);
  sigaction(SIGCHLD, &childSignal, nullptr);

  int fds[2];
  if (pipe(fds) != 0) exitWithMessage(childProcessError);
  // Neither end may leak into a program the child starts later.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);

  const int bound = descriptorBound();
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    exitWithMessage(childProcessError);
  }
  if (pid == 0) {
    // dup2 clears close-on-exec on the copy that becomes standard output;
    // when the pipe already sits there, the flag is cleared by hand.
    if (fds[1] == STDOUT_FILENO)
      fcntl(STDOUT_FILENO, F_SETFD, 0);
    else if (dup2(fds[1], STDOUT_FILENO) < 0)
      _exit(127);
    closeDescriptorsAbove2(bound);
    if (environment != nullptr)
      execve(argv[0], argv.data(), envp.data());
    else
      execvp(argv[0], argv.data());
    _exit(127);
  }

  close(fds[1]);
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0)
      output->append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  close(fds[0]);
  return waitForChild(pid);
}
