/*
 * Scoped guards that make large writes or kernel copies fail for a test and undo that on
 * destruction.
 */
#include "common/limits.h"

#include "archive/io/sourcefile.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

ScopedFileSizeLimit::ScopedFileSizeLimit(qint64 bytes)
{
#ifdef Q_OS_UNIX
    rlimit limit = {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    m_previous = limit.rlim_cur;
    ::signal(SIGXFSZ, SIG_IGN);
    // The hard limit stays as it is, so the destructor may raise the soft one again without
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
    FileCopy::refuseKernelCopy(refusal);
}

ScopedKernelCopyRefusal::~ScopedKernelCopyRefusal()
{
    // Goes back to 0, not to an earlier value, so these guards do not nest.
    FileCopy::refuseKernelCopy(0);
}
