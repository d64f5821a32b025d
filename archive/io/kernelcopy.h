#pragma once

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/types.h>

/// Copies up to size bytes of the open file in from *inOffset (which moves past them) to the open
/// file out at its position, inside the kernel: copy_file_range(2), whose result and errno it
/// gives. It has a file of its own so that a test can link in one of its own in its place, which
/// refuses the copy as a system would (see tests/common/limits.h).
ssize_t kernelCopy(int in, loff_t *inOffset, int out, size_t size);
#endif
