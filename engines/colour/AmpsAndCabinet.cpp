// The cabinet: its procedural response, the convolution, the low and high cut and the early
// reflections. (The guitar and bass preamps run in the shared saturation branch.)
#include "ColourEngine.h"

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
} // namespace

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
    if (convolution != nullptr)
        convolution->setResponse (irSamples.data(), irSamples.size());
}

void ColourEngine::clearConvolutionHistory() noexcept
{
    if (convolution != nullptr)
        convolution->clear();
}

//==============================================================================
ColourEngine::Stereo ColourEngine::processCabinet (Stereo dry, const float* values) noexcept
{
    const Stereo conv = convolution->process (dry);

    const Stereo highPassed = conv - onePoleStep (splitState, conv, splitPole.get (values[0], sampleRate));
    const Stereo y = onePoleStep (postState, highPassed, postPole.get (values[1], sampleRate));

    // The reflections' delays are fixed for the rate, so their reads are too; both channels'
    // frames sit side by side in the line and are read together.
    const std::size_t length = roomLines.size() / 4;
    float* line = roomLines.data();
    const dsp::Float2 frame (y.v); // lanes 0 and 1
    frame.store (line + 2 * roomIndex);
    frame.store (line + 2 * (roomIndex + length));

    const Stereo early = FixedRingRead::fromStereoDoubled (line, roomIndex, length, roomReads[0], roomReads[1]);
    const Stereo late = FixedRingRead::fromStereoDoubled (line, roomIndex, length, roomReads[2], roomReads[2]);
    const Stereo reflections = earlyReflectionLevel * early + lateReflectionLevel * late;

    roomIndex = roomIndex + 1 < length ? roomIndex + 1 : 0;
    return y + values[2] * dsp::joinLowerHalves (reflections, Stereo {});
}

} // namespace kivsuite
