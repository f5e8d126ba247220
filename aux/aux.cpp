/*
 * Turns a check's result into its status line, converts numbers to and from text, and ends a run
 * that uses too much CPU time. The watchdog works alone once armed: SIGVTALRM enters
 * timer_handler, which kills the children, writes its own line and exits. That path shares
 * servicename with printStatusLine but not its stream.
 */
#include "aux.h"

#include <sys/time.h>

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <sstream>

#include "child.h"

integerConversionException::integerConversionException(std::string message)
    : message(std::move(message)) {}

integerConversionException::~integerConversionException() noexcept = default;

const char *integerConversionException::what() const noexcept { return message.c_str(); }

void armWatchdog() {
  // The interval stays zero, so the timer fires once.
  struct itimerval timer = {};
  timer.it_value.tv_sec = 10;
  setitimer(ITIMER_VIRTUAL, &timer, nullptr);

  struct sigaction action = {};
  action.sa_handler = timer_handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGVTALRM, &action, nullptr);
}

void unblockWatchdog() {
  sigset_t watchdog;
  sigemptyset(&watchdog);
  sigaddset(&watchdog, SIGVTALRM);
  sigprocmask(SIG_UNBLOCK, &watchdog, nullptr);
}

// Runs inside a signal handler: the line is assembled in a local buffer and
// written with write(2) so it reaches standard output whole, whatever stdio
// held at the moment; _exit drops any half-written line still buffered.
void timer_handler(int signum) {
  if (signum != SIGVTALRM) return;
  killRunningChildren();
  static const char suffix[] = " CRITICAL - timeout occurred\n";
  char line[256];
  size_t used = 0;
  // sizeof suffix is 30 with its NUL, so at most 226 bytes of the name are copied; with the 29
  // bytes of suffix text that makes 255, within the buffer.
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

bool readSeconds(const std::string &text, long long *nanoseconds) {
  const long long nanosecondsPerSecond = 1000000000;
  const long long largestSeconds = 2147483647;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  long long seconds = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    // Testing after each digit keeps the sum at or below 21474836479, so a digit string of any
    // length is refused before it can overflow.
    seconds = seconds * 10 + (text[i] - '0');
    if (seconds > largestSeconds) return false;
  }
  if (i == 0) return false;

  long long fraction = 0;
  if (i < text.size() && text[i] == '.') {
    const std::size_t first = ++i;
    long long scale = nanosecondsPerSecond;
    for (; i < text.size() && isDigit(text[i]); ++i) {
      // For "1.25" the scale goes 100000000, 10000000, adding 200000000 and 50000000. At a tenth
      // digit it reaches 0, so further digits are checked but add nothing.
      scale /= 10;
      fraction += (text[i] - '0') * scale;
    }
    // A point without digits, as in "5.", leaves i where the fraction began.
    if (i == first) return false;
  }
  if (i != text.size()) return false;
  *nanoseconds = seconds * nanosecondsPerSecond + fraction;
  return true;
}
