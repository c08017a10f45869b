// The factory presets of every product: enough of them, told apart by name, and every value a
// setting the product really has, within its catalogue range.

#include "catalogue/FactoryPresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace
{
using namespace kivsuite;

constexpr int leastPresetsPerProduct = 5;

// Compares the text of the IDs, not their addresses. The result points into spec, so it is valid
// only while spec lives; nullptr means no such parameter.
const ParamSpec* findParam (const ProductSpec& spec, const char* id)
{
    for (int i = 0; i < spec.paramCount; ++i)
        if (std::strcmp (spec.params[i].id, id) == 0)
            return &spec.params[i];
    return nullptr;
}

TEST (FactoryPresets, EveryProductHasNamedPresetsWithinItsRanges)
{
    for (int id = firstProductId; id <= lastProductId; ++id)
    {
        SCOPED_TRACE ("catalogue ID " + std::to_string (id));
        const auto spec = makeProductSpec (id);
        const auto list = factoryPresets (id);

        EXPECT_GE (list.count, leastPresetsPerProduct);

        // Starts empty for each product, so two products may share a preset name but one product
        // may not repeat it. insert reports false in second for a name already there.
        std::set<std::string> names;
        for (const auto& preset : list)
        {
            // An ASSERT, because strlen and the set's std::string both need a non-null name. A
            // failure ends the whole test, leaving later products unchecked.
            ASSERT_NE (preset.name, nullptr);
            EXPECT_GT (std::strlen (preset.name), 0u);
            EXPECT_TRUE (names.insert (preset.name).second) << "repeated name " << preset.name;

            const int settings = presetValueCount (preset);
            EXPECT_GT (settings, 0) << preset.name << " changes nothing";

            std::set<std::string> ids;
            // Only the entries counted by presetValueCount are read, not the whole values array.
            for (int k = 0; k < settings; ++k)
            {
                const auto& setting = preset.values[k];
                EXPECT_TRUE (ids.insert (setting.id).second) << preset.name << " sets " << setting.id << " twice";

                const auto* param = findParam (spec, setting.id);
                // Must stop here on failure, since the range checks below dereference param.
                ASSERT_NE (param, nullptr) << preset.name << ": no parameter " << setting.id;
                EXPECT_TRUE (std::isfinite (setting.value));
                EXPECT_GE (setting.value, param->min) << preset.name << ": " << setting.id;
                EXPECT_LE (setting.value, param->max) << preset.name << ": " << setting.id;
            }
        }
    }
}

TEST (FactoryPresets, PresetsOfOneProductDiffer)
{
    for (int id = firstProductId; id <= lastProductId; ++id)
    {
        SCOPED_TRACE ("catalogue ID " + std::to_string (id));
        const auto spec = makeProductSpec (id);
        std::set<std::string> settings;

        for (const auto& preset : factoryPresets (id))
        {
            // Compares the complete settings, defaults filled in, not just what a preset lists. A
            // preset that names a parameter only to give it its default value therefore counts the
            // same as one that leaves it out.
            const auto values = presetParameterValues (spec, preset);
            std::string key;
            // std::to_string writes six decimals, so values that differ only beyond them count as
            // equal: 0.1234561 and 0.1234564 both become 0.123456.
            for (int i = 0; i < spec.paramCount; ++i)
                key += std::to_string (values[static_cast<std::size_t> (i)]) + ";";
            EXPECT_TRUE (settings.insert (key).second) << preset.name << " repeats another preset";
        }
    }
}

TEST (FactoryPresets, UnnamedParametersKeepTheirDefaults)
{
    const auto spec = makeProductSpec (46);
    // "width" is parameter 0 of this product. The unknown ID must be skipped: its 3.0 may not land
    // in another slot, which the two loops below check.
    const FactoryPreset preset { "Test", { { "width", 1.5f }, { "nosuchparameter", 3.0f } } };
    const auto values = presetParameterValues (spec, preset);

    EXPECT_EQ (values[0], 1.5f);
    for (int i = 1; i < spec.paramCount; ++i)
        EXPECT_EQ (values[static_cast<std::size_t> (i)], spec.params[i].defaultValue) << spec.params[i].id;
    // The array always has maxParameters slots; those past the product's own parameters stay at
    // zero.
    for (int i = spec.paramCount; i < maxParameters; ++i)
        EXPECT_EQ (values[static_cast<std::size_t> (i)], 0.0f);
}

TEST (FactoryPresets, IdsWithoutProductsHaveNone)
{
    // IDs outside the catalogue on both sides, negative ones included, give an empty list.
    for (const int id : { -1, 0, 1, 63, 1000 })
        EXPECT_EQ (factoryPresets (id).count, 0) << id;
}

} // namespace
