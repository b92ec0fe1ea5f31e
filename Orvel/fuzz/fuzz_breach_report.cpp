// Feeds any bytes to the breach report decoder and to what the app derives from a report: none
// may crash, hang or read out of bounds.
#include "breach/BreachReport.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto report = BreachReport::fromJson(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    if (!report)
        return 0;
    report->state();
    report->unreviewedCount();
    report->lastCheckedDate();
    for (const auto& address : report->emails) {
        address.phase();
        report->scoped(address.email);
    }
    for (const auto& breach : report->breaches)
        BreachReport::breachMonthText(breach.breachDate);
    return 0;
}
