#pragma once

#include <QtGlobal>

/// Lowers this process's file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored) until destroyed,
/// so that writes beyond it fail as on a full disk. Does nothing where there is no such limit.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(qint64 bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
    ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;

private:
    quint64 m_previous = 0;
    bool m_active = false;
};

/// Makes every copy in the kernel (copy_file_range) fail until destroyed, with the system error
/// refusal (EXDEV, EINVAL, ...), as a system that refuses it would: the bytes must then go
/// through the bounded reads and writes. 0 refuses nothing. A test that uses it links this
/// file's kernelCopy() in place of the tool's (archive/io/kernelcopy.h), which it refuses through.
class ScopedKernelCopyRefusal
{
public:
    explicit ScopedKernelCopyRefusal(int refusal);
    ~ScopedKernelCopyRefusal();
    /// How many copies in the kernel were refused since the test started.
    static qint64 refusedCopies();
    /// How many bytes the kernel copied since the test started.
    static qint64 bytesCopiedInKernel();
    ScopedKernelCopyRefusal(const ScopedKernelCopyRefusal &) = delete;
    ScopedKernelCopyRefusal &operator=(const ScopedKernelCopyRefusal &) = delete;
};
