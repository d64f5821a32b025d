/*
 * Brings about file system limits and refusals inside the test process. ScopedFileSizeLimit
 * changes a process limit and puts it back, while ScopedKernelCopyRefusal sets the error that
 * kernelCopy() looks up before each copy. The counters are never reset, so they add up over all
 * scopes.
 */
#include "common/limits.h"

#include "archive/io/kernelcopy.h"

#include <atomic>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#endif

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace {

std::atomic<int> kernelCopyRefusal{0};
std::atomic<qint64> refusedKernelCopies{0};
std::atomic<qint64> kernelCopiedBytes{0};

} // namespace

#ifdef Q_OS_LINUX
ssize_t kernelCopy(int in, loff_t *inOffset, int out, size_t size)
{
    if (const int refusal = kernelCopyRefusal.load()) {
        ++refusedKernelCopies;
        errno = refusal;
        return -1;
    }
    // With a null output offset the copy goes to the current position of out and moves it on.
    const ssize_t copied = ::copy_file_range(in, inOffset, out, nullptr, size, 0);
    if (copied > 0)
        kernelCopiedBytes += copied;
    return copied;
}
#endif

ScopedFileSizeLimit::ScopedFileSizeLimit(qint64 bytes)
{
#ifdef Q_OS_UNIX
    rlimit limit = {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    m_previous = limit.rlim_cur;
    ::signal(SIGXFSZ, SIG_IGN);
    // The hard limit stays as it was, so the destructor may raise the soft one again without
    // privileges.
    limit.rlim_cur = rlim_t(bytes);
    m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
#else
    Q_UNUSED(bytes);
#endif
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
#ifdef Q_OS_UNIX
    if (!m_active)
        return;
    rlimit limit = {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_previous);
    ::setrlimit(RLIMIT_FSIZE, &limit);
#endif
}

ScopedKernelCopyRefusal::ScopedKernelCopyRefusal(int refusal)
{
    kernelCopyRefusal = refusal;
}

ScopedKernelCopyRefusal::~ScopedKernelCopyRefusal()
{
    kernelCopyRefusal = 0;
}

qint64 ScopedKernelCopyRefusal::refusedCopies()
{
    return refusedKernelCopies.load();
}

qint64 ScopedKernelCopyRefusal::bytesCopiedInKernel()
{
    return kernelCopiedBytes.load();
}
