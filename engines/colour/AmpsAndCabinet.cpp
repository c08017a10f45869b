// The cabinet: its procedural response, the convolution, the low and high cut and the early
// reflections. (The guitar and bass preamps run in the shared saturation branch.)
#include "ColourEngine.h"

#include "ColourSpan.h"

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
void ColourEngine::cabinetSpan (float* left, float* right, int frames, const float* values) noexcept
{
    // The values hold for the span: both poles, the room level and the output stage are read
    // once, the memories and the line index live in locals.
    const float lowCutGain = splitPole.get (values[0], sampleRate);
    const float highCutGain = postPole.get (values[1], sampleRate);
    const float room = values[2];
    const auto output = outputStageOf (values);
    Stereo lowCut = splitState, highCut = postState;

    // The reflections' delays are fixed for the rate, so their reads are too; both channels'
    // frames sit side by side in the line and are read together.
    const std::size_t length = roomLines.size() / 4;
    float* line = roomLines.data();
    std::size_t index = roomIndex;

    // Everything after the convolution, frame by frame: the low and high cut, the reflections
    // and the output stage. Forced inline, for the loop and for the lone frame alike.
    const auto finish = [&](float& outLeft, float& outRight, Stereo dry, Stereo conv, const auto& reads) __attribute__ ((always_inline))
    {
        const Stereo highPassed = conv - onePoleStep (lowCut, conv, lowCutGain);
        const Stereo y = onePoleStep (highCut, highPassed, highCutGain);

        const dsp::Float2 frame (y.v); // lanes 0 and 1
        frame.store (line + 2 * index);
        frame.store (line + 2 * (index + length));
        const Stereo early = FixedRingRead::fromStereoDoubled (line, index, length, reads[0], reads[1]);
        const Stereo late = FixedRingRead::fromStereoDoubled (line, index, length, reads[2], reads[2]);
        const Stereo reflections = earlyReflectionLevel * early + lateReflectionLevel * late;
        index = index + 1 < length ? index + 1 : 0;

        const Stereo wet = y + room * dsp::joinLowerHalves (reflections, Stereo {});
        storeFrame (outLeft, outRight, dry, wet, output.gain, output.mix);
    };

    if (frames == 1)
    {
        // Gliding parameters come one frame at a time.
        const Stereo dry = sanitisedFrame (left[0], right[0]);
        finish (left[0], right[0], dry, convolution->process (dry), roomReads);
    }
    else
    {
        // The convolution runs over a piece of the span at a time, between the sanitised input
        // and the rest.
        constexpr int piece = 64;
        const auto reads = roomReads; // a copy, which the line's stores cannot touch
        float dry[2 * piece], convolved[2 * piece];
        for (int start = 0; start < frames; start += piece)
        {
            const int count = std::min (piece, frames - start);
            for (int i = 0; i < count; ++i)
                dsp::Float2 (sanitisedFrame (left[start + i], right[start + i]).v).store (dry + 2 * i);
            convolution->processSpan (dry, convolved, count);
            for (int i = 0; i < count; ++i)
                finish (left[start + i], right[start + i], Stereo (dsp::Float2::load (dry + 2 * i).v), Stereo (dsp::Float2::load (convolved + 2 * i).v), reads);
        }
    }

    splitState = lowCut;
    postState = highCut;
    roomIndex = index;
}

} // namespace kivsuite
