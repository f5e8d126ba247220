/* Runs the benchmark's cases and writes one CSV row per timed run.
 *
 *   measure [-r ROUNDS] [-w WARMUP] [-t LIMIT] [-m time|rss] PLAN OUT.csv
 *
 * PLAN holds tab-separated lines:
 *   case  NAME          starts a case
 *   expect STATUS       exit status every command of the case must give (default 0)
 *   prep  ARGV...       run, untimed, before each run of the case
 *   run   ARGV...       a command of the case; several run one after another
 *
 * time mode: every round runs every case once, in an order shuffled anew each
 * round (the same for every invocation), so all cases see the same machine; a row holds the
 * wall-clock time from the first spawn to the last reap and the summed user and system CPU time of
 * the commands and their reaped descendants.
 * rss mode: each command is traced only to stop it as it exits, when its own
 * peak resident set (VmHWM) can still be read; descendants are not counted.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

#define MAX_CASES 64
#define MAX_CMDS 16
#define MAX_ARGS 32

struct command {
  char *argv[MAX_ARGS + 1];
};

struct testcase {
  char *name;
  int expect;
  int nprep, nrun;
  struct command prep[MAX_CMDS], run[MAX_CMDS];
};

static struct testcase cases[MAX_CASES];
static int ncases;
static int devnull;
static unsigned limit_seconds = 120;
static volatile pid_t running_group;

static void die(const char *what) {
  perror(what);
  exit(2);
}

/* A command past its time limit is killed with its whole process group. */
static void on_alarm(int sig) {
  (void)sig;
  if (running_group > 0) kill(-running_group, SIGKILL);
}

/* Stopped from outside: nothing started here may outlive it. */
static void on_stop(int sig) {
  if (running_group > 0) kill(-running_group, SIGKILL);
  _exit(128 + sig);
}

static void split(char *line, struct command *cmd) {
  int n = 0;
  for (char *field = strtok(line, "\t"); field && n < MAX_ARGS; field = strtok(NULL, "\t"))
    cmd->argv[n++] = strdup(field);
  cmd->argv[n] = NULL;
  if (n == 0) {
    fprintf(stderr, "measure: empty command\n");
    exit(2);
  }
}

static void read_plan(const char *path) {
  FILE *plan = fopen(path, "re");
  if (!plan) die(path);
  char line[4096];
  struct testcase *c = NULL;
  while (fgets(line, sizeof line, plan)) {
    line[strcspn(line, "\n")] = '\0';
    if (line[0] == '\0' || line[0] == '#') continue;
    char *tab = strchr(line, '\t');
    if (!tab) {
      fprintf(stderr, "measure: bad plan line: %s\n", line);
      exit(2);
    }
    *tab = '\0';
    char *rest = tab + 1;
    if (strcmp(line, "case") == 0) {
      if (ncases == MAX_CASES) {
        fprintf(stderr, "measure: too many cases\n");
        exit(2);
      }
      c = &cases[ncases++];
      c->name = strdup(rest);
    } else if (!c) {
      fprintf(stderr, "measure: plan must start with a case\n");
      exit(2);
    } else if (strcmp(line, "expect") == 0) {
      c->expect = atoi(rest);
    } else if (strcmp(line, "prep") == 0 && c->nprep < MAX_CMDS) {
      split(rest, &c->prep[c->nprep++]);
    } else if (strcmp(line, "run") == 0 && c->nrun < MAX_CMDS) {
      split(rest, &c->run[c->nrun++]);
    } else {
      fprintf(stderr, "measure: bad plan line: %s\t%s\n", line, rest);
      exit(2);
    }
  }
  fclose(plan);
}

static pid_t spawn(struct command *cmd) {
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, devnull, 0);
  posix_spawn_file_actions_adddup2(&files, devnull, 1);
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid;
  int err = posix_spawnp(&pid, cmd->argv[0], &files, &attr, cmd->argv, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (err) {
    errno = err;
    die(cmd->argv[0]);
  }
  return pid;
}

