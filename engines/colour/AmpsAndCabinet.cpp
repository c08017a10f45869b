// The guitar and bass preamps' tone stack and presence filter (their shaper and DC blocker run in
// the shared saturation branch), and the cabinet: its procedural response, the direct
// convolution, the low and high cut and the early reflections.
#include "ColourEngine.h"

#include "CabinetConvolution.h"

#include <algorithm>
#include <cmath>

namespace kivsuite
{
using namespace colourblocks;

namespace
{
    // The procedural cabinet: a resonance at 2400 Hz and a weaker one at 420 Hz, decaying with a
    // time constant of 1 / 1800 s.
    constexpr double cabinetPeakHz = 2400.0;
    constexpr double cabinetBodyHz = 420.0;
    constexpr double cabinetBodyLevel = 0.35;
    constexpr float cabinetDecayPerSecond = 1800.0f;
    constexpr double cabinetNormalisation = 0.45; // sum of magnitudes after normalising: 1 / 0.45

    constexpr float earlyReflectionLevel = 0.4f;
    constexpr float lateReflectionLevel = 0.2f;

    constexpr float presenceBaseHz = 4500.0f;
    constexpr float presenceSpanHz = 5000.0f;
} // namespace

//==============================================================================
float ColourEngine::preampToneStack (std::size_t ch, float x, const float* values) noexcept
{
    // Three bands split by two one-poles, each scaled by its knob: high (treble / "high"), mid,
    // and low (bass / "low"). The same parameter positions serve both preamps.
    const float low = onePoleStep (splitState[ch], x, fixedSplitGain);
    const float mid = onePoleStep (midState[ch], x, fixedMidGain);
    return (x - mid) * parameterGain (values, 3) + (mid - low) * parameterGain (values, 2) + low * parameterGain (values, 1);
}

float ColourEngine::preampPresence (std::size_t ch, float d, const float* values) noexcept
{
    return onePoleStep (postState[ch], d, postPole.get (presenceSpanHz * values[4] + presenceBaseHz, sampleRate));
}

//==============================================================================
void ColourEngine::buildProceduralCabinet()
{
    irSamples.assign (proceduralImpulseLength, 0.0f);

    const auto rate = static_cast<float> (sampleRate);
    double magnitudeSum = 0.0;
    for (std::size_t i = 0; i < proceduralImpulseLength; ++i)
    {
        const float t = static_cast<float> (i) / rate;
        const double tone = std::sin (twoPi * cabinetPeakHz * t) + cabinetBodyLevel * std::sin (twoPi * cabinetBodyHz * t);
        const float decay = std::exp (-cabinetDecayPerSecond * t);
        irSamples[i] = static_cast<float> (tone * decay);
        magnitudeSum += std::fabs (irSamples[i]);
    }

    if (magnitudeSum > 0.0)
        for (auto& sample : irSamples)
            sample = static_cast<float> (sample / (cabinetNormalisation * magnitudeSum));

    loadConvolutionTaps();
}

void ColourEngine::loadConvolutionTaps() noexcept
{
    for (std::size_t j = 0; j < irSamples.size(); ++j)
        irTaps[j] = irSamples[j];
}

void ColourEngine::clearConvolutionHistory() noexcept
{
    std::fill (irHistory.begin(), irHistory.end(), 0.0f);
    irIndex = 0;
}

//==============================================================================
void ColourEngine::processCabinet (float dryL, float dryR, const float* values, float& wetL, float& wetR) noexcept
{
    // Each frame goes into the ring twice, 2048 frames apart, so the newest 2048 frames always
    // lie contiguously behind the second copy.
    const std::size_t frame = 2 * irIndex;
    const std::size_t mirror = 2 * (irIndex + maximumImpulseLength);
    irHistory[frame] = irHistory[mirror] = dryL;
    irHistory[frame + 1] = irHistory[mirror + 1] = dryR;

    double sumL = 0.0, sumR = 0.0;
    convolveStereo (irHistory.data() + mirror, irTaps.data(), irSamples.size(), sumL, sumR);
    const float conv[2] = { static_cast<float> (sumL), static_cast<float> (sumR) };

    const float lowCutGain = splitPole.get (values[0], sampleRate);
    const float highCutGain = postPole.get (values[1], sampleRate);
    const float room = values[2];
    float wet[2] {};

    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        const float highPassed = conv[ch] - onePoleStep (splitState[ch], conv[ch], lowCutGain);
        const float y = onePoleStep (postState[ch], highPassed, highCutGain);

        auto& line = roomLines[ch];
        line[roomIndex] = y;
        const float early = readInterpolated (line, roomIndex, ch == 0 ? roomDelayLeft : roomDelayRight);
        const float late = readInterpolated (line, roomIndex, roomDelayLate);
        wet[ch] = y + room * (earlyReflectionLevel * early + lateReflectionLevel * late);
    }

    wetL = wet[0];
    wetR = wet[1];
    irIndex = (irIndex + 1) % maximumImpulseLength;
    roomIndex = roomIndex + 1 < roomLines[0].size() ? roomIndex + 1 : 0;
}

} // namespace kivsuite
