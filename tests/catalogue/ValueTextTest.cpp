// Typed values: what a text means for a parameter, the decimals a value box shows, and the
// hints hosts get about stepped and skewed parameters.

#include "catalogue/ParameterHints.h"
#include "catalogue/ProductKinds.h"
#include "catalogue/ValueText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace
{
using kivsuite::ParamSpec;

const ParamSpec& paramOf (int productId, const char* id)
{
    static kivsuite::ProductSpec specs[kivsuite::lastProductId + 1];
    auto& spec = specs[productId];
    if (spec.paramCount == 0)
        spec = kivsuite::makeProductSpec (productId);

    for (int i = 0; i < spec.paramCount; ++i)
        if (std::strcmp (spec.params[i].id, id) == 0)
            return spec.params[i];

    ADD_FAILURE() << "product " << productId << " has no parameter " << id;
    return spec.params[0];
}

TEST (ValueTextTest, TextsMeanTheValuesAPersonTypes)
{
    struct Case
    {
        int product;
        const char* param;
        const char* text;
        std::optional<float> value;
    };
    const Case cases[] = {
        // Not numbers: nothing, so that the control keeps its value.
        { 46, "frequency", "abc", std::nullopt },
        { 46, "frequency", "", std::nullopt },
        { 46, "frequency", "   ", std::nullopt },
        { 46, "frequency", "Hz", std::nullopt },
        { 46, "frequency", "nan", std::nullopt },
        { 46, "frequency", "inf Hz", std::nullopt },
        { 46, "frequency", "1e999", std::nullopt },
        // Frequencies (Bass cutoff, 40 to 500 Hz; Parvel).
        { 46, "frequency", "150", 150.0f },
        { 46, "frequency", "150 Hz", 150.0f },
        { 46, "frequency", "150hz", 150.0f },
        { 46, "frequency", "+250", 250.0f },
        { 46, "frequency", "2 kHz", 2000.0f },
        { 46, "frequency", "2k", 2000.0f },
        { 46, "frequency", "0.25k", 250.0f },
        { 46, "frequency", "2 ms", std::nullopt },
        { 46, "frequency", "2 dB", std::nullopt },
        { 46, "frequency", "150 Hz!", std::nullopt },
        // Levels.
        { 46, "output", "-6 dB", -6.0f },
        { 46, "output", "-6db", -6.0f },
        { 46, "output", "-6", -6.0f },
        { 46, "output", "-6 k", std::nullopt },
        // Times in ms and in s (attack of Bramel, decay of Alvern).
        { 3, "attack", "250 ms", 250.0f },
        { 3, "attack", "1.5 s", 1500.0f },
        { 31, "decay", "1.5 s", 1.5f },
        { 31, "decay", "250 ms", 0.25f },
        { 31, "decay", "1.5", 1.5f },
        // Shares: a Mix in 0 to 100 % (Torvik) and a Mix in 0 to 1 (Parvel) alike.
        { 2, "mix", "50 %", 50.0f },
        { 2, "mix", "50%", 50.0f },
        { 2, "mix", "50", 50.0f },
        { 46, "mix", "50 %", 0.5f },
        { 46, "mix", "50%", 0.5f },
        { 46, "mix", "0.5", 0.5f },
        { 46, "width", "50 %", std::nullopt }, // 0 to 2 is no share
        // Out of range stays out of range: the control limits it.
        { 46, "frequency", "20 kHz", 20000.0f },
    };

    for (const auto& c : cases)
    {
        const auto parsed = kivsuite::parseValueText (c.text, paramOf (c.product, c.param));
        SCOPED_TRACE (std::string ("\"") + c.text + "\" on " + c.param + " of " + std::to_string (c.product));
        ASSERT_EQ (parsed.has_value(), c.value.has_value());
        if (c.value)
        {
            EXPECT_FLOAT_EQ (*parsed, *c.value);
        }
    }
}

TEST (ValueTextTest, BoxesShowTheDecimalsTheirRangesNeed)
{
    struct Case
    {
        int product;
        const char* param;
        float value;
        const char* shown;
    };
    const Case cases[] = {
        { 13, "frequency", 6500.0f, "6500" }, // a wide frequency range: whole Hz
        { 17, "q", 1.0f, "1.00" },            // Q 0.4 to 5
        { 46, "output", -6.0f, "-6.0" },      // dB -18 to 12
        { 46, "mix", 0.35f, "0.35" },         // 0 to 1
        { 2, "mix", 50.0f, "50" },            // 0 to 100 %
        { 3, "attack", 0.1f, "0.1" },         // 0.1 to 100 ms: the skewed low end keeps a decimal
        { 2, "attack", 0.02f, "0.02" },       // 0.02 to 5 ms
        { 51, "key", 5.0f, "5" },             // stepped
        { 43, "stages", 12.0f, "12" },
        { 46, "output", -0.01f, "0.0" }, // no "-0.0"
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.param) + " of " + std::to_string (c.product));
        const auto& param = paramOf (c.product, c.param);
        EXPECT_EQ (kivsuite::formatValue (c.value, kivsuite::valueDecimals (c.product, param)), c.shown);
    }
}

