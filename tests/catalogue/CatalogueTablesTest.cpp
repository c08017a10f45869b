// Tests of the catalogue tables: whole-catalogue invariants, the family rules, the edge cases
// of the tables, equality of repeated builds, builder fallbacks and spot checks of exact values.

#include "catalogue/ProductIds.h"
#include "catalogue/ProductSpec.h"
#include "support/ProductTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace products = kivsuite::products;

namespace
{
using kivsuite::Family;
using kivsuite::ParamSpec;
using kivsuite::ProductSpec;

// Product IDs run from 2 to 62, so this range adds -1, 0 and 1 below them and 63 to 70 above.
// Those extra IDs exercise the fallback entries, and -1 also shows what the style rule does with a
// negative ID.
constexpr int firstCheckedId = -1;
constexpr int lastCheckedId = 70;

// An accent does not identify a fallback by itself: seven dynamics products keep the first value
// and Hathel has the same colour as the second. The tests that look for a fallback therefore
// compare the name as well.
constexpr std::uint32_t dynamicsDefaultAccent = 0xFFB7BAC0;
constexpr std::uint32_t colourFallbackAccent = 0xFF414748;
constexpr std::uint32_t timeFallbackAccent = 0xFF9BADAF;
constexpr std::uint32_t instrumentDefaultAccent = 0xFF777777;

// Turns a C string into a std::string so that gtest compares the characters and not the addresses.
// Building a std::string from null is undefined behaviour, so null becomes a visible marker and
// the expectation fails with a readable message.
std::string text (const char* s)
{
    return s != nullptr ? std::string (s) : std::string ("<null>");
}

std::string idLabel (int id)
{
    return "catalogue ID " + std::to_string (id);
}

// Collects the ids of the used slots in catalogue order, so one vector comparison checks the ids,
// their order and their number together. It trusts paramCount as its bound and must be given an
// entry whose count fits the array.
std::vector<std::string> paramIds (const ProductSpec& spec)
{
    std::vector<std::string> ids;
    for (int i = 0; i < spec.paramCount; ++i)
        ids.push_back (text (spec.params[i].id));
    return ids;
}

/** Checks one parameter against expected values; the exact float values are compared. */
void expectParam (const ParamSpec& p,
                  const char* id,
                  const char* name,
                  float min,
                  float max,
                  float defaultValue,
                  const char* unit)
{
    EXPECT_EQ (text (p.id), id);
    EXPECT_EQ (text (p.name), name);
    // The limits and the default are copied literals, not results of arithmetic, so exact equality
    // is intended. A tolerance would hide a small change such as 0.707 to 0.7071.
    EXPECT_EQ (p.min, min) << "min of " << id;
    EXPECT_EQ (p.max, max) << "max of " << id;
    EXPECT_EQ (p.defaultValue, defaultValue) << "default of " << id;
    EXPECT_EQ (text (p.unit), unit) << "unit of " << id;
}

/** A product (not a fallback ID) of the family; familyOf itself is checked against the ranges
    in DispatchFollowsTheFamilyRanges. */
template <Family family>
bool isProductOf (int id)
{
    // The range test is needed because familyOf also gives a family to IDs that are no product: 0
    // and 1 count as dynamics, 63 to 70 as instruments. Without it those fallback entries would be
    // held to the rules for real products.
    return id >= kivsuite::firstProductId && id <= kivsuite::lastProductId && kivsuite::familyOf (id) == family;
}

// Each name is a plain function pointer to one instance of the template, which is the type
// productIds takes. The tests call the same pointers directly as predicates.
constexpr auto isTimeProduct = isProductOf<Family::time>;
constexpr auto isColourProduct = isProductOf<Family::colour>;
constexpr auto isDynamicsProduct = isProductOf<Family::dynamics>;
constexpr auto isInstrumentProduct = isProductOf<Family::instrument>;

// Scans the checked range and returns the matching IDs in ascending order, for use as test
// parameters. A scan copes with a family that is not one block: colour holds 21 to 30 and then 49
// to 54.
std::vector<int> productIds (bool (*inFamily) (int))
{
    std::vector<int> ids;
    for (int id = firstCheckedId; id <= lastCheckedId; ++id)
        if (inFamily (id))
            ids.push_back (id);
    return ids;
}

// ---------------------------------------------------------------------------------------------
// Whole catalogue

namespace
{
    /** One test per catalogue ID from -1 to 70: the products and the fallback entries around them. */
    class CatalogueProduct : public kivtest::ProductTest
    {
    };
} // namespace

// Checks the rules that hold for products and fallbacks alike, so a new table entry is covered
// without a test of its own. Most checks are not fatal, which lets one run report several mistakes
// in the same entry.
TEST_P (CatalogueProduct, EveryEntryIsWellFormed)
{
    const int id = GetParam();
    SCOPED_TRACE (idLabel (id));
    const auto spec = kivsuite::makeProductSpec (id);

    EXPECT_NE (spec.name, nullptr);
    EXPECT_NE (spec.description, nullptr);
    EXPECT_GE (spec.paramCount, 0);
    EXPECT_LE (spec.paramCount, kivsuite::maxParameters);
    // The remainder keeps the sign of the ID in C++, so the expected style for -1 is -1 and not 4.
    EXPECT_EQ (spec.style, id % 5);
    // The top byte of the accent is alpha: 0xFFB7BAC0 shifted right by 24 leaves 0xFF.
    EXPECT_EQ (spec.accent >> 24, 0xFFu) << "accent alpha must be opaque";

    std::set<std::string> seen;
    // The second bound matters because the count checks above do not stop the test. With a count
    // that is too large, the loop still stays inside the parameter array.
    for (int i = 0; i < spec.paramCount && i < kivsuite::maxParameters; ++i)
    {
        const auto& p = spec.params[i];
        SCOPED_TRACE ("parameter " + std::to_string (i) + " \"" + text (p.id) + "\"");

        // This check is fatal because the id becomes a std::string in the set further down, which
        // must not happen with null. It ends the test for this catalogue ID only; the other IDs
        // still run.
        ASSERT_NE (p.id, nullptr);
        EXPECT_NE (p.name, nullptr);
        EXPECT_NE (p.unit, nullptr) << "the empty unit is \"\", never null";
        // The comparison is strict, so a parameter whose range has no width fails. The default may
        // lie on either limit, as with a mix of 0 to 1 that defaults to 1.
        EXPECT_LT (p.min, p.max);
        EXPECT_LE (p.min, p.defaultValue);
        EXPECT_LE (p.defaultValue, p.max);
        // The insertion reports false when the text is already in the set, so two parameters of
        // one product with the same id fail at the second one.
        EXPECT_TRUE (seen.insert (p.id).second) << "repeated id";
    }

    // The unused tail of the parameter list stays zero.
    for (int i = spec.paramCount; i >= 0 && i < kivsuite::maxParameters; ++i)
        EXPECT_TRUE (spec.params[i] == ParamSpec {}) << "parameter slot " << i << " is not empty";
}

TEST (CatalogueTables, StyleIsTheTruncatingRemainder)
{
    // C++ division rounds towards zero: -1 / 5 is 0, which leaves a remainder of -1. Code that
    // uses the style as an index has to allow for that value.
    EXPECT_EQ (kivsuite::makeProductSpec (-1).style, -1);
    EXPECT_EQ (kivsuite::makeProductSpec (0).style, 0);
    // Parvel is ID 46, and 46 = 9 * 5 + 1. Pivrel is ID 62, and 62 = 12 * 5 + 2.
    EXPECT_EQ (kivsuite::makeProductSpec (products::parvel).style, 1);
    EXPECT_EQ (kivsuite::makeProductSpec (products::pivrel).style, 2);
    EXPECT_EQ (kivsuite::makeProductSpec (70).style, 0);
}

// Catches an ID inside the product range that falls through to a fallback, and an entry copied
// from a neighbour without a new name. Both would still pass the general checks of form.
TEST (CatalogueTables, EveryProductIdHasItsOwnEntry)
{
    const std::set<std::string> fallbackNames { "Dynamics / EQ", "Unknown", "Time / Space", "Unknown Instrument" };
    std::set<std::string> productNames;

    for (int id = kivsuite::firstProductId; id <= kivsuite::lastProductId; ++id)
    {
        SCOPED_TRACE (idLabel (id));
        const auto spec = kivsuite::makeProductSpec (id);

        EXPECT_EQ (fallbackNames.count (text (spec.name)), 0u) << "got a fallback: " << text (spec.name);
        EXPECT_GT (spec.paramCount, 0);
        // The inner test replaces null by an empty string because strlen must not be given null. A
        // missing description then fails as one of length zero.
        EXPECT_GT (std::strlen (spec.description != nullptr ? spec.description : ""), 0u);
        EXPECT_TRUE (productNames.insert (text (spec.name)).second) << "repeated product name";
    }

    // IDs 2 to 62 inclusive make 62 - 2 + 1 = 61 products. A repeated name leaves the set smaller,
    // and a changed product range shows up here as well, so adding a product means updating this
    // number.
    EXPECT_EQ (productNames.size(), 61u);
}

// Builds each entry twice, once through the general function and once through the builder of the
// family that familyOf names, and expects equal results. This ties the two dispatch decisions
// together, for fallback IDs too.
TEST_P (CatalogueProduct, DispatchFollowsTheFamilyRanges)
{
    const int id = GetParam();
    SCOPED_TRACE (idLabel (id));
    const auto spec = kivsuite::makeProductSpec (id);

    switch (kivsuite::familyOf (id))
    {
        case Family::dynamics:
            // Only the upper end is checked, because -1, 0 and 1 also land in this family and
            // receive its fallback entry.
            EXPECT_LE (id, 20);
            EXPECT_TRUE (spec == kivsuite::makeDynamicsSpec (id));
            break;
        case Family::colour:
            // The family is already known here, so what this adds is the product range: colour,
            // like time below, must not take in an ID outside 2 to 62.
            EXPECT_TRUE (isColourProduct (id));
            EXPECT_TRUE (spec == kivsuite::makeColourSpec (id));
            break;
        case Family::time:
            EXPECT_TRUE (isTimeProduct (id));
            EXPECT_TRUE (spec == kivsuite::makeTimeSpec (id));
            break;
        case Family::instrument:
            // Only the lower end is checked, because IDs from 63 upwards are dispatched to this
            // family and receive its fallback.
            EXPECT_GE (id, 55);
            EXPECT_TRUE (spec == kivsuite::makeInstrumentSpec (id));
            break;
    }
}

TEST_P (CatalogueProduct, RepeatedBuildsCompareEqual)
{
    const int id = GetParam();
    SCOPED_TRACE (idLabel (id));
    const auto a = kivsuite::makeProductSpec (id);
    const auto b = kivsuite::makeProductSpec (id);

    EXPECT_TRUE (a == b);
    EXPECT_FALSE (a != b);
    // These separate checks name the field that differs when the comparison of whole entries
    // fails. They also catch a difference that the equality operator itself might overlook.
    EXPECT_EQ (a.paramCount, b.paramCount);
    EXPECT_EQ (a.accent, b.accent);
    EXPECT_EQ (a.style, b.style);
    EXPECT_EQ (text (a.name), text (b.name));
    EXPECT_EQ (text (a.description), text (b.description));

    // The loop runs over the full array and not just paramCount, so differing contents in unused
    // slots are found too.
    for (int i = 0; i < kivsuite::maxParameters; ++i)
        EXPECT_TRUE (a.params[i] == b.params[i]) << "parameter slot " << i;
}

// Guards against an equality that is too lenient, which would make the dispatch and repeated-build
// tests pass without proving anything. Each copy changes a single field, one of them deep inside
// the parameter list.
TEST (CatalogueTables, EqualityNoticesAChangedField)
{
    const auto original = kivsuite::makeProductSpec (products::istrel);

    auto changedDefault = original;
    // Slot 14 is the last of Istrel's 15 parameters, its mix, with a default of 0.35. A comparison
    // that stopped early in the list would miss this change.
    changedDefault.params[14].defaultValue = 0.36f;
    EXPECT_TRUE (original != changedDefault);

    auto changedUnit = original;
    changedUnit.params[0].unit = "s";
    EXPECT_TRUE (original != changedUnit);

    auto changedAccent = original;
    // Flipping the lowest bit is the smallest possible change: Istrel's 0xFF777D81 becomes
    // 0xFF777D80.
    changedAccent.accent ^= 1u;
    EXPECT_TRUE (original != changedAccent);

    EXPECT_TRUE (kivsuite::makeProductSpec (products::hovrel) != kivsuite::makeProductSpec (products::istrel));
}

// ---------------------------------------------------------------------------------------------
// Family rules

namespace
{
    /** One test per time product. */
    class TimeCatalogueProduct : public kivtest::ProductTest
    {
    };
} // namespace

TEST_P (TimeCatalogueProduct, TimeProductsEndWithMix)
{
    const int id = GetParam();
    SCOPED_TRACE (idLabel (id));
    const auto spec = kivsuite::makeProductSpec (id);
    // An empty list would make the index below -1, so the test has to stop here in that case.
    ASSERT_GE (spec.paramCount, 1);

    // The position is counted from the end, so a parameter added after the mix fails here whatever
    // the length of the list. ID 46, Parvel, starts fully wet while the other time products start
    // at 0.35.
    expectParam (spec.params[spec.paramCount - 1], "mix", "Mix", 0.0f, 1.0f, id == 46 ? 1.0f : 0.35f, "");
}

TEST_P (TimeCatalogueProduct, ListedTimeProductsHaveWidthBeforeMix)
{
    const int id = GetParam();

    // The list works in both directions: these IDs must have the width control next to last, and a
    // time product missing from the list must not have it there. Adding or removing the control
    // means editing this set.
    const std::set<int> withWidth { 31, 32, 33, 34, 36, 37, 38, 40 };

    SCOPED_TRACE (idLabel (id));
    const auto spec = kivsuite::makeProductSpec (id);
    // The slot before the mix exists only if there are at least two parameters.
    ASSERT_GE (spec.paramCount, 2);

    const auto& beforeMix = spec.params[spec.paramCount - 2];
    if (withWidth.count (id) != 0)
        expectParam (beforeMix, "width", "Width", 0.0f, 2.0f, 1.0f, "");
    else
        EXPECT_NE (text (beforeMix.id), "width");
}

TEST_P (TimeCatalogueProduct, TimeAccentsComeFromTheTable)
{
    const int id = GetParam();

    // The position stands for the ID: the first value belongs to ID 31 and the eighteenth to ID
    // 48. Inserting or reordering a value shifts the expectation of the products after it.
    const std::uint32_t expected[] = {
        0xFFBBA06A,
        0xFFB6BBBE,
        0xFFB8AB8A,
        0xFF727C7B,
        0xFF4E695F,
        0xFF73734D,
        0xFFC6BDA3,
        0xFF445C77,
        0xFF777D81,
        0xFF9EB8C9,
        0xFFB7A77F,
        0xFF44494E,
        0xFF75637F,
        0xFFA78D61,
        0xFFB8AA8A,
        0xFFA5AFB4,
        0xFF515B65,
        0xFF6D7977,
    };

    SCOPED_TRACE (idLabel (id));
    // ID 38, Hovrel, reads element 7, which is 0xFF445C77. The subtraction stays inside the table
    // because this suite is instantiated with time products only.
    EXPECT_EQ (kivsuite::makeProductSpec (id).accent, expected[id - 31]);
}

namespace
{
    /** One test per colour product. */
    class ColourCatalogueProduct : public kivtest::ProductTest
    {
    };
} // namespace

TEST_P (ColourCatalogueProduct, ColourProductsEndWithOutputAndMix)
{
    const int id = GetParam();
    SCOPED_TRACE (idLabel (id));
    const auto spec = kivsuite::makeProductSpec (id);
    // Three is the two shared parameters plus at least one of the product's own. The colour
    // fallback has just the two, so it would not pass as a product.
    ASSERT_GE (spec.paramCount, 3);

    expectParam (spec.params[spec.paramCount - 2], "output", "Output", -24.0f, 12.0f, 0.0f, "dB");
    // ID 51, Varnel, blends half and half by default; the other colour products start fully wet.
    expectParam (spec.params[spec.paramCount - 1], "mix", "Mix", 0.0f, 1.0f, id == 51 ? 0.5f : 1.0f, "");
}

TEST_P (ColourCatalogueProduct, ColourDescriptionsAreInCapitals)
{
    const int id = GetParam();
    SCOPED_TRACE (idLabel (id));
    const std::string description = text (kivsuite::makeProductSpec (id).description);

    // Only the letters a to z are rejected, so digits, spaces and punctuation pass. A null
    // description fails as well, since its marker text contains small letters. An empty one passes
    // here and is caught by the test for individual entries.
    for (const char c : description)
        EXPECT_FALSE (c >= 'a' && c <= 'z') << description;
}

namespace
{
    /** One test per instrument product. */
    class InstrumentCatalogueProduct : public kivtest::ProductTest
    {
    };
} // namespace

TEST_P (InstrumentCatalogueProduct, InstrumentProductsStartWithOutputAndEnvelope)
{
    const int id = GetParam();
    SCOPED_TRACE (idLabel (id));
    const auto spec = kivsuite::makeProductSpec (id);
    // The five leading slots are read by fixed index below, so a shorter list must end the test
    // first.
    ASSERT_GE (spec.paramCount, 5);

    expectParam (spec.params[0], "output", "Output", -48.0f, 6.0f, -9.0f, "dB");

    // Unlike expectParam, this leaves the default unchecked, because the instruments share their
    // envelope ranges but not their starting values. EnvelopeDefaultsDifferPerInstrument compares
    // those.
    const auto envelopeParam = [&spec] (int index, const char* pid, const char* name, float min, float max, const char* unit) {
        const auto& p = spec.params[index];
        EXPECT_EQ (text (p.id), pid);
        EXPECT_EQ (text (p.name), name);
        EXPECT_EQ (p.min, min) << "min of " << pid;
        EXPECT_EQ (p.max, max) << "max of " << pid;
        EXPECT_EQ (text (p.unit), unit) << "unit of " << pid;
    };

    envelopeParam (1, "attack", "Attack", 0.001f, 5.0f, "s");
    envelopeParam (2, "decay", "Decay", 0.01f, 12.0f, "s");

    // ID 61, Orsel, is the drum instrument and uses the two slots after decay for body and tail.
    // Its tail has no unit, while release is in seconds.
    if (id == 61)
    {
        envelopeParam (3, "body", "Body", 0.0f, 1.0f, "");
        envelopeParam (4, "tail", "Tail", 0.05f, 2.0f, "");
    }
    else
    {
        envelopeParam (3, "sustain", "Sustain", 0.0f, 1.0f, "");
        envelopeParam (4, "release", "Release", 0.005f, 8.0f, "s");
    }
}

namespace
{
    /** One test per dynamics product. */
    class DynamicsCatalogueProduct : public kivtest::ProductTest
    {
    };
} // namespace

TEST_P (DynamicsCatalogueProduct, DynamicsAccentsKeepTheFamilyDefaultWhereListed)
{
    const int id = GetParam();

    // A listed product must have the family accent and an unlisted one must differ from it. Giving
    // a product its own colour, or taking it away, therefore requires a change to this set.
    const std::set<int> defaultAccent { 3, 6, 10, 12, 15, 17, 18 };

    SCOPED_TRACE (idLabel (id));
    const auto accent = kivsuite::makeProductSpec (id).accent;

    if (defaultAccent.count (id) != 0)
        EXPECT_EQ (accent, dynamicsDefaultAccent);
    else
        EXPECT_NE (accent, dynamicsDefaultAccent);
}

// ---------------------------------------------------------------------------------------------
// Edge cases of the tables

TEST (CatalogueTables, TorvikMixIsInPercent)
{
    const auto spec = kivsuite::makeProductSpec (products::torvik);
    // The count is fatal because the next line reads slot 6, the last of seven. It also proves
    // that the mix is at the end of the list.
    ASSERT_EQ (spec.paramCount, 7);
    expectParam (spec.params[6], "mix", "Mix", 0.0f, 100.0f, 100.0f, "%");
}

TEST (CatalogueTables, PalombHasTwelveBandsAndMaster)
{
    const auto spec = kivsuite::makeProductSpec (products::palomb);
    ASSERT_EQ (spec.paramCount, 13);

    // Bands are numbered from 1 and slots from 0, so gain1 is in slot 0 and gain12 in slot 11.
    // That leaves slot 12 for the master.
    for (int band = 1; band <= 12; ++band)
        EXPECT_EQ (text (spec.params[band - 1].id), "gain" + std::to_string (band));

    expectParam (spec.params[12], "master", "Master", -24.0f, 12.0f, 0.0f, "dB");
}

TEST (CatalogueTables, NalderIsTheLargestEntry)
{
    EXPECT_EQ (kivsuite::makeProductSpec (products::nalder).paramCount, 20);

    // Twenty must be the maximum and not just Nalder's count, so fallback IDs are scanned too.
    // Another entry may reach 20 without failing.
    for (int id = firstCheckedId; id <= lastCheckedId; ++id)
        EXPECT_LE (kivsuite::makeProductSpec (id).paramCount, 20) << idLabel (id);
}

TEST (CatalogueTables, TamselParameterList)
{
    const auto spec = kivsuite::makeProductSpec (products::tamsel);
    EXPECT_EQ (paramIds (spec), (std::vector<std::string> { "lowcut", "highcut", "room", "output", "mix" }));
}

TEST (CatalogueTables, VarnelMixDefaultsToHalf)
{
    const auto spec = kivsuite::makeProductSpec (products::varnel);
    ASSERT_EQ (spec.paramCount, 7);
    expectParam (spec.params[6], "mix", "Mix", 0.0f, 1.0f, 0.5f, "");
}

TEST (CatalogueTables, FallbackIdsHaveNoParameters)
{
    // These IDs touch the product range from outside: 0 and 1 lie below the first product, 2, and
    // 63 follows the last, 62.
    for (const int id : { 0, 1, 63 })
    {
        SCOPED_TRACE (idLabel (id));
        EXPECT_EQ (kivsuite::makeProductSpec (id).paramCount, 0);
    }

    EXPECT_EQ (text (kivsuite::makeProductSpec (0).name), "Dynamics / EQ");
    EXPECT_EQ (text (kivsuite::makeProductSpec (1).name), "Dynamics / EQ");
    EXPECT_EQ (kivsuite::makeProductSpec (1).accent, dynamicsDefaultAccent);
    EXPECT_EQ (text (kivsuite::makeProductSpec (63).name), "Unknown Instrument");
    EXPECT_EQ (kivsuite::makeProductSpec (63).accent, instrumentDefaultAccent);
}

TEST (CatalogueTables, IstrelHasFourTapsThenFeedbackDampingMix)
{
    const auto spec = kivsuite::makeProductSpec (products::istrel);
    // Each tap takes three slots, so tap 3 begins at (3 - 1) * 3 = 6. Four taps fill slots 0 to
    // 11, and the three shared controls bring the total to 15.
    EXPECT_EQ (paramIds (spec),
               (std::vector<std::string> { "time1", "gain1", "pan1", "time2", "gain2", "pan2", "time3", "gain3",
                                           "pan3", "time4", "gain4", "pan4", "feedback", "damping", "mix" }));
}

// ---------------------------------------------------------------------------------------------
// Builders called with a foreign ID give their own fallback

TEST (CatalogueTables, DynamicsBuilderFallback)
{
    for (int id = firstCheckedId; id <= lastCheckedId; ++id)
    {
        // IDs 0 and 1 are not skipped although familyOf counts them as dynamics, because the
        // predicate accepts products only. They must give the same fallback as an ID from another
        // family.
        if (isDynamicsProduct (id))
            continue;

        SCOPED_TRACE (idLabel (id));
        const auto spec = kivsuite::makeDynamicsSpec (id);
        EXPECT_EQ (text (spec.name), "Dynamics / EQ");
        EXPECT_EQ (text (spec.description), "Unsupported catalog ID: bypass");
        EXPECT_EQ (spec.paramCount, 0);
        EXPECT_EQ (spec.accent, dynamicsDefaultAccent);
        // The style still follows the requested ID and is not a constant of the fallback: ID 38
        // gives 3 here too.
        EXPECT_EQ (spec.style, id % 5);
    }
}

TEST (CatalogueTables, ColourBuilderFallback)
{
    for (int id = firstCheckedId; id <= lastCheckedId; ++id)
    {
        if (isColourProduct (id))
            continue;

        SCOPED_TRACE (idLabel (id));
        const auto spec = kivsuite::makeColourSpec (id);
        EXPECT_EQ (text (spec.name), "Unknown");
        EXPECT_EQ (text (spec.description), "UNSUPPORTED");
        // Unlike the dynamics and instrument fallbacks, this one keeps the shared output and mix,
        // so its list ends as that of a colour product does. The exact count also protects the two
        // reads below.
        ASSERT_EQ (spec.paramCount, 2);
        expectParam (spec.params[0], "output", "Output", -24.0f, 12.0f, 0.0f, "dB");
        expectParam (spec.params[1], "mix", "Mix", 0.0f, 1.0f, 1.0f, "");
        EXPECT_EQ (spec.accent, colourFallbackAccent);
        EXPECT_EQ (spec.style, id % 5);
    }
}

TEST (CatalogueTables, TimeBuilderFallback)
{
    for (int id = firstCheckedId; id <= lastCheckedId; ++id)
    {
        if (isTimeProduct (id))
            continue;

        SCOPED_TRACE (idLabel (id));
        const auto spec = kivsuite::makeTimeSpec (id);
        EXPECT_EQ (text (spec.name), "Time / Space");
        EXPECT_EQ (text (spec.description), "Unsupported ID");
        // The single parameter is the mix that also ends the list of a real time product, with the
        // usual default of 0.35.
        ASSERT_EQ (spec.paramCount, 1);
        expectParam (spec.params[0], "mix", "Mix", 0.0f, 1.0f, 0.35f, "");
        EXPECT_EQ (spec.accent, timeFallbackAccent);
        EXPECT_EQ (spec.style, id % 5);
    }
}

TEST (CatalogueTables, InstrumentBuilderFallback)
{
    for (int id = firstCheckedId; id <= lastCheckedId; ++id)
    {
        if (isInstrumentProduct (id))
            continue;

        SCOPED_TRACE (idLabel (id));
        const auto spec = kivsuite::makeInstrumentSpec (id);
        EXPECT_EQ (text (spec.name), "Unknown Instrument");
        EXPECT_EQ (text (spec.description), "Unsupported instrument");
        // The output and envelope are promised for instrument products only, so code that reads
        // those positions must not assume them for a fallback.
        EXPECT_EQ (spec.paramCount, 0);
        EXPECT_EQ (spec.accent, instrumentDefaultAccent);
        EXPECT_EQ (spec.style, id % 5);
    }
}

// ---------------------------------------------------------------------------------------------
// Spot checks of exact values, a few per family

struct EntryCase
{
    int id;
    const char* name;
    const char* description;
    std::uint32_t accent;
    int paramCount;
};

// The values are written out again here on purpose: an expectation derived from the catalogue
// would change along with a mistake in it.
const EntryCase entryCases[] = {
    { products::torvik, "Torvik", "Fast feedback compressor", 0xFF404650, 7 },
    { products::fennic, "Fennic", "Split-band sibilance control", 0xFFE7DDC8, 7 },
    { products::tessar, "Tessar", "Six independent gain bands", 0xFFB7BAC0, 8 },
    { products::kaspen, "Kaspen", "Morphing parallel vowel resonators", 0xFFD9C99D, 8 },
    { products::xandel, "Xandel", "MULTITRACK TAPE COLOUR", 0xFF626C51, 7 },
    { products::epsel, "Epsel", "CASCADED EPSEL", 0xFF3C4140, 5 },
    { products::wemral, "Wemral", "MONOPHONIC PITCH CORRECTION", 0xFF6B7885, 6 },
    { products::hathel, "Hathel", "BASS PREAMP AND DRIVE", 0xFF414748, 6 },
    { products::alvern, "Alvern", "Diffused eight-line chamber", 0xFFBBA06A, 7 },
    { products::hovrel, "Hovrel", "Free-time crossed stereo echo", 0xFF445C77, 7 },
    { products::parvel, "Parvel", "Mid-side width and bass fold", 0xFFA5AFB4, 6 },
    { products::rasmel, "Rasmel", "Hilbert sideband and ring modulation", 0xFF6D7977, 6 },
    { products::imbrel, "Imbrel", "Polyphonic dual oscillator subtractive", 0xFFB48A51, 15 },
    { products::korvel, "Korvel", "Four operator, 2x sampled FM graph", 0xFF718E9D, 16 },
    { products::orsel, "Orsel", "GM kick, snare, clap, hats, toms and metal", 0xFFC87843, 13 },
    { products::pivrel, "Pivrel", "Pitch-drop bass with legato glide", 0xFFDC884A, 11 },
};

TEST (CatalogueTables, EntrySpotChecks)
{
    for (const auto& c : entryCases)
    {
        SCOPED_TRACE (idLabel (c.id));
        const auto spec = kivsuite::makeProductSpec (c.id);
        EXPECT_EQ (text (spec.name), c.name);
        EXPECT_EQ (text (spec.description), c.description);
        EXPECT_EQ (spec.accent, c.accent);
        EXPECT_EQ (spec.paramCount, c.paramCount);
    }
}

struct ParamCase
{
    int id;
    int index;
    // The initialiser is positional: id, name, minimum, maximum, default, unit. Swapping two of
    // the three numbers still compiles, so keep to that order when adding a case.
    ParamSpec expected;
};

const ParamCase paramCases[] = {
    // dynamics
    { products::bramel, 4, { "sc_hpf", "SC HPF", 20.0f, 500.0f, 80.0f, "Hz" } },
    { products::lumiro, 4, { "attack", "Attack", 0.05f, 50.0f, 1.0f, "ms" } },
    { products::fennic, 4, { "width", "Width", 0.4f, 4.0f, 1.0f, "Q" } },
    { products::gorvan, 3, { "resonance", "Resonance", 0.5f, 3.0f, 0.707f, "Q" } },
    { products::tessar, 6, { "frequency", "Frequency Scale", 0.5f, 1.5f, 1.0f, "x" } },
    { products::drovel, 3, { "tracking", "Envelope Tracking", -4.0f, 4.0f, 0.0f, "oct" } },
    // colour
    { products::xandel, 1, { "speed", "Speed", 7.5f, 30.0f, 15.0f, "ips" } },
    { products::aubrel, 1, { "bias", "Asymmetry", -0.6f, 0.6f, 0.12f, "" } },
    { products::grelby, 1, { "rate", "Sample rate", 1000.0f, 48000.0f, 18000.0f, "Hz" } },
    { products::wemral, 1, { "scale", "Chromatic/Major/Minor", 0.0f, 2.0f, 1.0f, "" } },
    { products::varnel, 3, { "interval2", "Voice 2", -12.0f, 12.0f, 7.0f, "st" } },
    // time
    { products::gisbel, 4, { "noise", "Clock noise", 0.0f, 0.01f, 0.0f, "" } },
    { products::hovrel, 0, { "timeL", "Time L", 1.0f, 2000.0f, 300.0f, "ms" } },
    { products::istrel, 2, { "pan1", "Tap 1 pan", -1.0f, 1.0f, -0.8f, "" } },
    { products::lorvic, 2, { "feedback", "Feedback", -0.9f, 0.9f, 0.3f, "" } },
    { products::marnel, 5, { "spread", "Stereo phase", 0.0f, 180.0f, 90.0f, "deg" } },
    { products::quorin, 0, { "detune", "Detune", 0.0f, 30.0f, 9.0f, "cent" } },
    { products::rasmel, 3, { "stereo", "Stereo offset", -100.0f, 100.0f, 0.0f, "Hz" } },
    // instrument
    { products::imbrel, 13, { "lfodepth", "Vibrato Depth", 0.0f, 1.0f, 0.02f, "st" } },
    { products::korvel, 12, { "feedback", "Operator 4 Feedback", 0.0f, 2.0f, 0.2f, "rad" } },
    { products::morvaine, 7, { "inharmonic", "Inharmonicity", 0.0f, 0.04f, 0.008f, "" } },
    { products::nalder, 6, { "draw513", "5 1/3 ft", 0.0f, 8.0f, 5.0f, "" } },
    { products::nalder, 19, { "depth", "Rotary Depth", 0.0f, 1.0f, 0.35f, "" } },
    { products::orsel, 4, { "tail", "Tail", 0.05f, 2.0f, 0.5f, "" } },
    { products::pivrel, 7, { "dropdecay", "Pitch Decay", 0.005f, 0.5f, 0.045f, "s" } },
};

TEST (CatalogueTables, ParameterSpotChecks)
{
    for (const auto& c : paramCases)
    {
        SCOPED_TRACE (idLabel (c.id) + ", parameter " + std::to_string (c.index));
        const auto spec = kivsuite::makeProductSpec (c.id);
        // An index beyond the used slots would compare against an empty parameter and give several
        // misleading failures. Stopping here reports the real cause.
        ASSERT_LT (c.index, spec.paramCount);

        const auto& e = c.expected;
        expectParam (spec.params[c.index], e.id, e.name, e.min, e.max, e.defaultValue, e.unit);
    }
}

TEST (CatalogueTables, EnvelopeDefaultsDifferPerInstrument)
{
    // attack, decay, sustain (body), release (tail) defaults, IDs 55 to 62
    const float expected[8][4] = {
        { 0.008f, 0.35f, 0.7f, 0.3f },   // 55
        { 0.008f, 0.35f, 0.7f, 0.3f },   // 56
        { 0.008f, 0.35f, 0.7f, 0.3f },   // 57
        { 0.008f, 0.35f, 0.7f, 0.3f },   // 58
        { 0.008f, 2.5f, 0.0f, 0.18f },   // 59
        { 0.003f, 0.35f, 1.0f, 0.025f }, // 60
        { 0.001f, 0.6f, 0.7f, 0.5f },    // 61
        { 0.008f, 2.0f, 0.0f, 0.2f },    // 62
    };

    for (int id = products::imbrel; id <= products::pivrel; ++id)
    {
        SCOPED_TRACE (idLabel (id));
        // The row follows from the distance to Imbrel, ID 55: ID 59 reads row 4 and expects a
        // decay of 2.5 and a sustain of 0.
        const auto spec = kivsuite::makeProductSpec (id);
        ASSERT_GE (spec.paramCount, 5);

        // Slot 0 is the output, so column k belongs to slot 1 + k: column 0 is attack and column 3
        // is release, or tail for ID 61.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (spec.params[1 + k].defaultValue, expected[id - products::imbrel][k]) << text (spec.params[1 + k].id);
    }
}

} // namespace

// The end of Range is exclusive, hence the + 1 that includes ID 70. This gives 72 cases per test.
INSTANTIATE_TEST_SUITE_P (EveryId, CatalogueProduct, ::testing::Range (firstCheckedId, lastCheckedId + 1), kivtest::ProductTestName());
// A TEST_P body runs only through an instantiation, so each fixture needs its line here. The four
// family lists hold 18, 16, 8 and 19 IDs, together the 61 products.
INSTANTIATE_TEST_SUITE_P (Time, TimeCatalogueProduct, ::testing::ValuesIn (productIds (isTimeProduct)), kivtest::ProductTestName());
INSTANTIATE_TEST_SUITE_P (Colour, ColourCatalogueProduct, ::testing::ValuesIn (productIds (isColourProduct)), kivtest::ProductTestName());
INSTANTIATE_TEST_SUITE_P (Instruments, InstrumentCatalogueProduct, ::testing::ValuesIn (productIds (isInstrumentProduct)), kivtest::ProductTestName());
INSTANTIATE_TEST_SUITE_P (Dynamics, DynamicsCatalogueProduct, ::testing::ValuesIn (productIds (isDynamicsProduct)), kivtest::ProductTestName());
