/*
 * Builds catalogue entries by family, compares them by content and finds parameters by id. Entries
 * are plain values whose strings are compared as text, so where a literal is stored does not
 * matter.
 */
#include "ProductSpec.h"

#include <cstring>

namespace kivsuite
{
namespace
{
    bool sameText (const char* a, const char* b) noexcept
    {
        // Also covers two null pointers, which count as equal; after this a single null means
        // different.
        if (a == b)
            return true;
        if (a == nullptr || b == nullptr)
            return false;
        return std::strcmp (a, b) == 0;
    }
} // namespace

ProductSpec makeProductSpec (int id)
{
    switch (familyOf (id))
    {
        case Family::dynamics: return makeDynamicsSpec (id);
        case Family::colour: return makeColourSpec (id);
        case Family::time: return makeTimeSpec (id);
        case Family::instrument: return makeInstrumentSpec (id);
    }
    return makeInstrumentSpec (id);
}

bool operator== (const ParamSpec& a, const ParamSpec& b) noexcept
{
    return sameText (a.id, b.id) && sameText (a.name, b.name) && a.min == b.min && a.max == b.max
           && a.defaultValue == b.defaultValue && sameText (a.unit, b.unit);
}

bool operator== (const ProductSpec& a, const ProductSpec& b) noexcept
{
    if (! sameText (a.name, b.name) || ! sameText (a.description, b.description)
        || a.paramCount != b.paramCount || a.accent != b.accent || a.style != b.style)
        return false;

    // Compares all maxParameters slots, not just the used ones, so leftover data past paramCount
    // makes two entries unequal.
    for (int i = 0; i < maxParameters; ++i)
        if (! (a.params[i] == b.params[i]))
            return false;

    return true;
}

int parameterIndex (const ProductSpec& spec, const char* id) noexcept
{
    if (id == nullptr)
        return -1;
    // The first match wins, so a repeated id gives the lowest index.
    for (int i = 0; i < spec.paramCount; ++i)
        if (spec.params[i].id != nullptr && std::strcmp (spec.params[i].id, id) == 0)
            return i;
    return -1;
}

} // namespace kivsuite
