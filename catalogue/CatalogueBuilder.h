#pragma once

#include "ProductSpec.h"

#include <initializer_list>

namespace kivsuite::catalogue
{

/** A fresh all-zero entry with the style of the ID (remainder of truncating division by 5)
    and the given accent. */
ProductSpec startEntry (int id, std::uint32_t accent) noexcept;

/** Fills name, description and the parameter list of an entry. At most maxParameters
    parameters are taken; the rest of the list stays zero. */
void fillEntry (ProductSpec& spec,
                const char* name,
                const char* description,
                std::initializer_list<ParamSpec> params) noexcept;

/** Appends one parameter after those already present (ignored when the entry is full). */
void appendParameter (ProductSpec& spec, const ParamSpec& param) noexcept;

} // namespace kivsuite::catalogue
