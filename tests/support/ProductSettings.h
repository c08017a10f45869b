#pragma once

// A product's parameter vector for engine tests: the catalogue's defaults in catalogue order,
// with overrides by parameter id. The template argument is the catalogue function the family's
// engine reads its table from (makeDynamicsSpec, makeColourSpec, makeProductSpec ...).

#include "catalogue/ProductSpec.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <utility>

namespace kivtest
{
template <kivsuite::ProductSpec (*makeSpec) (int)>
class ProductSettings
{
public:
    explicit ProductSettings (int productId, std::initializer_list<std::pair<const char*, float>> settings = {})
        : spec (makeSpec (productId))
    {
        for (int i = 0; i < spec.paramCount; ++i)
            values[static_cast<std::size_t> (i)] = spec.params[i].defaultValue;
        for (const auto& [id, value] : settings)
            set (id, value);
    }

    /** Sets one parameter; an id the product does not have fails the test. */
    ProductSettings& set (const char* parameterId, float value)
    {
        values[static_cast<std::size_t> (indexOf (parameterId))] = value;
        return *this;
    }

    int indexOf (const char* parameterId) const
    {
        if (const int i = kivsuite::parameterIndex (spec, parameterId); i >= 0)
            return i;
        ADD_FAILURE() << "no parameter \"" << parameterId << "\" in " << spec.name;
        return 0;
    }

    const float* data() const noexcept { return values.data(); }
    float* data() noexcept { return values.data(); }

    kivsuite::ProductSpec spec;
    std::array<float, kivsuite::maxParameters> values {};
};
} // namespace kivtest
