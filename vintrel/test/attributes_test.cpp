/*
 * Checks how an ATA attribute table becomes a verdict, from the inside out: the raw value of one
 * row, the status of three values, then a whole output. The inputs are literal rows, so neither
 * smartctl nor a disk is needed. States appear as plain numbers: 0 for OK, 1 for a warning, 2 for
 * critical and 3 for unknown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attributes.h"

TEST(rawValue, isTheLastFieldWithATrailingBracketGroupSetAside) {
  // The first rows are in the default and the brief layout, where "9 (8 0)" has to give 9 and not
  // "0)". A blank at the end of a row makes the last field empty, and a row of one field is its
  // own value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  5 Reallocated_Sector_Ct 0x0033 100 100 010 Pre-fail Always - 0", "0"},
      {"  5 Reallocated_Sector_Ct PO--CK 100 100 024 - 0 (2000 0)", "0"},
      {"  5 Reallocated_Sector_Ct PO--CK 100 100 036 - 9 (8 0)", "9"},
      {"194 Temperature_Celsius -O---K 100 085 000 - 27 (Min/Max 16/63)", "27"},
      {"197 Current_Pending_Sector 0x0012 100 100 000 Old_age Always - 0 ", ""},
      {"198", "198"},
      {"5 x y)", "y)"},        // no " (": an ordinary last field
      {"5 a (b) (c)", "(b)"},  // only the last group is set aside
      {"5 (all)", "5"},
      {"5 00", "00"},
  };
  for (const auto &c : cases) EXPECT_EQ(rawValue(c.first), c.second) << c.first;
}

// Reallocated sectors alone give a warning, while a pending or uncorrectable one is critical even
// beside them. "00" is not the text "0", so it counts as a warning although it is zero as a
// number.
TEST(evalStatus, judgesTheValuesAsText) {
  struct Case {
    std::string v5, v197, v198, text;
    int status;
  };
  const std::vector<Case> cases = {
      {"0", "0", "0", "d reallocated_count:0 current_pending:0 offline_uncorrectable:0", 0},
      {"3", "0", "0", "d reallocated_count:3 current_pending:0 offline_uncorrectable:0", 1},
      {"0", "1", "0", "d reallocated_count:0 current_pending:1 offline_uncorrectable:0", 2},
      {"3", "0", "2", "d reallocated_count:3 current_pending:0 offline_uncorrectable:2", 2},
      {"00", "0", "0", "d reallocated_count:00 current_pending:0 offline_uncorrectable:0", 1},
  };
  for (const Case &c : cases) {
    // The old content shows that evalStatus replaces the text instead of appending to it.
    std::string text = "stale";
    // Each value is put at the end of a short row, where rawValue finds it.
    EXPECT_EQ(evalStatus("d", "5 - " + c.v5, "197 - " + c.v197, "198 - " + c.v198, &text),
              c.status);
    EXPECT_EQ(text, c.text);
  }
}

TEST(judgeDisk, picksTheLastRowOfEachAttribute) {
  std::string text;
  // Attribute 5 appears twice, first with 1 and then with 0. The status 0 shows that the later row
  // counts; the first would have given 1.
  EXPECT_EQ(judgeDisk("sda", "  5 A 1\n197 B 0\n  5 A 0\n198 C 0\n", &text), 0);
  EXPECT_EQ(text, "sda reallocated_count:0 current_pending:0 offline_uncorrectable:0");
  EXPECT_EQ(judgeDisk("sda", "5 A 0\n197 B 0\n198 C 0", &text), 0);  // no final newline
  // A bare ID is a row too; its only field is its value.
  EXPECT_EQ(judgeDisk("sda", "197 B 0\n198 C 0\n 5", &text), 1);
  EXPECT_EQ(text, "sda reallocated_count:5 current_pending:0 offline_uncorrectable:0");
}

TEST(judgeDisk, isUnknownWithoutAllThreeRows) {
  // Besides missing rows, these outputs hold near misses of the ID 5: "05", one after a tab, and
  // "5x". None of them counts as the row, so two of the three attributes are not enough.
  for (const char *output : {"", "\n\n", "5 A 0\n197 B 0\n", "05 A 0\n197 B 0\n198 C 0\n",
                             "\t5 A 0\n197 B 0\n198 C 0\n", "5x A 0\n197 B 0\n198 C 0\n"}) {
    std::string text;
    EXPECT_EQ(judgeDisk("sdb", output, &text), 3) << output;
    EXPECT_EQ(text, "sdb status UNKNOWN");
  }
}