TEST (ValueTextTest, SteppedParametersAreNamedFromTheCatalogue)
{
    const auto scale = kivsuite::parameterStepsOf (51, paramOf (51, "scale"));
    EXPECT_TRUE (scale.enumeration && scale.integer);
    ASSERT_EQ (scale.points.size(), 3u);
    EXPECT_EQ (scale.points[0].label, "Chromatic");
    EXPECT_EQ (scale.points[2].label, "Minor");
    EXPECT_EQ (scale.points[2].value, 2.0f);

    const auto key = kivsuite::parameterStepsOf (50, paramOf (50, "key"));
    ASSERT_EQ (key.points.size(), 12u);
    EXPECT_EQ (key.points[1].label, "C#");
    EXPECT_EQ (key.points[11].value, 11.0f);

    const auto algorithm = kivsuite::parameterStepsOf (57, paramOf (57, "algorithm"));
    EXPECT_FALSE (algorithm.enumeration); // a morph: every value in between is a sound too
    ASSERT_EQ (algorithm.points.size(), 2u);
    EXPECT_EQ (algorithm.points[1].label, "Parallel Pairs");
    EXPECT_EQ (algorithm.points[1].value, 1.0f);

    EXPECT_TRUE (kivsuite::parameterStepsOf (42, paramOf (42, "throughzero")).toggle);
    EXPECT_TRUE (kivsuite::parameterStepsOf (60, paramOf (60, "draw513")).integer);
    EXPECT_TRUE (kivsuite::parameterStepsOf (46, paramOf (46, "width")).points.empty());

    // Every scale point lies in its parameter's range, for every product.
    for (int id = kivsuite::firstProductId; id <= kivsuite::lastProductId; ++id)
    {
        const auto spec = kivsuite::makeProductSpec (id);
        for (int i = 0; i < spec.paramCount; ++i)
            for (const auto& point : kivsuite::parameterStepsOf (id, spec.params[i]).points)
            {
                EXPECT_GE (point.value, spec.params[i].min) << id << " " << spec.params[i].id;
                EXPECT_LE (point.value, spec.params[i].max) << id << " " << spec.params[i].id;
                EXPECT_FALSE (point.label.empty()) << id << " " << spec.params[i].id;
            }
    }
}

TEST (ValueTextTest, OnlyPositiveSkewedRangesAreLogarithmic)
{
    EXPECT_TRUE (kivsuite::isLogarithmic (paramOf (46, "frequency")));
    EXPECT_TRUE (kivsuite::isLogarithmic (paramOf (3, "attack")));
    EXPECT_FALSE (kivsuite::isLogarithmic (paramOf (31, "decay"))); // seconds are not skewed
    EXPECT_FALSE (kivsuite::isLogarithmic (paramOf (46, "output")));
}

TEST (ValueTextTest, EveryProductHasAKindOfItsFamily)
{
    using kivsuite::ProductKind;
    EXPECT_EQ (kivsuite::productKindOf (2), ProductKind::compressor);
    EXPECT_EQ (kivsuite::productKindOf (9), ProductKind::limiter);
    EXPECT_EQ (kivsuite::productKindOf (16), ProductKind::multibandEq);
    EXPECT_EQ (kivsuite::productKindOf (31), ProductKind::reverb);
    EXPECT_EQ (kivsuite::productKindOf (46), ProductKind::stereoImage);
    EXPECT_EQ (kivsuite::productKindOf (53), ProductKind::cabinetSimulator);
    for (int id = 55; id <= kivsuite::lastProductId; ++id)
        EXPECT_EQ (kivsuite::productKindOf (id), ProductKind::instrument) << id;
}

} // namespace
