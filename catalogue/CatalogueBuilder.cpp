/*
 * Builds catalogue entries in steps: startEntry sets style and accent, fillEntry adds texts and
 * parameters, and appendParameter may then extend the list. Filling leaves style and accent
 * untouched.
 */
#include "CatalogueBuilder.h"

namespace kivsuite::catalogue
{

ProductSpec startEntry (int id, std::uint32_t accent) noexcept
{
    ProductSpec spec {};
    spec.style = id % 5; // truncating division: ID -1 gives style -1
    spec.accent = accent;
    return spec;
}

void fillEntry (ProductSpec& spec,
                const char* name,
                const char* description,
                std::initializer_list<ParamSpec> params) noexcept
{
    spec.name = name;
    spec.description = description;
    // Restarting at zero makes a second fill replace the list instead of extending it.
    spec.paramCount = 0;

    for (const auto& param : params)
        appendParameter (spec, param);
}

void appendParameter (ProductSpec& spec, const ParamSpec& param) noexcept
{
    if (spec.paramCount < maxParameters)
        spec.params[spec.paramCount++] = param;
}

} // namespace kivsuite::catalogue
