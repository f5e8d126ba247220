// Judging a disk of any kind from what `smartctl -A` printed for it (vintrel -x), and
// recognising the line smartctl prints instead for a disk it leaves asleep (vintrel -s).
// Each judge sets *text to the disk's part of the status line and returns its state.
#ifndef VINTREL_TABLES_H
#define VINTREL_TABLES_H

#include <string>

// The kind of table is recognised from the output, NVMe first, then ATA, then SCSI;
// output of none of these kinds gives "DISK status UNKNOWN" and 3.
int judgeAnyDisk(const char *disk, const std::string &output, std::string *text);

// nvme.cpp: smartctl's SMART/Health Information log of an NVMe drive.
bool isNvmeLog(const std::string &output);
int judgeNvme(const char *disk, const std::string &output, std::string *text);

// ata.cpp: an ATA attribute table, in the default or in the brief layout.
bool hasAttributeRows(const std::string &output);
int judgeAtaTable(const char *disk, const std::string &output, std::string *text);

// scsi.cpp: the grown defect list of a SCSI or SAS disk; UNKNOWN without one.
int judgeScsi(const char *disk, const std::string &output, std::string *text);

// A line "Device is in ... mode, exit(0)": smartctl -n standby,0 found the disk
// asleep and read nothing.
bool isAsleep(const std::string &output);

#endif
