#pragma once

#include <QtGlobal>

namespace testbed {

// How often Qt's pooled drawing threads in this process have been woken so far: each one's
// voluntary switches, and one for each thread there is. Qt's raster engine hands large fills to
// these threads; a drawing that stays on its own thread leaves the count as it was.
qint64 drawingThreadWakeups();

} // namespace testbed