/* Returns the exit status, or 128+signal. */
static int reap(pid_t pid, struct rusage *usage) {
  int status;
  running_group = pid;
  alarm(limit_seconds);
  while (wait4(pid, &status, 0, usage) < 0) {
    if (errno != EINTR) die("wait4");
  }
  alarm(0);
  running_group = 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

static double seconds(struct timeval tv) { return tv.tv_sec + tv.tv_usec / 1e6; }

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void prepare(struct testcase *c) {
  for (int i = 0; i < c->nprep; i++) {
    struct rusage usage;
    int status = reap(spawn(&c->prep[i]), &usage);
    if (status != 0) {
      fprintf(stderr, "measure: %s: preparation %s gave status %d\n", c->name, c->prep[i].argv[0],
              status);
      exit(2);
    }
  }
}

static int bad_runs;

static int warming_up;

/* A command that fails while warming up stops everything: its figures would
 * time a failure. Later failures are counted and make the exit status 1. */
static void check(struct testcase *c, struct command *cmd, int status) {
  if (status == c->expect) return;
  bad_runs++;
  fprintf(stderr, "measure: %s: %s gave status %d, not %d\n", c->name, cmd->argv[0], status,
          c->expect);
  if (warming_up) exit(1);
}

static void time_case(struct testcase *c, FILE *out, int round) {
  prepare(c);
  double user = 0, sys = 0, start = now();
  for (int i = 0; i < c->nrun; i++) {
    struct rusage usage;
    int status = reap(spawn(&c->run[i]), &usage);
    check(c, &c->run[i], status);
    user += seconds(usage.ru_utime);
    sys += seconds(usage.ru_stime);
  }
  double wall = now() - start;
  if (out) fprintf(out, "%s,%d,%.6f,%.6f,%.6f\n", c->name, round, wall, user, sys);
}

static long read_hwm_kb(pid_t pid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  long kb = -1;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  fclose(f);
  return kb;
}

/* Own peak resident set of one command: traced, stopped at its exit. */
static long traced_run(struct testcase *c, struct command *cmd) {
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    setpgid(0, 0);
    dup2(devnull, 0);
    dup2(devnull, 1);
    if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) < 0) _exit(126);
    execvp(cmd->argv[0], cmd->argv);
    _exit(127);
  }
  long hwm = -1;
  int status, exit_status = -1;
  running_group = pid;
  alarm(limit_seconds);
  for (int stops = 0; stops < 100000; stops++) {
    if (waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      die("waitpid");
    }
    if (WIFEXITED(status)) {
      exit_status = WEXITSTATUS(status);
      break;
    }
    if (WIFSIGNALED(status)) {
      exit_status = 128 + WTERMSIG(status);
      break;
    }
    if (!WIFSTOPPED(status)) continue;
    int sig = WSTOPSIG(status), deliver = 0;
    if (sig == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
      hwm = read_hwm_kb(pid);
    } else if (sig == SIGTRAP && stops == 0) {
      /* the stop after exec */
      ptrace(PTRACE_SETOPTIONS, pid, NULL, (void *)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    } else {
      deliver = sig;
    }
    ptrace(PTRACE_CONT, pid, NULL, (void *)(long)deliver);
  }
  alarm(0);
  running_group = 0;
  check(c, cmd, exit_status);
  return hwm;
}

static void rss_case(struct testcase *c, FILE *out, int round) {
  prepare(c);
  long peak = -1;
  for (int i = 0; i < c->nrun; i++) {
    long hwm = traced_run(c, &c->run[i]);
    if (hwm > peak) peak = hwm;
  }
  fprintf(out, "%s,%d,%ld\n", c->name, round, peak);
}

int main(int argc, char **argv) {
  int rounds = 5, warmup = 1, rss = 0, opt;
  while ((opt = getopt(argc, argv, "r:w:t:m:")) != -1) {
    switch (opt) {
      case 'r':
        rounds = atoi(optarg);
        break;
      case 'w':
        warmup = atoi(optarg);
        break;
      case 't':
        limit_seconds = (unsigned)atoi(optarg);
        break;
      case 'm':
        rss = strcmp(optarg, "rss") == 0;
        break;
      default:
        return 2;
    }
  }
  if (argc - optind != 2 || rounds < 1 || rounds > 10000 || warmup < 0 || limit_seconds < 1) {
    fprintf(stderr, "usage: measure [-r ROUNDS] [-w WARMUP] [-t LIMIT] [-m time|rss] PLAN OUT\n");
    return 2;
  }
  read_plan(argv[optind]);
  FILE *out = fopen(argv[optind + 1], "we");
  if (!out) die(argv[optind + 1]);
  devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) die("/dev/null");
  struct sigaction alarm_action = {0};
  alarm_action.sa_handler = on_alarm;
  sigaction(SIGALRM, &alarm_action, NULL);
  struct sigaction stop_action = {0};
  stop_action.sa_handler = on_stop;
  sigaction(SIGINT, &stop_action, NULL);
  sigaction(SIGTERM, &stop_action, NULL);
  sigaction(SIGHUP, &stop_action, NULL);

  if (rss) {
    fprintf(out, "case,round,hwm_kb\n");
    warming_up = 1;
    for (int i = 0; i < ncases; i++)
      for (int r = 0; r < rounds; r++) rss_case(&cases[i], out, r);
  } else {
    fprintf(out, "case,round,wall_s,user_s,sys_s\n");
    /* A new order every round, so that no case always follows the same one:
     * what ran just before (a burst of processes, a long transfer) changes
     * the next case's time by a few per cent. */
    int order[MAX_CASES];
    unsigned seed = 1;
    for (int k = 0; k < ncases; k++) order[k] = k;
    for (int r = 0; r < warmup + rounds; r++) {
      for (int k = ncases - 1; k > 0; k--) {
        seed = seed * 1103515245u + 12345u;
        int j = (int)((seed >> 8) % (unsigned)(k + 1)), t = order[k];
        order[k] = order[j];
        order[j] = t;
      }
      for (int k = 0; k < ncases; k++) {
        struct testcase *c = &cases[order[k]];
        warming_up = r < warmup;
        time_case(c, r < warmup ? NULL : out, r - warmup);
      }
      fflush(out);
    }
  }
  if (fclose(out) != 0) die(argv[optind + 1]);
  if (bad_runs) {
    fprintf(stderr, "measure: %d command(s) gave an unexpected status\n", bad_runs);
    return 1;
  }
  return 0;
}
