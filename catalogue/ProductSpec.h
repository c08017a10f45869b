#pragma once

#include <cstdint>

namespace kivsuite
{

/** Largest number of parameters a product may have; the processor hands the engines a vector
    of exactly this many values. */
inline constexpr int maxParameters = 32;

/** One parameter of a product: identifier, display name, plain range and default in the
    parameter's own unit. Strings are literals with static lifetime. */
struct ParamSpec
{
    const char* id = nullptr;
    const char* name = nullptr;
    float min = 0.0f;
    float max = 0.0f;
    float defaultValue = 0.0f;
    const char* unit = nullptr;
};

/** One catalogue entry. A plain value: copy it freely. Only the first paramCount entries of
    params are used; the rest stay zero (null pointers, 0.0). */
struct ProductSpec
{
    const char* name = nullptr;
    const char* description = nullptr;
    ParamSpec params[maxParameters] {};
    std::int32_t paramCount = 0;
    std::uint32_t accent = 0;
    std::int32_t style = 0;
};

/** The catalogue IDs that name products; the IDs around them yield fallback entries. */
inline constexpr int firstProductId = 2;
inline constexpr int lastProductId = 62;

/** Catalogue ID families. Negative IDs count as dynamics, like 0 and 1. */
enum class Family
{
    dynamics,
    colour,
    time,
    instrument
};

/** The family that serves a catalogue ID: the same ranges choose the builder and the engine. */
constexpr Family familyOf (int id) noexcept
{
    if (id <= 20)
        return Family::dynamics;
    if (id <= 30 || (id >= 49 && id <= 54))
        return Family::colour;
    if (id <= 48)
        return Family::time;
    return Family::instrument;
}

/** Lower-case family name ("dynamics", "colour", "time", "instrument") for listings. */
constexpr const char* familyName (Family family) noexcept
{
    switch (family)
    {
        case Family::dynamics: return "dynamics";
        case Family::colour: return "colour";
        case Family::time: return "time";
        case Family::instrument: return "instrument";
    }
    return "unknown";
}

/** True for the catalogue IDs of the instrument family. */
constexpr bool isInstrument (int id) noexcept { return familyOf (id) == Family::instrument; }

/** Builds the entry of any ID, dispatching to the family builder. Pure; any thread. */
ProductSpec makeProductSpec (int id);

/** The position of parameter `id` in `spec` (its processing and layout order), or -1 when the
    product has no such parameter or `id` is null. Any thread. */
int parameterIndex (const ProductSpec& spec, const char* id) noexcept;

/** Family builders: each returns its own product for a known ID, or its fallback entry. */
ProductSpec makeDynamicsSpec (int id);
ProductSpec makeColourSpec (int id);
ProductSpec makeTimeSpec (int id);
ProductSpec makeInstrumentSpec (int id);

/** Field-by-field equality; strings compare by content so that equal entries built in
    different places compare equal too. */
bool operator== (const ParamSpec& a, const ParamSpec& b) noexcept;
bool operator== (const ProductSpec& a, const ProductSpec& b) noexcept;
inline bool operator!= (const ProductSpec& a, const ProductSpec& b) noexcept { return ! (a == b); }

} // namespace kivsuite
