// The cabinet: its procedural response, the direct convolution, the low and high cut and the
// early reflections. (The guitar and bass preamps run in the shared saturation branch.)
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
    for (std::size_t j = 0; j < irSamples.size(); ++j)
        irTaps[2 * j] = irTaps[2 * j + 1] = irSamples[j];
}

void ColourEngine::clearConvolutionHistory() noexcept
{
    std::fill (irHistory.begin(), irHistory.end(), 0.0);
    irIndex = 0;
}

//==============================================================================
ColourEngine::Stereo ColourEngine::processCabinet (Stereo dry, const float* values) noexcept
{
    // Each frame goes into the ring twice, 2048 frames apart, so the newest 2048 frames always
    // lie contiguously behind the second copy.
    const std::size_t frame = 2 * irIndex;
    const std::size_t mirror = 2 * (irIndex + maximumImpulseLength);
    irHistory[frame] = irHistory[mirror] = dry[0];
    irHistory[frame + 1] = irHistory[mirror + 1] = dry[1];

    double sumL = 0.0, sumR = 0.0;
    convolveStereo (irHistory.data() + mirror, irTaps.data(), irSamples.size(), sumL, sumR);
    const Stereo conv = stereo (static_cast<float> (sumL), static_cast<float> (sumR));

    const Stereo highPassed = conv - onePoleStep (splitState, conv, splitPole.get (values[0], sampleRate));
    const Stereo y = onePoleStep (postState, highPassed, postPole.get (values[1], sampleRate));

    float reflections[2] {};
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        auto& line = roomLines[ch];
        line[roomIndex] = y[ch];
        const float early = readInterpolated (line, roomIndex, ch == 0 ? roomDelayLeft : roomDelayRight);
        const float late = readInterpolated (line, roomIndex, roomDelayLate);
        reflections[ch] = earlyReflectionLevel * early + lateReflectionLevel * late;
    }

    irIndex = (irIndex + 1) % maximumImpulseLength;
    roomIndex = roomIndex + 1 < roomLines[0].size() ? roomIndex + 1 : 0;
    return y + values[2] * stereo (reflections[0], reflections[1]);
}

} // namespace kivsuite
