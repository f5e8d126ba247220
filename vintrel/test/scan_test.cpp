/*
 * Checks the path from the scan's output to the disks that are read. isDeviceType looks only at
 * how a type is spelled, isReadOnlyDeviceType takes only particular types with arguments of the
 * right form, and parseScan turns lines into disks using the spelling rule. For each of them the
 * tests pair input that is accepted with near misses that are not.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "devicetype.h"
#include "scan.h"

TEST(isDeviceType, takesSmartctlsTypesAndNothingThatCouldBeAnOption) {
  // Spelling alone counts here: "test" passes, though isReadOnlyDeviceType refuses it further
  // down.
  for (const char *type : {"sat", "sat,12", "sat+megaraid,3", "megaraid,8", "cciss,0", "areca,2/1",
                           "3ware,5", "hpt,1/1/2", "aacraid,0,0,3", "nvme,0x1", "usbjmicron,p,0",
                           "a", "0", "sntjmicron,0x1", "test"})
    EXPECT_TRUE(isDeviceType(type)) << type;
  const std::string longest(64, 'a');
  EXPECT_TRUE(isDeviceType(longest));
  // The case with the NUL gives its length, 5, since the plain literal would end at the NUL and
  // become "sat", which is accepted.
  for (const std::string &type :
       {std::string(), longest + "a", std::string("-sat"), std::string("sat,"), std::string(",12"),
        std::string("sat,,12"), std::string("sat+-12"), std::string("Sat"), std::string("sat 12"),
        std::string("sat\n"), std::string("sat_12"), std::string("sat=1"), std::string("sat.12"),
        std::string("/dev/sda"), std::string("sat\0x", 5), std::string("s\xc3\xa4t")})
    EXPECT_FALSE(isDeviceType(type)) << type;
}

namespace {

// Each word of text, split at blanks.
std::vector<std::string> words(const std::string &text) {
  // Runs of blanks count as one separator. The string pieces of the lists below are joined without
  // any, so each piece but the last needs its closing blank, or two types would merge into one.
  std::istringstream in(text);
  std::vector<std::string> found;
  for (std::string word; in >> word;) found.push_back(word);
  return found;
}

}  // namespace

TEST(isReadOnlyDeviceType, takesTheTypesThatOnlyReadAndNoneThatWrites) {
  // The forms show the ranges: hpt takes two or three numbers, areca one or two, aacraid three,
  // and the nvme argument up to eight hexadecimal digits, as in 0xffffffff.
  const std::string readOnly =
      "ata scsi auto nvme nvme,0x1 nvme,0xffffffff nvme,1 sat sat,auto sat,12 sat,16 sat,auto,12 "
      "sat,auto,16 usbcypress usbjmicron usbjmicron,p usbjmicron,0 usbjmicron,p,1 usbprolific "
      "usbsunplus sntasmedia sntjmicron sntjmicron,0x1 sntrealtek marvell megaraid,0 "
      "megaraid,127 areca,2 areca,2/1 3ware,5 hpt,1/3 hpt,1/1/2 cciss,0 aacraid,0,0,3 "
      "sat+megaraid,3 sat,auto+cciss,2 scsi+aacraid,1,0,4 sat,12+usbjmicron,0";
  for (const std::string &type : words(readOnly)) EXPECT_TRUE(isReadOnlyDeviceType(type)) << type;
  // Near misses of the list above: nine hexadecimal digits for nvme, one or four numbers for hpt,
  // three for areca. A '+' needs an accepted type on both sides, so "ata+", "+ata" and "ata++scsi"
  // fail, as does sat combined with a refused type.
  const std::string refused =
      "jmb39x,0 jmb39x-q,4 jmb39x-q,4,s33,force+sat jms56x,0 jms56x,0,force+scsi intelliprop,1 "
      "intelliprop,1+sat sat+intelliprop,1 test sat,auto,force force sat+force usbcypress,0x24 "
      "usbjmicron,x usbjmicron,p,x,0 nvme,0xg nvme,0x123456789 nvme,1,2 sat,8 sat,auto,auto "
      "sat,12,auto megaraid megaraid, megaraid,x megaraid,1,2 areca,1/2/3 hpt,1 hpt,1/2/3/4 "
      "aacraid,0,0 cciss,a ata+ +ata ata++scsi sata ATA";
  for (const std::string &type : words(refused)) EXPECT_FALSE(isReadOnlyDeviceType(type)) << type;
  // An empty type or one with a blank or newline cannot come out of words, so these are tried on
  // their own.
  for (const char *type : {"", "sat -T x", "sat\n"}) EXPECT_FALSE(isReadOnlyDeviceType(type));
}

namespace {

// Joins the three fields of a disk into one string, so that a whole list is compared at once and a
// mismatch prints readably.
std::vector<std::string> shownOf(const std::vector<scannedDisk> &disks) {
  std::vector<std::string> shown;
  shown.reserve(disks.size());
  for (const scannedDisk &d : disks) shown.push_back(d.device + " " + d.type + " " + d.shown);
  return shown;
}

}  // namespace

TEST(parseScan, listsTheDisksOfTheOpenedDevicesInOrder) {
  // Two disks share /dev/bus/0 and differ only in their type. The blank line and the one for
  // /dev/sdc add no disk, and the last line counts although no newline ends it.
  const std::string scan =
      "/dev/sda -d scsi # /dev/sda, SCSI device\n"
      "/dev/bus/0 -d megaraid,8 # /dev/bus/0 [megaraid_disk_08], SCSI device\n"
      "/dev/bus/0 -d sat+megaraid,9 # /dev/bus/0 [megaraid_disk_09] [SAT], ATA device\n"
      "\n"
      "# /dev/sdc -d scsi # /dev/sdc, SCSI device open failed: No such device\n"
      "/dev/nvme0 -d nvme # /dev/nvme0, NVMe device\n"
      "/dev/sdb -d sat # /dev/sdb [SAT], ATA device";
  EXPECT_EQ(shownOf(parseScan(scan)),
            (std::vector<std::string>{"/dev/sda scsi /dev/sda",
                                      "/dev/bus/0 megaraid,8 /dev/bus/0[megaraid,8]",
                                      "/dev/bus/0 sat+megaraid,9 /dev/bus/0[sat+megaraid,9]",
                                      "/dev/nvme0 nvme /dev/nvme0", "/dev/sdb sat /dev/sdb"}));
}

TEST(parseScan, skipsEveryLineOfAnotherForm) {
  // Most lines differ from the accepted form in one detail, such as a doubled blank, a tab, a
  // wrong option or no " #" after the type. Two devices begin with '-', which smartctl would take
  // for an option. The type of 65 letters is one over the limit.
  const std::vector<std::string> skipped = {
      "",
      "# /dev/sdc -d sat # /dev/sdc [SAT], ATA device open failed",
      "#/dev/sdc -d sat # x",
      " /dev/sda -d sat # x",
      "-/dev/sda -d sat # x",
      "-d -d sat # x",
      "/dev/sda -d Sat # x",
      "/dev/sda -d sat,, # x",
      "/dev/sda -d " + std::string(65, 'a') + " # x",
      "/dev/sda -d sat -T permissive # x",
      "/dev/sda -d sat#x",
      "/dev/sda -d sat",
      "/dev/sda -d sat ",
      "/dev/sda -d  sat # x",
      "/dev/sda  -d sat # x",
      "/dev/sda -n sat # x",
      "/dev/sda -d sat\r",
      "/dev/sda\t-d sat # x",
      "smartctl 7.3 2022-02-28 r5338 [x86_64-linux-6.1.0] (local build)",
  };
  // The added newline makes the empty entry an empty line; the check after the loop covers output
  // without any line.
  for (const std::string &line : skipped) EXPECT_TRUE(parseScan(line + "\n").empty()) << line;
  EXPECT_TRUE(parseScan("").empty());
}

TEST(parseScan, readsNothingOfTheComment) {
  // The '#' alone completes a line. A "-d x" behind it does not replace the type, and a carriage
  // return there does no harm, while one right after the type is refused above.
  for (const char *line : {"/dev/sda -d sat #", "/dev/sda -d sat # x\r", "/dev/sda -d sat # -d x"})
    EXPECT_EQ(shownOf(parseScan(line)), std::vector<std::string>{"/dev/sda sat /dev/sda"}) << line;
}
