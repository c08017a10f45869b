#pragma once

// URIs to numbers and back, as an LV2 host maps them for itself and its plug-ins: the tests'
// lilv host and the benchmarks' peer host share it. Free of JUCE.

#include <lv2/urid/urid.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kivtest
{

struct UridTable
{
    std::vector<std::string> uris;

    LV2_URID map (const char* uri)
    {
        const auto found = std::find (uris.begin(), uris.end(), uri);
        if (found != uris.end())
            return static_cast<LV2_URID> (found - uris.begin() + 1);
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    const char* unmap (LV2_URID urid) const
    {
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }
};

} // namespace kivtest
