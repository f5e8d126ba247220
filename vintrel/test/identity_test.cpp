/*
 * Checks the name that diskIdentity builds from smartctl's information section. A WWN or logical
 * unit id is preferred; without one the name is joined from model and serial number, with the
 * vendor in front for SCSI and the namespace behind for NVMe. An empty result means that the disk
 * cannot be identified. The first test varies small made-up sections, and the second uses sections
 * in which values are masked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "identity.h"

TEST(diskIdentity, followsTheRuleOfEachKind) {
  const std::string ata = "Device Model:     ST4000NM0033-9ZM170\nSerial Number:    Z1Z3ABCD\n";
  const std::string nvme =
      "Model Number:                       INTEL SSDPED1D280GA\n"
      "Serial Number:                      PHMB7420001\n"
      "Number of Namespaces:               1\n"
      "Namespace 1 Size/Capacity:          280,065,171,456 [280 GB]\n";
  // SCSI output spells "Serial number" with a small n, which does not count as the serial line of
  // an ATA disk.
  const std::string scsi =
      "Vendor:               HGST\nProduct:              HUS726040AL5210\n"
      "Revision:             A7J0\nSerial number:        K4K0ABCD\n";
  // The order of lines does not matter, and a WWN loses its blanks and capitals: "5 000C50
  // 0a1b2c3d4" becomes 5000c500a1b2c3d4. Within names, blanks and bytes such as '/' or '|' become
  // '_'. A namespace number of 11 digits adds no suffix, and "Namespace 1: x" is passed over for
  // the later "Namespace 3 Size". A WWN without a model line gives nothing.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {ata, "ST4000NM0033-9ZM170_Z1Z3ABCD"},
      {ata + "LU WWN Device Id: 5 000C50 0a1b2c3d4\n", "wwn_5000c500a1b2c3d4"},
      {"LU WWN Device Id: 5 000c50 0a1b2c3d4\n" + ata, "wwn_5000c500a1b2c3d4"},
      {"Device Model:     ADATA SP550\nSerial Number:    2G1220012345  \r\n",
       "ADATA_SP550_2G1220012345"},
      {nvme, "INTEL_SSDPED1D280GA_PHMB7420001_ns1"},
      {"Model Number: Samsung SSD 970\nSerial Number: S4EW\n", "Samsung_SSD_970_S4EW"},
      {"Model Number: M\nSerial Number: S\nNamespace 2 Formatted LBA Size: 512\n", "M_S_ns2"},
      {"Model Number: M\nSerial Number: S\nNamespace 12345678901 Size/Capacity: 1\n", "M_S"},
      {"Model Number: M\nSerial Number: S\nNamespace 1: x\nNamespace 3 Size: 1\n", "M_S_ns3"},
      {scsi, "HGST_HUS726040AL5210_K4K0ABCD"},
      {scsi + "Logical Unit id:      0x5000cca0bc123456\n", "lu_5000cca0bc123456"},
      {"Vendor: A/B\nProduct: C|D\nSerial number: x;y=z\n", "A_B_C_D_x_y_z"},
      // What is not an identity: a part missing or empty, another kind's serial line.
      {"Device Model:     X\n", ""},
      {"Device Model:     X\nSerial Number:\n", ""},
      {"Device Model:     X\nSerial number: S\n", ""},
      {"Model Number: M\n", ""},
      {"Vendor: A\nProduct: B\n", ""},
      {"Serial Number: S\nLU WWN Device Id: 5 000c50 0a1b2c3d4\n", ""},
      {"  Device Model: X\nSerial Number: S\n", ""},
      {"Device Model: " + std::string(65, 'x') + "\nSerial Number: S\n", ""},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(diskIdentity(c.first), c.second) << c.first;
  // 64 bytes is the longest model taken; the table above has 65 refused.
  EXPECT_EQ(diskIdentity("Device Model: " + std::string(64, 'x') + "\nSerial Number: S\n"),
            std::string(64, 'x') + "_S");
}

TEST(diskIdentity, readsThePublishedInformationSections) {
  const std::string wwn =
      "=== START OF INFORMATION SECTION ===\nDevice Model:     MM0500GBKAK\n"
      "Serial Number:    --\nLU WWN Device Id: 5 000c50 ...\nFirmware Version: HPGC\n";
  // The digits of a WWN are not verified: the dots stay, and the "--" of the serial number plays
  // no part.
  EXPECT_EQ(diskIdentity(wwn), "wwn_5000c50...");
  const std::string translated =
      "Vendor:               NVMe\nProduct:              Dell DC NVMe PE8\n"
      "Revision:             .1.0\n\nSerial number:        --\nDevice type:          disk\n";
  EXPECT_EQ(diskIdentity(translated), "NVMe_Dell_DC_NVMe_PE8_--");
}
