// Reading the disks that `smartctl --scan-open` lists (vintrel -a).
#ifndef VINTREL_SCAN_H
#define VINTREL_SCAN_H

#include <string>
#include <vector>

// One disk of the scan: the device and type to give smartctl, and the name the status
// line shows for it.
struct scannedDisk {
  std::string device;
  std::string type;
  std::string shown;
};

// The disks of the lines "DEVICE -d TYPE # ...", in the order listed. Lines that begin
// with '#' (devices smartctl could not open), lines of any other form, and lines whose
// TYPE fails isDeviceType or whose DEVICE begins with '-' list none. A TYPE that holds a
// comma names one member of a controller and is shown as "DEVICE[TYPE]", so that the
// members of one controller stay apart.
std::vector<scannedDisk> parseScan(const std::string &output);

#endif
