/*
 * Checks which figures reach the performance data string and how a disk's name becomes a label in
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "perfdata.h"

TEST(addFigure, leavesOutAFigureWithoutAValue) {
  std::vector<perfValue> values;
  addFigure(&values, {"a", "", "%", "99", "", "0", ""});
  EXPECT_TRUE(values.empty());
  // Zero is a value, unlike the empty text above, and the four semicolons stay although no limit
  // is given.
  addFigure(&values, {"b", "0", "", "", "", "", ""});
  EXPECT_EQ(performanceData(values), " |b=0;;;;");
}

TEST(diskLabel, isTheShownNameWithoutDevAndWithOnlySafeBytes) {
  // Replacement goes byte by byte, so the two-byte letter gives two underscores, and the leading
  // "/dev/" is removed once.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/sda", "sda"},
      {"/dev/bus/0[megaraid,8]", "bus_0_megaraid_8_"},
      {"/dev/bus/0[sat+megaraid,9]", "bus_0_sat_megaraid_9_"},
      {"/dev/disk/by-id/ata-X_Y.Z 1", "disk_by-id_ata-X_Y.Z_1"},
      {"sda", "sda"},
      {"/devil", "_devil"},
      {"/dev/dev/sda", "dev_sda"},
      {"dev/sda", "dev_sda"},
      {"a=b;c|d'e\"f\ng", "a_b_c_d_e_f_g"},
      {"/dev/s\xc3\xa4", "s__"},
      {"/dev/", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(diskLabel(c.first), c.second) << c.first;
}
