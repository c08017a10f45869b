#include "ParameterLayout.h"

#include "catalogue/ParameterHints.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace kivplugin
{
namespace
{
    constexpr int parameterVersionHint = 1;

    /** The shortest decimal number that reads back as this float (0.005 for 0.005f), as a double. */
    double decimalValueOf (float value)
    {
        char text[32] {};
        const auto written = std::to_chars (std::begin (text), std::end (text), value);
        double decimal = static_cast<double> (value);
        if (written.ec == std::errc())
            std::from_chars (std::begin (text), written.ptr, decimal);
        return decimal;
    }

    /** How many decimal zeros an integral value ends with (0 for 0 or for non-integral values
        that round to an odd number); the roundness of a step count. */
    int trailingDecimalZeros (double value)
    {
        constexpr int mostCounted = 15;
        auto n = std::llround (std::abs (value));
        int zeros = 0;
        while (n != 0 && n % 10 == 0 && zeros < mostCounted)
        {
            n /= 10;
            ++zeros;
        }
        return zeros;
    }
} // namespace

juce::NormalisableRange<float> makeParameterRange (const kivsuite::ParamSpec& spec)
{
    // The mapping is the usual one, min + (max - min) * p^(1 / skew) snapped to steps of the
    // interval from min, but computed in double and inverted exactly: the normalised position
    // of a legal value maps back to that same value. In float arithmetic 6500 Hz went to 0..1
    // and came back as 6500.001 Hz, so a parameter at its default showed another number.
    const auto skew = kivsuite::hasSkewedRange (spec) ? frequencyTimeSkew : 1.0f;
    const auto exponent = static_cast<double> (skew);

    // The grid starts at min as the catalogue writes it (0.005, not the float nearest to it),
    // so that its steps land on the numbers a person types.
    const auto origin = decimalValueOf (spec.min);
    constexpr double stepsPerUnit = 1000.0; // 1 / parameterInterval, exact in double

    const auto toProportion = [exponent] (double start, double end, double value) {
        const auto p = juce::jlimit (0.0, 1.0, (value - start) / (end - start));
        return exponent == 1.0 ? p : std::pow (p, exponent);
    };

    const auto stepOf = [origin] (double value) { return std::floor ((value - origin) * stepsPerUnit + 0.5); };
    const auto valueOfStep = [origin] (double step) { return origin + step / stepsPerUnit; };

    auto to0to1 = [toProportion] (float start, float end, float value) {
        return static_cast<float> (toProportion (start, end, value));
    };

    auto from0to1 = [toProportion, stepOf, valueOfStep, exponent] (float start, float end, float proportion) {
        const auto p = juce::jlimit (0.0, 1.0, static_cast<double> (proportion));
        const auto mapped = static_cast<double> (start)
                            + (static_cast<double> (end) - static_cast<double> (start))
                                  * (exponent == 1.0 || p <= 0.0 ? p : std::exp (std::log (p) / exponent));

        // A float position cannot tell neighbouring steps of a wide skewed range apart. Of the
        // legal values near the mapped one whose own position is exactly this one, return the
        // roundest (6500 rather than 6499.999): the value a person set or the catalogue wrote.
        auto best = static_cast<float> (mapped);
        int bestRoundness = -1;
        constexpr int searchedSteps = 4;
        const auto nearestStep = stepOf (mapped);
        for (int offset = -searchedSteps; offset <= searchedSteps; ++offset)
        {
            const auto candidate = static_cast<float> (juce::jlimit (static_cast<double> (start), static_cast<double> (end),
                                                                     valueOfStep (nearestStep + offset)));
            if (static_cast<float> (toProportion (start, end, candidate)) != proportion)
                continue;

            const auto roundness = trailingDecimalZeros (static_cast<double> (candidate) * stepsPerUnit);
            if (roundness > bestRoundness
                || (roundness == bestRoundness && std::abs (candidate - mapped) < std::abs (best - mapped)))
            {
                best = candidate;
                bestRoundness = roundness;
            }
        }
        return best;
    };

    auto snapToLegal = [stepOf, valueOfStep] (float start, float end, float value) {
        return static_cast<float> (juce::jlimit (static_cast<double> (start), static_cast<double> (end),
                                                 valueOfStep (stepOf (value))));
    };

    juce::NormalisableRange<float> range (spec.min, spec.max, std::move (from0to1), std::move (to0to1), std::move (snapToLegal));

    // Descriptive only (the functions above do the mapping), for code that reads the range.
    range.interval = parameterInterval;
    range.skew = skew;
    return range;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (int productId)
{
    const auto spec = kivsuite::makeProductSpec (productId);
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int i = 0; i < spec.paramCount; ++i)
    {
        const auto& param = spec.params[i];
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { param.id, parameterVersionHint },
                                                                 param.name,
                                                                 makeParameterRange (param),
                                                                 param.defaultValue));
    }

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { bypassParameterId, parameterVersionHint },
                                                            "Bypass",
                                                            false));
    return layout;
}

void resetToDefaults (juce::AudioProcessorValueTreeState& parameters, const kivsuite::ProductSpec& spec)
{
    for (int i = 0; i < spec.paramCount; ++i)
    {
        if (auto* parameter = parameters.getParameter (spec.params[i].id))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
            parameter->endChangeGesture();
        }
    }
}

} // namespace kivplugin
