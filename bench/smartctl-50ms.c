/* A smartctl that takes 50 ms a disk and does nothing else: it waits, then prints the
 * attribute table of a healthy disk, whatever it is asked. */
#include <time.h>
#include <unistd.h>

int main(void) {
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
  return write(1, table, sizeof table - 1) == sizeof table - 1 ? 0 : 1;
}
