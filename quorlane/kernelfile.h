// Reading one of the kernel's files (/proc, /sys) whole, with no shell and no
// other program.
#ifndef KERNELFILE_H
#define KERNELFILE_H

#include <cstddef>
#include <string>

enum fileOutcome { fileRead, fileMissing, fileUnreadable };

// The first limit bytes of the file at path, or all of it, into *text.
// fileMissing when the path names nothing, fileUnreadable when it cannot be
// opened or read.
fileOutcome readKernelFile(const char *path, std::size_t limit, std::string *text);

#endif
