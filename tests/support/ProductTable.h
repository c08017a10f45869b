#pragma once

// Tables of catalogue products for value-parameterised tests: one test per product, named
// after it ("Id46_Parvel"), so that a failing product is one failing test that says which.
// Free of JUCE: the core tests and the plug-in tests both use it.

#include "catalogue/ProductSpec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace kivtest
{

/** The products of one family, in ID order. */
inline std::vector<int> productIdsOf (kivsuite::Family family)
{
    std::vector<int> ids;
    for (int id = kivsuite::firstProductId; id <= kivsuite::lastProductId; ++id)
        if (kivsuite::familyOf (id) == family)
            ids.push_back (id);
    return ids;
}

/** Every product of the catalogue, in ID order. */
inline std::vector<int> allProductIds()
{
    std::vector<int> ids;
    for (int id = kivsuite::firstProductId; id <= kivsuite::lastProductId; ++id)
        ids.push_back (id);
    return ids;
}

/** "Id<ID>_<name>": the catalogue name with only its letters and digits, as gtest needs
    ("IdMinus1_..." for a negative ID; no suffix for an entry without a name). */
inline std::string productTestName (int id)
{
    const char* catalogueName = kivsuite::makeProductSpec (id).name;
    std::string name = catalogueName != nullptr ? catalogueName : "";
    name.erase (std::remove_if (name.begin(), name.end(), [] (char c) { return ! std::isalnum (static_cast<unsigned char> (c)); }),
                name.end());
    const std::string number = id < 0 ? "Minus" + std::to_string (-static_cast<long long> (id)) : std::to_string (id);
    return "Id" + number + (name.empty() ? "" : "_" + name);
}

/** The name generator for INSTANTIATE_TEST_SUITE_P over product IDs. */
struct ProductTestName
{
    std::string operator() (const ::testing::TestParamInfo<int>& product) const { return productTestName (product.param); }
};

/** The fixture of a table over product IDs: GetParam() is the ID. */
class ProductTest : public ::testing::TestWithParam<int>
{
};

} // namespace kivtest
