// Feeds any bytes to every world-table parser: none may crash, hang or read out of bounds.
#include "world/GlobeGeography.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    GlobeGeography::parseCountries(text);
    GlobeGeography::parseCities(text);
    GlobeGeography::parseAliases(text);
    GlobeGeography::dotsFromBitmap(text);
    GlobeGeography::dotsFromRuns(text);
    GlobeGeography::parseCoasts(text);
    return 0;
}
