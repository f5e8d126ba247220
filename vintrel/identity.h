// Which disk smartctl read, from its information section (smartctl -i): what keys a
// disk's state and, with -k, its performance data labels, so that both follow the disk
// across device names, bays and boots.
#ifndef VINTREL_IDENTITY_H
#define VINTREL_IDENTITY_H

#include <string>

// ATA: "wwn_" and the LU WWN Device Id, else model and serial; NVMe: model, serial and
// the namespace ("ns1") where smartctl names one; SCSI: "lu_" and the Logical Unit id,
// else vendor, product and serial. Parts are joined by '_' and every byte outside
// A-Za-z0-9._- is '_'. Empty when the output names no identity of these kinds, or a
// part is empty or longer than maxIdentityPart bytes.
std::string diskIdentity(const std::string &output);

constexpr std::size_t maxIdentityPart = 64;

// Every byte outside A-Za-z0-9._- as '_': what a label and a file name may hold.
std::string sanitized(std::string text);

#endif
