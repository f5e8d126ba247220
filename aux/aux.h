// Support library shared by the plugins: status codes and the lines and texts every
// plugin writes, the watchdog, number conversion and running a program with its output
// captured (child.h runs several, with time limits).
#ifndef AUX_H
#define AUX_H

#include <exception>
#include <string>
#include <vector>

// Exit status and state of a check, as the monitoring host reads them.
enum statusCode { STATE_OK = 0, STATE_WARNING = 1, STATE_CRITICAL = 2, STATE_UNKNOWN = 3 };

// Defined by each plugin; the first word of every status line.
extern const char *servicename;

class integerConversionException : public std::exception {
 public:
  explicit integerConversionException(std::string message);
  ~integerConversionException() noexcept override;
  const char *what() const noexcept override;

 private:
  std::string message;
};

// Writes the status line: servicename, the state word of status ("OK", "WARNING",
// "CRITICAL", "UNKNOWN"), " - " and text.
void printStatusLine(int status, const std::string &text);

// One figure of the performance data after a status line's text, which a monitoring
// host graphs; warn, crit, min and max may be empty.
struct perfValue {
  std::string label;
  std::string value;
  std::string unit;
  std::string warn;
  std::string crit;
  std::string min;
  std::string max;
};

// " |" and each figure as label=value[unit];warn;crit;min;max, joined by blanks; empty
// when there is none.
std::string performanceData(const std::vector<perfValue> &values);

// A name from the command line as a status line may show it: bytes below 0x20, DEL and
// '|' would end the line or start performance data, and show as '?'.
std::string shownName(std::string name);

// Writes message as a line of its own, without service name or state word, and ends the
// process with status 3: how code that cannot return to main gives up before a state.
[[noreturn]] void exitWithMessage(const std::string &message);

// One entry of the detailed help's option list: the option with its argument's name
// ("-w INTEGER") or an operand's name ("DISKS"), and what it does.
struct helpOption {
  const char *name;
  const char *description;
};

// Everything a plugin's -V and -h print besides what is the same in every plugin.
struct helpText {
  const char *program = nullptr;
  std::vector<const char *> description;
  std::vector<const char *> usage;
  std::vector<helpOption> options;  // -h and -V come first without being listed
};

// The version text: the program's name, " v1.0" and an empty line.
void printVersionText(const char *program);

// The usage text ("Usage: ", the usage lines, an empty line) or, detailed, the version
// text, the description, the usage text and the options, -h and -V first.
void printHelpText(const helpText &help, bool detailed);

// Each plugin defines these with its own texts.
void printVersion();
void printHelp(bool detailed);

// getopt, but --help and --version where getopt reads an option are -h and -V, which end
// the reading of options.
int nextOption(int argc, char *const *argv, const char *optstring);

// What -V, -h and any option getopt rejects do in every plugin: print the
// version, the detailed help or the usage text. Returns the exit status the
// run ends with: 0, 0 or 3.
int standardOption(int option);

// Ends the process with a CRITICAL timeout line once the process has used
// 10 seconds of its own user CPU time. Waiting does not count. Children still
// running (child.h) are killed first.
void armWatchdog();
void timer_handler(int signum);

// A caller may block SIGVTALRM before it starts the plugin, and the watchdog
// would never fire: a plugin that must not run on unbounded calls this first.
void unblockWatchdog();

// Decimal text to int; throws integerConversionException when the text does
// not start (after white space) with a number that fits an int.
int str2int(std::string text);
std::string int2str(int value);

// Seconds as decimal digits, optionally a point and more digits, below
// 2147483648, into *nanoseconds; digits beyond the ninth after the point are
// dropped. False for anything else (signs, blanks, exponents, a bare point),
// leaving *nanoseconds as it was.
bool readSeconds(const std::string &text, long long *nanoseconds);

// Runs args[0] (looked up on PATH when it has no slash) with args as its
// argument vector, no shell involved, and puts its standard output into
// *output. Returns the exit code, 128+N when the child died of signal N, or
// -1 when its status could not be obtained; 127 means it could not be run.
// Ends the process with status 3 when the pipe or child cannot be created.
// With an environment ("NAME=value" texts) the child gets exactly that one
// instead of the caller's, and args[0] is run as given, never looked up.
// (child.cpp: runChild without a time limit.)
int exec(std::vector<std::string> args, std::string *output,
         const std::vector<std::string> *environment = nullptr);

#endif
