#pragma once

#include <QList>

#include <sys/resource.h>

namespace testbed {

// Lowers this process's descriptor limit to `headroom` above the descriptors in use, for the life
// of the object. With `starve` it also takes every descriptor left, so the next one asked for (an
// accept, say) fails with EMFILE until the object goes.
class DescriptorLimit {
public:
    DescriptorLimit(int headroom, bool starve);
    ~DescriptorLimit();
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit m_saved {};
    QList<int> m_taken;
};

} // namespace testbed
