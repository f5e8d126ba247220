/* A smartctl that takes 50 ms a disk and does nothing else: it waits, then prints the
 * attribute table of a healthy disk, whatever it is asked; asked -i too, first an identity
 * whose serial number is the disk's name. */
#include <string.h>
#include <time.h>
#include <unistd.h>

static int put(const char *text) {
  const size_t size = strlen(text);
  return write(1, text, size) == (ssize_t)size;
}

int main(int argc, char **argv) {
  static const char table[] =
      "smartctl 7.3 2022-02-28 r5338 [x86_64-linux-6.1.0] (local build)\n"
      "Copyright (C) 2002-22, Bruce Allen, Christian Franke, www.smartmontools.org\n\n"
      "=== START OF READ SMART DATA SECTION ===\n"
      "SMART Attributes Data Structure revision number: 10\n"
      "Vendor Specific SMART Attributes with Thresholds:\n"
      "ID# ATTRIBUTE_NAME          FLAG     VALUE WORST THRESH TYPE      UPDATED  WHEN_FAILED "
      "RAW_VALUE\n"
      "  5 Reallocated_Sector_Ct   0x0033   100   100   010    Pre-fail  Always       -       0\n"
      "194 Temperature_Celsius     0x0022   038   040   000    Old_age   Always       -       38\n"
      "197 Current_Pending_Sector  0x0012   100   100   000    Old_age   Always       -       0\n"
      "198 Offline_Uncorrectable   0x0010   100   100   000    Old_age   Offline      -       0\n"
      "\n";
  struct timespec wait = {0, 50000000};
  while (nanosleep(&wait, &wait) != 0) {
  }
  int identity = 0;
  for (int i = 1; i < argc; ++i) identity |= strcmp(argv[i], "-i") == 0;
  if (identity && !(put("=== START OF INFORMATION SECTION ===\nDevice Model:     BENCH\n"
                        "Serial Number:    ") &&
                    put(argv[argc - 1]) && put("\n\n")))
    return 1;
  return put(table) ? 0 : 1;
}
