/*
 * One unretried in-kernel copy attempt, Linux only.
 */
#include "archive/io/kernelcopy.h"

#ifdef Q_OS_LINUX
#include <unistd.h>

ssize_t kernelCopy(int in, loff_t *inOffset, int out, size_t size)
{
    // Null makes the kernel advance out's own position.
    return ::copy_file_range(in, inOffset, out, nullptr, size, 0);
}
#endif
