// A disk's figures in the performance data (aux.h renders them): which are left out, and
// the label they carry.
#ifndef VINTREL_PERFDATA_H
#define VINTREL_PERFDATA_H

#include <string>
#include <vector>

#include "aux.h"

// Appends value unless its value is empty: a figure for which smartctl printed no number
// is left out.
void addFigure(std::vector<perfValue> *values, perfValue value);

// The label of a disk's figures: its shown name without a leading "/dev/", every byte
// outside A-Za-z0-9_.- as '_' (a host splits the data at blanks, '=' and quotes).
std::string diskLabel(const std::string &shownName);

// The labels of the disks of one run, diskLabel of each name, in order; a label that
// would repeat gets "_2", "_3" and so on, so that each stays unique.
std::vector<std::string> uniqueLabels(const std::vector<std::string> &shownNames);

#endif
