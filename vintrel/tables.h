// Judging a disk of any kind from what `smartctl -A` printed for it (vintrel -x), and
// recognising the line smartctl prints instead for a disk it leaves asleep (vintrel -s).
// Each judge sets *text to the disk's part of the status line and returns its state.
#ifndef VINTREL_TABLES_H
#define VINTREL_TABLES_H

#include <string>
#include <vector>

#include "metrics.h"
#include "perfdata.h"

// The kind of table is recognised from the output, NVMe first, then ATA, then SCSI;
// output of none of these kinds gives "DISK status UNKNOWN" and 3. The metrics in ruled
// are judged elsewhere: their values are shown, and leave the state as it is.
int judgeAnyDisk(const char *disk, const std::string &output, std::string *text,
                 metricSet ruled = 0);

// The performance data of a disk that got a verdict, each figure labelled LABEL_NAME:
// with extended, of the kind judgeAnyDisk recognises; else of an ATA attribute table.
std::vector<perfValue> diskMetrics(const std::string &label, const std::string &output,
                                   bool extended);

// nvme.cpp: smartctl's SMART/Health Information log of an NVMe drive.
bool isNvmeLog(const std::string &output);
int judgeNvme(const char *disk, const std::string &output, std::string *text, metricSet ruled = 0);
void nvmeMetrics(const std::string &label, const std::string &output,
                 std::vector<perfValue> *values);

// ata.cpp: an ATA attribute table, in the default or in the brief layout.
bool hasAttributeRows(const std::string &output);
int judgeAtaTable(const char *disk, const std::string &output, std::string *text,
                  metricSet ruled = 0);
void ataMetrics(const std::string &label, const std::string &output,
                std::vector<perfValue> *values);

// scsi.cpp: the grown defect list of a SCSI or SAS disk, or, without one, the endurance
// used of a SAS SSD; UNKNOWN without either.
bool isScsiLog(const std::string &output);
int judgeScsi(const char *disk, const std::string &output, std::string *text, metricSet ruled = 0);
void scsiMetrics(const std::string &label, const std::string &output,
                 std::vector<perfValue> *values);

// A figure "U%" of the rated endurance used (NVMe, SAS SSD) of 100 or more.
bool wornOut(const std::string &used);

// A table of one of the kinds judgeAnyDisk knows: an NVMe health log, ATA attribute
// rows, or a SCSI defect list or endurance figure.
bool isKnownTable(const std::string &output);

// Under -x: true for a disk whose smartctl did not exit (killed by a signal), could not
// use its command line or the device (exit status bit 0 or 1; 127, could not be run, has
// both), or exited with other bits set (bit 2, "some command failed", is common behind
// HBAs and bridges) without printing a table of a known kind. Its output is not judged.
bool isUnreadable(bool exited, int exitStatus, const std::string &output);

// Why smartctl could not read a disk, in its own words: the first line of its output
// after the banner that is not blank, control bytes and '|' as '?', at most 100 bytes;
// "no output" when there is none.
std::string smartctlReason(const std::string &output);

// A line "Device is in ... mode, exit(0)": smartctl -n standby,0 found the disk
// asleep and read nothing.
bool isAsleep(const std::string &output);

#endif
