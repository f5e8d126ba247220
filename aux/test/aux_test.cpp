/*
 * Tests the helpers the plugins share: number conversion, the watchdog's handler, the printed
 * lines and help, running a child program, performance data and option reading. Printed text is
 * captured and compared whole, while functions that end the process run in death tests. The exec
 * tests start real programs, mostly through the sh helper, and the option tests go through
 * readAll, which turns one pass over the arguments into a single comparable string.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "aux.h"

// The status and timeout lines begin with this name, so the texts expected below spell it out.
const char *servicename = "TEST";

TEST(str2int, acceptsDecimalPrefixes) {
  // Leading blanks and a sign are taken, and reading stops at the first character that is no
  // decimal digit: "12abc" gives 12, and "0x1A" gives 0 because only the 0 before the x counts.
  const std::vector<std::pair<std::string, int>> cases = {
      {"42", 42},
      {"  42", 42},
      {"\t42", 42},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"12abc", 12},
      {"0x1A", 0},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"5 6", 5},
  };
  for (const auto &c : cases) EXPECT_EQ(str2int(c.first), c.second) << '"' << c.first << '"';
}

TEST(str2int, rejectsTextWithoutANumberThatFits) {
  // The texts either hold no digit where the number should start or lie one beyond an int's range:
  // 2147483648 is INT_MAX + 1.
  for (const char *text : {"", "   ", "abc", "-", "+", "2147483648", "-2147483649", "%5"}) {
    try {
      str2int(text);
      ADD_FAILURE() << "no exception for \"" << text << '"';
    } catch (const integerConversionException &e) {
      EXPECT_STREQ(e.what(), "Integer conversion error");
    }
  }
}

TEST(int2str, writesPlainDecimal) {
  EXPECT_EQ(int2str(0), "0");
  EXPECT_EQ(int2str(-15), "-15");
  EXPECT_EQ(int2str(123456789), "123456789");
  // INT_MIN has no positive counterpart in an int, so a conversion that negated the number first
  // would overflow here.
  EXPECT_EQ(int2str(INT_MIN), "-2147483648");
}

TEST(integerConversionException, copiesItsMessage) {
  integerConversionException original("Integer conversion error");
  // The copy is what is under test: the exception is thrown and caught by value.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  integerConversionException copy = original;
  EXPECT_STREQ(copy.what(), "Integer conversion error");
}

TEST(timer_handler, ignoresOtherSignals) {
  testing::internal::CaptureStdout();
  // The handler is called directly, without a signal being raised. Were it to act on either
  // number, it would end the test program itself.
  timer_handler(SIGALRM);
  timer_handler(SIGUSR1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(timer_handlerDeathTest, writesTheTimeoutLineAndExitsTwo) {
  // The block runs in a child process, so the exit ends only that. The pattern is anchored at both
  // ends: nothing may be written before or after the line.
  EXPECT_EXIT(
      {
        // Send the line where the death test can match it.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        timer_handler(SIGVTALRM);
      },
      testing::ExitedWithCode(2), "^TEST CRITICAL - timeout occurred\n$");
}

TEST(printStatusLine, namesTheServiceAndTheStateOfTheStatus) {
  const std::vector<std::pair<int, std::string>> cases = {
      {STATE_OK, "TEST OK - 3 of 3 fine\n"},
      {STATE_WARNING, "TEST WARNING - 3 of 3 fine\n"},
      {STATE_CRITICAL, "TEST CRITICAL - 3 of 3 fine\n"},
      {STATE_UNKNOWN, "TEST UNKNOWN - 3 of 3 fine\n"},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStdout();
    printStatusLine(c.first, "3 of 3 fine");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.second) << "status " << c.first;
  }
}

TEST(shownName, controlCharactersDelAndBarsShowAsQuestionMarks) {
  // Replacement goes byte by byte and keeps the length: five control bytes give five question
  // marks. The bytes from 0x80 on would count as below 0x20 if compared as signed chars. The
  // literals are split before "e" because a hexadecimal escape would otherwise take that letter as
  // another digit.
  struct {
    std::string name;
    std::string shown;
  } const cases[] = {
      {"pxelinux.0", "pxelinux.0"},
      {"", ""},
      {"a\nb", "a?b"},
      {"a|x=1", "a?x=1"},
      {"\x01\x1f\x7f\r\t", "?????"},
      {"dir/sub dir/a b;$'\"~", "dir/sub dir/a b;$'\"~"},
      // Names may be UTF-8: bytes from 0x80 on stay.
      {"gr\xc3\xbc\xc3\x9f"
       "e",
       "gr\xc3\xbc\xc3\x9f"
       "e"},
      {"\x80\x9b\xff", "\x80\x9b\xff"},
  };
  for (const auto &c : cases) EXPECT_EQ(shownName(c.name), c.shown) << c.name;
}

TEST(exitWithMessageDeathTest, writesTheBareLineAndExitsThree) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        exitWithMessage("Hostname not specified");
      },
      testing::ExitedWithCode(3), "^Hostname not specified\n$");
}

TEST(printHelpText, printsTheUsageAloneOrTheWholeHelp) {
  helpText help;
  help.program = "probe";
  help.description = {"Probes things.", "Needs root."};
  help.usage = {"probe [-hV] -x X", "probe [-hV] THINGS..."};
  help.options = {{"-x X", "Sets x"}, {"THINGS", "What to probe"}};
  // Shared by both forms: the detailed help must contain the very text the short one consists of,
  // including the blank after "Usage:".
  const std::string usage = "Usage: \nprobe [-hV] -x X\nprobe [-hV] THINGS...\n\n";

  testing::internal::CaptureStdout();
  printHelpText(help, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), usage);

  testing::internal::CaptureStdout();
  // The options -h and -V are expected first although help.options lacks them: printHelpText adds
  // them itself.
  printHelpText(help, true);
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "probe v1.0\n\nProbes things.\nNeeds root.\n\n" + usage +
          "Options:\n -h\n    Print detailed help screen\n -V\n    Print version information\n"
          " -x X\n    Sets x\n THINGS\n    What to probe\n\n");
}

TEST(printVersionText, printsTheVersionLineAndAnEmptyLine) {
  testing::internal::CaptureStdout();
  printVersionText("probe");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "probe v1.0\n\n");
}

// Runs the script in a shell and returns what exec left in the string. The string starts with text
// in it, so a case expecting "" also shows that exec replaces old content instead of appending to
// it.
std::string sh(const std::string &script, int *status) {
  std::string output = "left over";
  *status = exec({"/bin/sh", "-c", script}, &output);
  return output;
}

TEST(exec, capturesOutputVerbatimAndReturnsTheExitCode) {
  struct Case {
    std::string script, output;
    int status;
  };
  // More than a pipe usually holds, so exec has to read while the child still runs; if it waited
  // for the exit first, the child would block in its write and neither would go on.
  const std::string longLine(100000, 'x');
  const std::vector<Case> cases = {
      {"exit 0", "", 0},
      {"printf 'a\\n\\nb'", "a\n\nb", 0},
      {"printf '  one\\r\\ntwo\\n'; exit 4", "  one\r\ntwo\n", 4},
      {"for i in 1 2; do head -c 100000 /dev/zero | tr '\\0' x; echo; done",
       longLine + "\n" + longLine + "\n", 0},
      {"exit 255", "", 255},
      {"echo out; echo err >&2", "out\n", 0},
  };
  for (const Case &c : cases) {
    int status = -2;
    // This call also sets the status, so it has to come before the check of the status.
    EXPECT_EQ(sh(c.script, &status), c.output) << c.script.substr(0, 60);
    EXPECT_EQ(status, c.status) << c.script.substr(0, 60);
  }
}

TEST(exec, reportsAChildEndedBySignalAsNotAnExit) {
  int status = 0;
  EXPECT_EQ(sh("echo partial; kill -KILL $$", &status), "partial\n");
  // An end by signal is reported as 128 plus the signal's number, as shells do: 137 for SIGKILL.
  // What the child wrote before is still returned.
  EXPECT_EQ(status, 128 + SIGKILL);
  sh("kill -TERM $$", &status);
  EXPECT_EQ(status, 128 + SIGTERM);
}

TEST(exec, passesEachArgumentUnchanged) {
  const std::vector<std::string> args = {
      "two words", "\"quoted\" 'single'", "a;b", "$HOME", "*", "", "--", "back\\slash"};
  // The last "sh" becomes $0 of the script; without it the first argument under test would be
  // taken for that and never printed. printf repeats its format for each argument, so an empty one
  // shows as [].
  std::vector<std::string> command = {"/bin/sh", "-c", "printf '[%s]\\n' \"$@\"", "sh"};
  command.insert(command.end(), args.begin(), args.end());
  std::string output;
  ASSERT_EQ(exec(command, &output), 0);
  std::string expected;
  for (const std::string &arg : args) expected += "[" + arg + "]\n";
  EXPECT_EQ(output, expected);
}

TEST(exec, returns127WhenTheProgramCannotBeRun) {
  std::string output = "x";
  EXPECT_EQ(exec({"/nonexistent/program"}, &output), 127);
  EXPECT_EQ(output, "");
  EXPECT_EQ(exec({"no-such-program-on-path-xyz"}, &output), 127);
  // A shell would report 126 for a file it finds but may not execute; exec makes no such
  // difference.
  EXPECT_EQ(exec({"/etc/hostname"}, &output), 127);  // not executable
}

TEST(exec, looksUpABareNameOnPath) {
  std::string output;
  EXPECT_EQ(exec({"sh", "-c", "echo found"}, &output), 0);
  EXPECT_EQ(output, "found\n");
}

TEST(exec, leavesTheChildNoDescriptorButTheStandardOnes) {
  // Descriptors open in the plugin without close-on-exec, at a low number a shell can
  // test and, where the limit allows, a high one that only a listing shows.
  const int low = open("/dev/null", O_RDONLY);
  ASSERT_GE(low, 3);
  // A descriptor made by dup2 never has close-on-exec set, so 9 would reach the child if exec did
  // not see to it.
  ASSERT_EQ(dup2(low, 9), 9);
  const bool high = dup2(low, 300) == 300;
  // ls lists the shell's own descriptors, not its own; the listing exists where /proc does.
  const std::string script =
      "[ -d /proc/$$/fd ] && ls /proc/$$/fd\n"
      "for fd in 3 4 5 6 7 8 9; do if (: <&\"$fd\") 2>/dev/null; then echo \"open $fd\"; fi; done";
  int status = -2;
  const std::string output = sh(script, &status);
  close(low);
  close(9);
  if (high) close(300);
  EXPECT_EQ(status, 0);
  if (access("/proc/self/fd", F_OK) == 0)
    EXPECT_EQ(output, "0\n1\n2\n");
  else
    EXPECT_EQ(output, "");
}

TEST(exec, obtainsTheStatusWhenTheCallerIgnoresSigchld) {
  struct sigaction ignore = {};
  struct sigaction previous = {};
  // While SIGCHLD is ignored, the system discards the status of ended children and waiting for one
  // fails. The exit status 3 can therefore arrive only if exec changes that setting, and it is not
  // ignored afterwards either.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
  int status = -2;
  const std::string output = sh("echo ran; exit 3", &status);
  struct sigaction after = {};
  sigaction(SIGCHLD, nullptr, &after);
  sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(output, "ran\n");
  EXPECT_EQ(status, 3);
  EXPECT_NE(after.sa_handler, SIG_IGN);
}

TEST(exec, givesTheChildExactlyTheEnvironmentAskedFor) {
  setenv("AUX_TEST_INHERITED", "yes", 1);
  const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "ONE=two words"};
  std::string output;
  EXPECT_EQ(exec({"/usr/bin/env"}, &output, &environment), 0);
  EXPECT_EQ(output, "PATH=/usr/bin:/bin\nONE=two words\n");

  // An empty environment is not the same as none given: the child then starts without a single
  // variable.
  const std::vector<std::string> none;
  EXPECT_EQ(exec({"/usr/bin/env"}, &output, &none), 0);
  EXPECT_EQ(output, "");
  // Without an environment of its own the child gets the caller's.
  EXPECT_EQ(exec({"/usr/bin/env"}, &output), 0);
  EXPECT_NE(output.find("AUX_TEST_INHERITED=yes\n"), std::string::npos);
  unsetenv("AUX_TEST_INHERITED");
}

TEST(exec, neverLooksUpANameOnPathWithAnEnvironment) {
  // The directories where env usually lies are listed, yet the bare name is not found: with an
  // environment given, a program has to be named by its path.
  const std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
  std::string output = "x";
  EXPECT_EQ(exec({"env"}, &output, &environment), 127);
  EXPECT_EQ(output, "");
}

TEST(performanceData, rendersEachFigureAfterABarJoinedByBlanks) {
  EXPECT_EQ(performanceData({}), "");
  // Empty fields keep their semicolons, so each figure has four of them whatever is set.
  EXPECT_EQ(performanceData({{"a", "1", "", "", "", "", ""}}), " |a=1;;;;");
  EXPECT_EQ(performanceData({{"sda_pending", "0", "", "", "0", "0", ""},
                             {"n_spare", "90", "%", "", "10:", "0", "100"}}),
            " |sda_pending=0;;0;0; n_spare=90%;;10:;0;100");
}

namespace {

using optionReader = int (*)(int, char *const *, const char *);

// The options read returns for args with "ab:" until -1, -h, -V or '?', as "a b=ARG h",
// then, after -1, "| " and the operands from optind; *diagnostics gets what it wrote on
// stderr.
std::string readAll(optionReader read, std::vector<std::string> args, std::string *diagnostics) {
  args.insert(args.begin(), "probe");
  std::vector<char *> argv;
  argv.reserve(args.size() + 1);
  // The pointers lead into the strings of args, which must not grow or move from here on.
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());
  optind = 0;  // getopt starts afresh
  std::string options;
  testing::internal::CaptureStderr();
  int option = 0;
  while ((option = read(argc, argv.data(), "ab:")) != -1) {
    options += std::string(options.empty() ? "" : " ") + static_cast<char>(option);
    if (option == 'b') options += std::string("=") + optarg;
    if (option == 'h' || option == 'V' || option == '?') break;
  }
  *diagnostics = testing::internal::GetCapturedStderr();
  // Operands are listed only after -1, when optind marks where they begin.
  if (option != -1) return options;
  options += " |";
  for (int i = optind; i < argc; ++i) options += std::string(" ") + argv[i];
  return options;
}

}  // namespace

TEST(nextOption, readsHelpAndVersionWhereGetoptReadsAnOption) {
  // --help counts only where an option may stand: after -b it is that option's argument, and after
  // -- an operand.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--help"}, "h"},
      {{"--version"}, "V"},
      {{"-a", "--help", "-z"}, "a h"},
      {{"-b", "1", "--version", "--help"}, "b=1 V"},
      {{"-b", "--help", "-a"}, "b=--help a |"},
      {{"-a", "--", "--help"}, "a | --help"},
      {{"-a", "-"}, "a | -"},
  };
  for (const auto &c : cases) {
    std::string diagnostics;
    EXPECT_EQ(readAll(nextOption, c.first, &diagnostics), c.second)
        << testing::PrintToString(c.first);
    EXPECT_EQ(diagnostics, "") << testing::PrintToString(c.first);
  }
}

TEST(nextOption, leavesEveryOtherArgumentToGetopt) {
  // The -a on either side shows that reading goes on at the same place as with getopt. With "-ab"
  // the second -a becomes b's argument, giving "a a b=-a |".
  for (const char *other :
       {"--hel", "--helpx", "--help=1", "-help", "---help", "--Version", "-", "--", "-ab", "-bh"}) {
    std::string ours;
    std::string getopts;
    const std::string read = readAll(nextOption, {"-a", other, "-a"}, &ours);
    EXPECT_EQ(read, readAll(getopt, {"-a", other, "-a"}, &getopts)) << other;
    EXPECT_EQ(ours, getopts) << other;
  }
}
