// The engines' input ceiling: a sample up to +60 dBFS is programme, one beyond it is silence,
// exactly as a NaN or an infinity is. Both are checked for every effect product at its defaults,
// over the frames that follow as well as the frame itself, so that what a memory kept counts.

#include "engines/colour/ColourEngine.h"
#include "engines/dsp/InputCeiling.h"
#include "engines/dynamics/DynamicsEngine.h"
#include "engines/time/TimeEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace kivsuite;

constexpr int frames = 4096;
constexpr int markedFrame = 100;

/** Output of one product at its defaults for a soft sine with one marked frame set to x on
    both sides (the left inverted), both channels interleaved. */
template <typename Engine>
std::vector<float> render (int id, float x)
{
    const auto spec = makeProductSpec (id);
    float defaults[maxParameters] {};
    for (int i = 0; i < spec.paramCount; ++i)
        defaults[i] = spec.params[i].defaultValue;

    Engine engine (id);
    engine.prepare (48000.0);
    std::vector<float> out;
    for (int f = 0; f < frames; ++f)
    {
        const float sine = 0.1f * std::sin (0.02f * static_cast<float> (f));
        float left = f == markedFrame ? -x : sine;
        float right = f == markedFrame ? x : 0.5f * sine;
        engine.process (left, right, defaults);
        out.push_back (left);
        out.push_back (right);
    }
    return out;
}

std::vector<float> renderAny (int id, float x)
{
    switch (familyOf (id))
    {
        case Family::dynamics: return render<DynamicsEngine> (id, x);
        case Family::colour: return render<ColourEngine> (id, x);
        case Family::time: return render<TimeEngine> (id, x);
        case Family::instrument: break;
    }
    return {};
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

TEST (InputCeiling, SilencesWhatLiesBeyondAndKeepsWhatLiesWithin)
{
    EXPECT_EQ (withinInputCeiling (inputCeiling), inputCeiling);
    EXPECT_EQ (withinInputCeiling (-inputCeiling), -inputCeiling);
    EXPECT_EQ (withinInputCeiling (1.0e-40f), 1.0e-40f) << "denormals are programme; the memories flush them";

    const float largest = std::numeric_limits<float>::max();
    const float beyond[] = { std::nextafter (inputCeiling, largest), -std::nextafter (inputCeiling, largest), 1.0e30f, largest,
                             -largest, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };

    for (int id = firstProductId; id <= lastProductId; ++id)
    {
        if (isInstrument (id))
            continue;
        SCOPED_TRACE ("ID " + std::to_string (id));
        const auto silence = renderAny (id, 0.0f);

        for (const float x : beyond)
            EXPECT_TRUE (sameBits (renderAny (id, x), silence)) << "a marked sample of " << x << " is not taken as silence";

        // At the ceiling itself the sample is programme: it is heard.
        EXPECT_FALSE (sameBits (renderAny (id, inputCeiling), silence)) << "a marked sample at the ceiling is lost";
    }
}
