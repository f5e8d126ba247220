/* A smartctl that takes 50 ms a disk and does nothing else: it waits, then prints the
 * attribute table of a healthy disk, whatever it is asked, with the health verdict before
 * it when asked for one (-H), and an identity first when asked for it (-i), whose serial
 * number is the disk's name and device type. Asked for its scan (--scan-open), it lists
 * 60 disks behind one controller. */
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int put(const char *text) {
  const size_t size = strlen(text);
  return write(1, text, size) == (ssize_t)size;
}

int main(int argc, char **argv) {
  static const char banner[] =
      "smartctl 7.3 2022-02-28 r5338 [x86_64-linux-6.1.0] (local build)\n"
      "Copyright (C) 2002-22, Bruce Allen, Christian Franke, www.smartmontools.org\n\n";
  static const char section[] = "=== START OF READ SMART DATA SECTION ===\n";
  static const char health[] = "SMART overall-health self-assessment test result: PASSED\n\n";
  static const char table[] =
      "SMART Attributes Data Structure revision number: 10\n"
      "Vendor Specific SMART Attributes with Thresholds:\n"
      "ID# ATTRIBUTE_NAME          FLAG     VALUE WORST THRESH TYPE      UPDATED  WHEN_FAILED "
      "RAW_VALUE\n"
      "  5 Reallocated_Sector_Ct   0x0033   100   100   010    Pre-fail  Always       -       0\n"
      "194 Temperature_Celsius     0x0022   038   040   000    Old_age   Always       -       38\n"
      "197 Current_Pending_Sector  0x0012   100   100   000    Old_age   Always       -       0\n"
      "198 Offline_Uncorrectable   0x0010   100   100   000    Old_age   Offline      -       0\n"
      "\n";
  int scan = 0;
  int asksHealth = 0;
  int asksIdentity = 0;
  const char *type = "";
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--scan-open") == 0) scan = 1;
    if (strcmp(argv[i], "-H") == 0) asksHealth = 1;
    if (strcmp(argv[i], "-i") == 0) asksIdentity = 1;
    if (strcmp(argv[i], "-d") == 0 && i + 1 < argc) type = argv[i + 1];
  }
  struct timespec wait = {0, 50000000};
  while (nanosleep(&wait, &wait) != 0) {
  }
  if (scan) {
    for (int n = 0; n < 60; ++n)
      if (printf("/dev/bus/0 -d sat+megaraid,%d # /dev/bus/0 [megaraid_disk_%02d] [SAT], ATA "
                 "device\n",
                 n, n) < 0)
        return 1;
    return fflush(stdout) == 0 ? 0 : 1;
  }
  if (!put(banner)) return 1;
  if (asksIdentity && !(put("=== START OF INFORMATION SECTION ===\nDevice Model:     BENCH\n"
                            "Serial Number:    ") &&
                        put(argv[argc - 1]) && put(type) && put("\n\n")))
    return 1;
  if (!put(section) || (asksHealth && !put(health))) return 1;
  return put(table) ? 0 : 1;
}
