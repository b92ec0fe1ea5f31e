#include "DescriptorLimit.h"

#include <QDir>

#include <fcntl.h>
#include <unistd.h>

namespace testbed {

namespace {
// The limit bounds descriptor numbers, not their count: it is set above the highest in use.
int highestDescriptor()
{
    int highest = 0;
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& entry : entries)
        highest = qMax(highest, entry.toInt());
    return highest;
}
}

DescriptorLimit::DescriptorLimit(int headroom, bool starve)
{
    ::getrlimit(RLIMIT_NOFILE, &m_saved);
    rlimit lowered = m_saved;
    lowered.rlim_cur = rlim_t(highestDescriptor() + headroom);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; starve && (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        m_taken.append(fd);
}

DescriptorLimit::~DescriptorLimit()
{
    for (int fd : std::as_const(m_taken))
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &m_saved);
}

} // namespace testbed
