// The reverbs: six networks between one shared entry and exit stage.
//
//  31 Alvern, chamber: eight lines mixed by a Householder matrix behind two input all-passes;
//     dense and even. "size" scales the lines, "decay" sets the 60 dB fall, "diffusion" the
//     input all-passes, "damping" the corner of each line's low-pass.
//  32 Brisel, plate: two tanks feeding each other through in-loop all-passes, their reads swayed
//     by the slow modulation ("modulation"); bright and smooth.
//  33 Corwyl, spring: three waveguides, each with four dispersion all-passes ("dispersion") that
//     give the chirp, a tanh stage in the loop ("drive") and a length set by "tension"; "tone"
//     is the loop low-pass.
//  34 Delvane, room: six early image taps per side read from the predelay lines, and a short
//     four-line tank; "earlylate" crossfades between them.
//  35 Elmora, hall: eight combs with modulated reads, then two output all-passes per side.
//  40 Jovane, shimmer: the chamber whose loop also takes a pitch-shifted copy ("shift"
//     semitones) of its own mean, in proportion to "feedback".
//
// Every network starts with the shared entry stage (predelay read before the write, the damping
// coefficient and the 0.19 Hz modulation phase) and ends with the exit stage (mid/side width).

#include "TimeEngine.h"

#include "../dsp/Householder.h"
#include "../dsp/MidSide.h"
#include "TimeBlocks.h"
#include "TimeProducts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace kivsuite
{
namespace
{
    using namespace timeblocks;
    using namespace timeproducts;

    constexpr double entryModulationHz = 0.19;
    constexpr float minimumPredelayMs = 0.001f;
    constexpr float defaultDiffusion = 0.65f; // products without a diffusion control

    constexpr int chamberLineCount = 8;
    constexpr int roomLineCount = 4;
    constexpr int springLineCount = 3;

    // Line delays in ms at size 1: base + step x k.
    constexpr double chamberBaseMs = 23.0, chamberStepMs = 9.71;
    constexpr double roomBaseMs = 11.0, roomStepMs = 6.83;
    constexpr double springBaseMs = 31.0, springStepMs = 13.0;
    constexpr double hallBaseMs = 41.0, hallStepMs = 7.91;
    // The plate's loops: each tank's line plus the length its in-loop all-pass adds.
    constexpr double plateLoopMs = 79.0 + 29.0, plateLoopStepMs = 14.0; // 108 ms and 122 ms

    constexpr float lineInputGain = 0.3f;  // chamber, room and shimmer: input into each line
    constexpr float lineOutputGain = 0.4f; // chamber, room and shimmer: each line into the output

    double ms (double milliseconds, double rate) noexcept
    {
        return millisecondsToSamples (milliseconds, rate);
    }

    /** Sine and cosine of each hall comb's fixed modulation offset, 0.137 cycles apart. */
    constexpr int hallCombCount = 8;
    constexpr double hallPhaseStep = 0.137;

    /** The offsets' sines and cosines in two arrays, so that the eight sways run as vectors. */
    struct HallOffsets
    {
        std::array<double, hallCombCount> sin {};
        std::array<double, hallCombCount> cos {};
    };

    HallOffsets makeHallOffsets()
    {
        HallOffsets offsets;
        for (int k = 0; k < hallCombCount; ++k)
        {
            const auto q = quadratureOf (hallPhaseStep * k);
            offsets.sin[static_cast<std::size_t> (k)] = q.sin;
            offsets.cos[static_cast<std::size_t> (k)] = q.cos;
        }
        return offsets;
    }

    const HallOffsets hallOffsets = makeHallOffsets();
} // namespace

/** The parameters every reverb maps onto common roles; a role the product lacks takes its
    default (size 1, predelay 0, diffusion 0.65, modulation 0). */
struct TimeEngine::ReverbRoles
{
    float size = 1.0f;
    float decay = 0.0f;
    float predelay = 0.0f;
    float damping = 0.0f;
    float diffusion = defaultDiffusion;
    float modulation = 0.0f;
    float width = 1.0f;
    float damp = 0.0f; // 1 - k of the damping corner, rounded to float
};

void TimeEngine::enterReverb (ReverbRoles& roles, float dryL, float dryR, float& pdL, float& pdR) noexcept
{
    // Predelay: read before this frame's write, so any set predelay is at least one sample.
    pdL = dryL;
    pdR = dryR;
    if (! (roles.predelay < minimumPredelayMs))
    {
        const auto tap = predelayTap.get (roles.predelay, [this] (float predelayMs) { return longLines[leftLine].tapFor (ms (predelayMs, sampleRate)); });
        pdL = longLines[leftLine].read (tap);
        pdR = longLines[rightLine].read (tap);
    }
    // The spring and the shimmer have no predelay and never read these lines.
    if (productId != spring && productId != shimmer)
    {
        longLines[leftLine].write (dryL);
        longLines[rightLine].write (dryR);
    }

    roles.damp = dampingCoefficient.get (roles.damping, [this] (float hz) { return onePoleGain (hz, sampleRate); });

    lfoPhase = advancePhase (lfoPhase, entryModulationHz, sampleRate);
}

namespace
{
    /** The exit stage: width 0 is mono, 2 doubles the side signal. */
    void exitReverb (float width, float outL, float outR, float& wetL, float& wetR) noexcept
    {
        const float mid = (outL + outR) * 0.5f;
        const float side = width * (outL - outR) * 0.5f;
        dsp::leftRightOf (mid, side, wetL, wetR);
    }

    /** The lines' loop end for chamber, room and shimmer: writes each line's next input, then
        sums the even lines' filtered outputs x to the left and the odd ones to the right. */
    template <int lineCount, std::size_t lineSlots>
    void feedLines (std::array<dsp::DelayLine, lineSlots>& lines, const float* written, const float* x, float& outL, float& outR) noexcept
    {
        for (std::size_t k = 0; k < lineCount; ++k)
            lines[k].write (written[k]);
        outL = 0.0f;
        outR = 0.0f;
        for (int k = 0; k < lineCount; k += 2)
        {
            outL += lineOutputGain * x[k];
            outR += lineOutputGain * x[k + 1];
        }
    }
} // namespace

void TimeEngine::updateLoopTable (float key, double scale, float decay, double baseMs, double stepMs, int lineCount) noexcept
{
    if (loops.valid && key == loops.sizeKey && decay == loops.decayKey)
        return;

    rebuildLoopTable (key, scale, decay, baseMs, stepMs, lineCount);
}

void TimeEngine::rebuildLoopTable (float key, double scale, float decay, double baseMs, double stepMs, int lineCount) noexcept
{
    loops.valid = true;
    loops.sizeKey = key;
    loops.decayKey = decay;
    for (int k = 0; k < lineCount; ++k)
    {
        const auto index = static_cast<std::size_t> (k);
        loops.delays[index] = ms ((baseMs + stepMs * k) * scale, sampleRate);
        loops.taps[index] = tankLines[index].tapFor (loops.delays[index]);
        loops.gains[index] = loopGain (loops.delays[index], decay, sampleRate);
    }
}

float TimeEngine::readDampedLines (int lineCount, float damp) noexcept
{
    // The reads are scattered; the damping runs over all eight memories at once (the unused
    // ones stay zero), which the compiler turns into vector instructions.
    std::array<float, 8> read {};
    for (int k = 0; k < lineCount; ++k)
        read[static_cast<std::size_t> (k)] = tankLines[static_cast<std::size_t> (k)].read (loops.taps[static_cast<std::size_t> (k)]);

    for (std::size_t k = 0; k < 8; ++k)
        reverb.damp[k] = dsp::flushed (onePoleFollow (reverb.damp[k], read[k], damp), denormalFlushLevel);

    float sum = 0.0f;
    for (int k = 0; k < lineCount; ++k)
        sum += reverb.damp[static_cast<std::size_t> (k)];
    return sum;
}

namespace
{
    /** The fixed input all-passes' taps of the chamber, room and shimmer, made when the fixed
        taps are not ready: one all-pass per side, at 3.7 ms on the left and 6.1 ms on the right. */
    KIV_DSP_INLINE void readyDiffusionTaps (std::array<dsp::DelayLine::Tap, 16>& taps, bool& ready, const std::array<dsp::DelayLine, 12>& lines, double rate) noexcept
    {
        if (ready)
            return;
        taps[0] = lines[0].tapFor (ms (3.7, rate));
        taps[1] = lines[1].tapFor (ms (6.1, rate));
        ready = true;
    }
} // namespace

void TimeEngine::diffuseInput (float diffusion, float pdL, float pdR, float& inL, float& inR) noexcept
{
    readyDiffusionTaps (fixedTaps, fixedTapsReady, shortLines, sampleRate);

    inL = allPass (shortLines[0], fixedTaps[0], diffusion, pdL);
    inR = allPass (shortLines[1], fixedTaps[1], diffusion, pdR);
}

//==============================================================================
void TimeEngine::processChamber (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    ReverbRoles r;
    r.size = p[0];
    r.decay = p[1];
    r.predelay = p[2];
    r.damping = p[3];
    r.diffusion = p[4];
    r.width = p[5];
    float pdL = 0.0f, pdR = 0.0f;
    enterReverb (r, dryL, dryR, pdL, pdR);

    float inL = 0.0f, inR = 0.0f;
    diffuseInput (r.diffusion, pdL, pdR, inL, inR);

    updateLoopTable (r.size, r.size, r.decay, chamberBaseMs, chamberStepMs, chamberLineCount);

    const float sum = readDampedLines (chamberLineCount, r.damp);
    const float* x = reverb.damp.data(); // the filtered line outputs

    float mixed[chamberLineCount];
    dsp::householderMix<chamberLineCount> (x, sum, mixed);
    float written[chamberLineCount];
    for (int k = 0; k < chamberLineCount; ++k)
        written[k] = loops.gains[static_cast<std::size_t> (k)] * mixed[k] + lineInputGain * (k % 2 == 0 ? inL : inR);

    float outL = 0.0f, outR = 0.0f;
    feedLines<chamberLineCount> (tankLines, written, x, outL, outR);
    exitReverb (r.width, outL, outR, wetL, wetR);
}

//==============================================================================
void TimeEngine::processPlate (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    ReverbRoles r;
    r.decay = p[0];
    r.diffusion = p[1];
    r.predelay = p[2];
    r.damping = p[3];
    r.modulation = p[4];
    r.width = p[5];
    float pdL = 0.0f, pdR = 0.0f;
    enterReverb (r, dryL, dryR, pdL, pdR);

    // Taps: four input all-passes (4.7 and 9.3 ms left, 6.0 and 11.4 ms right), the tanks'
    // all-passes (23 and 29 ms) and the cross taps (39 ms of tank 1, 46 ms of tank 0).
    enum
    {
        inL1,
        inL2,
        inR1,
        inR2,
        loop0,
        loop1,
        cross1,
        cross0
    };
    if (! fixedTapsReady)
    {
        fixedTaps[inL1] = shortLines[0].tapFor (ms (4.7, sampleRate));
        fixedTaps[inL2] = shortLines[1].tapFor (ms (9.3, sampleRate));
        fixedTaps[inR1] = shortLines[2].tapFor (ms (6.0, sampleRate));
        fixedTaps[inR2] = shortLines[3].tapFor (ms (11.4, sampleRate));
        fixedTaps[loop0] = shortLines[4].tapFor (ms (23.0, sampleRate));
        fixedTaps[loop1] = shortLines[5].tapFor (ms (29.0, sampleRate));
        fixedTaps[cross1] = tankLines[1].tapFor (ms (39.0, sampleRate));
        fixedTaps[cross0] = tankLines[0].tapFor (ms (46.0, sampleRate));
        fixedTapsReady = true;
    }

    const float a = r.diffusion;
    const float inL = allPass (shortLines[1], fixedTaps[inL2], a, allPass (shortLines[0], fixedTaps[inL1], a, pdL));
    const float inR = allPass (shortLines[3], fixedTaps[inR2], a, allPass (shortLines[2], fixedTaps[inR1], a, pdR));

    updateLoopTable (1.0f, 1.0, r.decay, plateLoopMs, plateLoopStepMs, 2);

    // Tank reads swayed by up to 0.6 ms, the right one a quarter cycle after the left.
    constexpr double tankMs[] = { 79.0, 93.0 };
    constexpr double maximumSwayMs = 0.6;
    const double swaySamples = ms (r.modulation * maximumSwayMs, sampleRate);
    const auto lfo = quadratureOf (lfoPhase); // sin (2 pi (phase + 1/4)) is the cosine
    const float t0 = tankLines[0].read (ms (tankMs[0], sampleRate) + lfo.sin * swaySamples);
    const float t1 = tankLines[1].read (ms (tankMs[1], sampleRate) + lfo.cos * swaySamples);

    reverb.damp[0] = dsp::flushed (onePoleFollow (reverb.damp[0], t0, r.damp), denormalFlushLevel);
    reverb.damp[1] = dsp::flushed (onePoleFollow (reverb.damp[1], t1, r.damp), denormalFlushLevel);
    const float d0 = reverb.damp[0], d1 = reverb.damp[1];

    constexpr float inputGain = 0.5f;
    constexpr float crossTapGain = 0.3f;

    // Tank 0 takes tank 1's output, and the other way round.
    const float v0 = allPass (shortLines[4], fixedTaps[loop0], a, loops.gains[0] * d1 + inputGain * inL);
    tankLines[0].write (v0);
    const float outL = d0 + crossTapGain * tankLines[1].read (fixedTaps[cross1]);

    const float v1 = allPass (shortLines[5], fixedTaps[loop1], a, loops.gains[1] * d0 + inputGain * inR);
    tankLines[1].write (v1);
    const float outR = d1 + crossTapGain * tankLines[0].read (fixedTaps[cross0]);
    exitReverb (r.width, outL, outR, wetL, wetR);
}

//==============================================================================
void TimeEngine::processSpring (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    ReverbRoles r;
    r.decay = p[1];
    r.damping = p[2]; // "tone"
    r.width = p[5];
    float pdL = 0.0f, pdR = 0.0f; // no predelay: the springs take the dry input below
    enterReverb (r, dryL, dryR, pdL, pdR);

    const float tension = p[0];
    const float dispersion = p[3];
    const float drive = p[4];

    // The springs take the mono sum, without predelay.
    const float x = dryL + dryR;

    // Tension shortens the waveguides: scale 1.35 at 0 down to 0.65 at 1 (in double: a float
    // scale would move the delays by about 1e-5 samples).
    const double scale = 1.35 - 0.7 * static_cast<double> (tension);
    updateLoopTable (tension, scale, r.decay, springBaseMs, springStepMs, springLineCount);

    // Four dispersion all-passes per waveguide at 0.35 ms + j x (0.17 + 0.13 k) ms: spaced
    // wider on the longer waveguides.
    if (! fixedTapsReady)
    {
        for (std::size_t line = 0; line < 4 * springLineCount; ++line)
        {
            const auto k = static_cast<double> (line / 4); // NOLINT(bugprone-integer-division): the waveguide, 0 to 2
            const auto j = static_cast<double> (line % 4);
            fixedTaps[line] = shortLines[line].tapFor (ms (0.35 + j * (0.17 + 0.13 * k), sampleRate));
        }
        fixedTapsReady = true;
    }

    constexpr float inputGain = 0.3f;
    float w[springLineCount];
    float driven[springLineCount];

    // The waveguides' saturating inputs first, side by side: each tanh is a long chain of
    // dependent operations, and the processor overlaps the three only when they stand together.
    for (int k = 0; k < springLineCount; ++k)
    {
        const auto index = static_cast<std::size_t> (k);
        w[k] = tankLines[index].read (loops.taps[index]);
        reverb.damp[index] = dsp::flushed (onePoleFollow (reverb.damp[index], w[k], r.damp), denormalFlushLevel);
        driven[k] = (inputGain * x + loops.gains[index] * reverb.damp[index]) * drive;
    }
    for (float& d : driven)
        d = tanhViaDouble (d) / drive;

    for (int k = 0; k < springLineCount; ++k)
    {
        const auto index = static_cast<std::size_t> (k);
        float v = driven[k];

        // Written out, so that each stage addresses its line directly.
        const std::size_t first = index * 4;
        v = allPass (shortLines[first], fixedTaps[first], dispersion, v);
        v = allPass (shortLines[first + 1], fixedTaps[first + 1], dispersion, v);
        v = allPass (shortLines[first + 2], fixedTaps[first + 2], dispersion, v);
        v = allPass (shortLines[first + 3], fixedTaps[first + 3], dispersion, v);

        tankLines[index].write (v);
    }

    const float outL = 0.5f * w[0] - 0.25f * w[1] + 0.5f * w[2];
    const float outR = -0.25f * w[0] + 0.5f * w[1] + 0.5f * w[2];
    exitReverb (r.width, outL, outR, wetL, wetR);
}

//==============================================================================
void TimeEngine::processRoom (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    ReverbRoles r;
    r.size = p[0];
    r.damping = p[2];
    r.decay = p[3];
    r.predelay = p[4];
    r.width = p[5];
    float pdL = 0.0f, pdR = 0.0f;
    enterReverb (r, dryL, dryR, pdL, pdR);

    const float earlyLate = p[1];

    float inL = 0.0f, inR = 0.0f;
    diffuseInput (r.diffusion, pdL, pdR, inL, inR);

    updateLoopTable (r.size, r.size, r.decay, roomBaseMs, roomStepMs, roomLineCount);

    const float sum = readDampedLines (roomLineCount, r.damp);
    const float* x = reverb.damp.data(); // the filtered line outputs
    float mixed[roomLineCount];
    dsp::householderMix<roomLineCount> (x, sum, mixed);

    float written[roomLineCount];
    for (int k = 0; k < roomLineCount; ++k)
        written[k] = loops.gains[static_cast<std::size_t> (k)] * mixed[k] + lineInputGain * (k % 2 == 0 ? inL : inR);

    float lateL = 0.0f, lateR = 0.0f;
    feedLines<roomLineCount> (tankLines, written, x, lateL, lateR);

    // Early reflections: six image taps per side, read after this frame's predelay write, so a
    // delay of one sample is the current dry sample. Odd taps come from the opposite side.
    constexpr int tapCount = 6;
    constexpr double tapStepMs = 4.7;
    constexpr double firstLeftTapMs = 3.1, firstRightTapMs = 4.8;
    constexpr float tapGains[tapCount] = { 0.24f, 0.215f, 0.19f, 0.165f, 0.14f, 0.115f }; // 0.24 - 0.025 i

    if (! (earlyTaps.valid && r.size == earlyTaps.sizeKey && r.predelay == earlyTaps.predelayKey))
    {
        earlyTaps.valid = true;
        earlyTaps.sizeKey = r.size;
        earlyTaps.predelayKey = r.predelay;
        for (int i = 0; i < tapCount; ++i)
        {
            const auto index = static_cast<std::size_t> (i);
            const double leftMs = (firstLeftTapMs + tapStepMs * i) * r.size + r.predelay;
            const double rightMs = (firstRightTapMs + tapStepMs * i) * r.size + r.predelay;
            earlyTaps.left[index] = longLines[leftLine].tapFor (ms (leftMs, sampleRate));
            earlyTaps.right[index] = longLines[leftLine].tapFor (ms (rightMs, sampleRate));
        }
    }

    float earlyL = 0.0f, earlyR = 0.0f;
    for (int i = 0; i < tapCount; ++i)
    {
        const auto index = static_cast<std::size_t> (i);
        const bool even = i % 2 == 0;
        earlyL += tapGains[i] * longLines[even ? 0 : 1].read (earlyTaps.left[index]);
        earlyR += tapGains[i] * longLines[even ? 1 : 0].read (earlyTaps.right[index]);
    }

    const float outL = earlyL * (1.0f - earlyLate) + lateL * earlyLate;
    const float outR = earlyR * (1.0f - earlyLate) + lateR * earlyLate;
    exitReverb (r.width, outL, outR, wetL, wetR);
}

//==============================================================================
void TimeEngine::processHall (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    ReverbRoles r;
    r.size = p[0];
    r.decay = p[1];
    r.modulation = p[2];
    r.width = p[3];
    r.damping = p[4];
    r.predelay = p[5];
    float pdL = 0.0f, pdR = 0.0f;
    enterReverb (r, dryL, dryR, pdL, pdR);

    constexpr int combCount = hallCombCount;
    constexpr double maximumSwayMs = 0.7;
    constexpr float combInputGain = 0.22f;
    constexpr float combOutputGain = 0.35f;

    updateLoopTable (r.size, r.size, r.decay, hallBaseMs, hallStepMs, combCount);

    // Comb k's read sways by sin (2 pi (phase + 0.137 k)) x 0.7 x modulation ms: the sine of
    // the sum, sin a cos b + cos a sin b, for all eight combs side by side.
    const double swaySamples = ms (maximumSwayMs * static_cast<double> (r.modulation), sampleRate);
    const auto lfo = quadratureOf (lfoPhase);
    float accL = 0.0f, accR = 0.0f;

    double position[combCount];
    for (std::size_t k = 0; k < combCount; ++k)
        position[k] = loops.delays[k] + (lfo.sin * hallOffsets.cos[k] + lfo.cos * hallOffsets.sin[k]) * swaySamples;

    float read[combCount];
    for (std::size_t k = 0; k < combCount; ++k)
        read[k] = tankLines[k].read (position[k]);

    // The damping of all eight memories at once, as vectors.
    for (std::size_t k = 0; k < combCount; ++k)
        reverb.damp[k] = dsp::flushed (onePoleFollow (reverb.damp[k], read[k], r.damp), denormalFlushLevel);

    const float input[] = { pdL, pdR, pdL, pdR, pdL, pdR, pdL, pdR };
    float written[combCount];
    for (std::size_t k = 0; k < combCount; ++k)
        written[k] = loops.gains[k] * reverb.damp[k] + combInputGain * input[k];

    for (std::size_t k = 0; k < combCount; ++k)
        tankLines[k].write (written[k]);
    for (int k = 0; k < combCount; k += 2)
    {
        accL += combOutputGain * read[k];
        accR += combOutputGain * read[k + 1];
    }

    // Output diffusion: two all-passes per side, 12.7 ms then 4.3 ms on the left and 14.7 ms then
    // 5.3 ms on the right.
    if (! fixedTapsReady)
    {
        fixedTaps[0] = shortLines[0].tapFor (ms (12.7, sampleRate));
        fixedTaps[1] = shortLines[1].tapFor (ms (4.3, sampleRate));
        fixedTaps[2] = shortLines[2].tapFor (ms (14.7, sampleRate));
        fixedTaps[3] = shortLines[3].tapFor (ms (5.3, sampleRate));
        fixedTapsReady = true;
    }
    const float outL = allPass (shortLines[1], fixedTaps[1], 0.55f, allPass (shortLines[0], fixedTaps[0], 0.65f, accL));
    const float outR = allPass (shortLines[3], fixedTaps[3], 0.55f, allPass (shortLines[2], fixedTaps[2], 0.65f, accR));
    exitReverb (r.width, outL, outR, wetL, wetR);
}

//==============================================================================
void TimeEngine::processShimmer (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    ReverbRoles r;
    r.decay = p[1];
    r.damping = p[3];
    r.size = p[4];
    r.width = p[5];
    float pdL = 0.0f, pdR = 0.0f;
    enterReverb (r, dryL, dryR, pdL, pdR);

    const float shift = p[0];
    const float feedback = p[2];

    float inL = 0.0f, inR = 0.0f;
    diffuseInput (r.diffusion, pdL, pdR, inL, inR);

    updateLoopTable (r.size, r.size, r.decay, chamberBaseMs, chamberStepMs, chamberLineCount);

    const float sum = readDampedLines (chamberLineCount, r.damp);
    const float* x = reverb.damp.data(); // the filtered line outputs

    // Pitch shifter on the mean of the lines: two taps half a 60 ms window apart sweep through
    // the line at the speed that gives the ratio, crossfaded by a raised cosine.
    constexpr double windowSeconds = 0.06;
    constexpr double minimumDelaySeconds = 0.002;
    const float s = sum / static_cast<float> (chamberLineCount);
    const double ratio = shimmerRatio.get (shift, [] (float semitones) { return std::exp2 (static_cast<double> (semitones) / 12.0); });
    const double window = windowSeconds * sampleRate;
    const double offset = minimumDelaySeconds * sampleRate;

    reverb.shimmerPhase = wrapPhase (reverb.shimmerPhase + (1.0 - ratio) / window);
    const double phaseB = wrapPhase (reverb.shimmerPhase + 0.5);
    const float tapA = auxLines[shimmerLine].read (reverb.shimmerPhase * window + offset);
    const float tapB = auxLines[shimmerLine].read (phaseB * window + offset);
    auxLines[shimmerLine].write (s);

    const auto w = static_cast<float> (0.5 - 0.5 * cosCycles (reverb.shimmerPhase));
    const float shifted = tapB * (1.0f - w) + tapA * w;

    // The shifted signal enters the even lines in phase and the odd ones inverted, so it adds
    // no common-mode energy to the Householder mix.
    // sign x feedback x shifted is the same float as sign x (feedback x shifted): the sign
    // only flips it.
    constexpr float signs[chamberLineCount] = { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f };
    float mixed[chamberLineCount];
    dsp::householderMix<chamberLineCount> (x, sum, mixed);
    const float keep = 1.0f - feedback;
    const float fed = feedback * shifted;
    const float input[] = { inL, inR, inL, inR, inL, inR, inL, inR };
    float written[chamberLineCount];
    for (std::size_t k = 0; k < chamberLineCount; ++k)
    {
        const float loop = mixed[k] * keep - signs[k] * fed;
        written[k] = loops.gains[k] * loop + lineInputGain * input[k];
    }

    float outL = 0.0f, outR = 0.0f;
    feedLines<chamberLineCount> (tankLines, written, x, outL, outR);
    exitReverb (r.width, outL, outR, wetL, wetR);
}

//==============================================================================
// The span routines: each network's frame above, with its work on the parameters (the entry
// stage's taps and damping, the loop table, the fixed taps and the shimmer's ratio) done once for
// the span and its damping memories held locally over the frames.

/** The entry stage for the frames of a span: the predelay read (when set), the predelay write
    (for the networks that read those lines) and the modulation phase's advance. */
struct TimeEngine::ReverbSpanEntry
{
    dsp::DelayLine& lineL;
    dsp::DelayLine& lineR;
    dsp::DelayLine::Tap tap;
    bool delayed = false;
    bool writes = true;
    double phaseStep = 0.0;

    KIV_DSP_INLINE void frame (float dryL, float dryR, float& pdL, float& pdR, double& phase) const noexcept
    {
        pdL = dryL;
        pdR = dryR;
        if (delayed)
        {
            pdL = lineL.read (tap);
            pdR = lineR.read (tap);
        }
        if (writes)
        {
            lineL.write (dryL);
            lineR.write (dryR);
        }
        phase = wrapPhase (phase + phaseStep);
    }

    /** The entry's reads and writes for a run of frames whose predelay reaches behind it: the
        predelayed input of every frame (the dry one when there is no predelay), then the dry
        writes, as each frame reads before it writes. */
    void run (const float* dryL, const float* dryR, int count, float (&predelayed)[2][spanChunk]) const noexcept
    {
        if (delayed)
        {
            lineL.readSpan (tap, count, predelayed[0]);
            lineR.readSpan (tap, count, predelayed[1]);
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                predelayed[0][i] = dryL[i];
                predelayed[1][i] = dryR[i];
            }
        }
        if (writes)
        {
            lineL.writeSpan (dryL, count);
            lineR.writeSpan (dryR, count);
        }
    }
};

TimeEngine::ReverbSpanEntry TimeEngine::enterReverbSpan (ReverbRoles& roles) noexcept
{
    ReverbSpanEntry entry { longLines[leftLine], longLines[rightLine], {}, false, productId != spring && productId != shimmer, entryModulationHz / sampleRate };
    if (! (roles.predelay < minimumPredelayMs))
    {
        entry.delayed = true;
        entry.tap = predelayTap.get (roles.predelay, [this] (float predelayMs) { return longLines[leftLine].tapFor (ms (predelayMs, sampleRate)); });
    }
    roles.damp = dampingCoefficient.get (roles.damping, [this] (float hz) { return onePoleGain (hz, sampleRate); });
    return entry;
}

namespace
{
    using DampMemories = std::array<float, 8>;

    /** readDampedLines on local memories: the first `lineCount` lines read at their taps, all
        eight memories damped, the sum of the first `lineCount` returned. */
    template <int lineCount, std::size_t lineSlots>
    KIV_DSP_INLINE float readDamped (const std::array<dsp::DelayLine, lineSlots>& lines, const std::array<dsp::DelayLine::Tap, 8>& taps, DampMemories& damp, float gain) noexcept
    {
        std::array<float, 8> read {};
        for (std::size_t k = 0; k < lineCount; ++k)
            read[k] = lines[k].read (taps[k]);
        for (std::size_t k = 0; k < 8; ++k)
            damp[k] = dsp::flushed (onePoleFollow (damp[k], read[k], gain), denormalFlushLevel);
        float sum = 0.0f;
        for (std::size_t k = 0; k < lineCount; ++k)
            sum += damp[k];
        return sum;
    }

} // namespace

/** The lines of the chamber, room and shimmer over a run of frames whose reads all reach
    behind it: the predelay and every fixed tap read for the whole run first, the line inputs
    gathered frame by frame, and everything written at the end, as the frames would have done.
    Its static pieces are the same work for the frames outside a run, read and written in place. */
template <int lineCount>
struct TimeEngine::TankRun
{
    float predelayed[2][spanChunk];
    float diffusionRead[2][spanChunk];
    float diffusionWritten[2][spanChunk];
    float lineRead[lineCount][spanChunk];
    float lineWritten[lineCount][spanChunk];

    void begin (TimeEngine& engine, const ReverbSpanEntry& entry, const float* dryL, const float* dryR, std::initializer_list<dsp::DelayLine::Tap> diffusionTaps,
                const std::array<dsp::DelayLine::Tap, 8>& lineTaps, int count) noexcept
    {
        entry.run (dryL, dryR, count, predelayed);
        engine.shortLines[0].readSpan (diffusionTaps.begin()[0], count, diffusionRead[0]);
        engine.shortLines[1].readSpan (diffusionTaps.begin()[1], count, diffusionRead[1]);
        for (std::size_t k = 0; k < lineCount; ++k)
            engine.tankLines[k].readSpan (lineTaps[k], count, lineRead[k]);
    }

    /** The input all-passes of frame i. */
    KIV_DSP_INLINE void diffuse (int i, float a, float& inL, float& inR) noexcept
    {
        inL = diffusionRead[0][i] - a * predelayed[0][i];
        diffusionWritten[0][i] = dsp::flushed (predelayed[0][i] + a * inL, denormalFlushLevel);
        inR = diffusionRead[1][i] - a * predelayed[1][i];
        diffusionWritten[1][i] = dsp::flushed (predelayed[1][i] + a * inR, denormalFlushLevel);
    }

    /** readDampedLines for frame i on memories held in two registers: the damped outputs in x,
        their sum over the used lines returned. */
    KIV_DSP_INLINE float damped (int i, Float4& low, Float4& high, float gain, float* x) const noexcept
    {
        const Float4 readLow (lineRead[0][i], lineRead[1][i], lineRead[2][i], lineRead[3][i]);
        low = dsp::flushed (onePoleFollow (low, readLow, Float4 (gain)), denormalFlushLevel);
        low.store (x);
        Float4 readHigh;
        if constexpr (lineCount == 8)
            readHigh = Float4 (lineRead[4][i], lineRead[5][i], lineRead[6][i], lineRead[7][i]);
        high = dsp::flushed (onePoleFollow (high, readHigh, Float4 (gain)), denormalFlushLevel);
        high.store (x + 4);
        float sum = 0.0f;
        for (int k = 0; k < lineCount; ++k)
            sum += x[k];
        return sum;
    }

    /** The lines' inputs of frame i, four lines to a register. */
    KIV_DSP_INLINE void store (int i, Float4 low, Float4 high) noexcept
    {
        float w[8];
        low.store (w);
        high.store (w + 4);
        for (int k = 0; k < lineCount; ++k)
            lineWritten[k][i] = w[k];
    }

    void end (TimeEngine& engine, int count) noexcept
    {
        engine.shortLines[0].writeSpan (diffusionWritten[0], count);
        engine.shortLines[1].writeSpan (diffusionWritten[1], count);
        for (std::size_t k = 0; k < lineCount; ++k)
            engine.tankLines[k].writeSpan (lineWritten[k], count);
    }

    /** The whole run, its frames in order with the damping memories in two registers: each
        frame's phase step, input all-passes and damped reads, then `loop (i, inL, inR, sum, low,
        high, x)` for the network's own line inputs and output. */
    template <typename Loop>
    KIV_DSP_INLINE void run (TimeEngine& engine, const ReverbSpanEntry& entry, const float* dryL, const float* dryR, std::initializer_list<dsp::DelayLine::Tap> diffusionTaps,
                             int count, const ReverbRoles& r, double& phase, DampMemories& damp, Loop&& loop) noexcept
    {
        begin (engine, entry, dryL, dryR, diffusionTaps, engine.loops.taps, count);
        Float4 low = Float4::load (damp.data()), high = Float4::load (damp.data() + 4);
        for (int i = 0; i < count; ++i)
        {
            phase = wrapPhase (phase + entry.phaseStep);
            float inL = 0.0f, inR = 0.0f;
            diffuse (i, r.diffusion, inL, inR);
            float x[8];
            const float sum = damped (i, low, high, r.damp, x);
            loop (i, inL, inR, sum, low, high, x);
        }
        low.store (damp.data());
        high.store (damp.data() + 4);
        end (engine, count);
    }

    /** The lines' inputs of frame i in the plain Householder loop (chamber and room): each
        memory less its share of the sum, times the line's gain, plus its side's input. */
    KIV_DSP_INLINE void storeMixed (int i, Float4 low, Float4 high, float sum, Float4 gainsLow, Float4 gainsHigh, float inL, float inR) noexcept
    {
        const float share = dsp::householderShare<lineCount> (sum);
        const Float4 input (inL, inR, inL, inR);
        Float4 upper;
        if constexpr (lineCount == 8)
            upper = gainsHigh * (high - Float4 (share)) + Float4 (lineInputGain) * input;
        store (i, gainsLow * (low - Float4 (share)) + Float4 (lineInputGain) * input, upper);
    }

    /** A frame outside a run, on the local memories: the entry, the input all-passes and the
        damped reads, the sum of the used lines returned. */
    static KIV_DSP_INLINE float enterFrame (TimeEngine& engine, const ReverbSpanEntry& entry, dsp::DelayLine::Tap diffusionL, dsp::DelayLine::Tap diffusionR, const ReverbRoles& r,
                                            float dryL, float dryR, double& phase, DampMemories& damp, float& inL, float& inR) noexcept
    {
        float pdL = 0.0f, pdR = 0.0f;
        entry.frame (dryL, dryR, pdL, pdR, phase);
        inL = allPass (engine.shortLines[0], diffusionL, r.diffusion, pdL);
        inR = allPass (engine.shortLines[1], diffusionR, r.diffusion, pdR);
        return readDamped<lineCount> (engine.tankLines, engine.loops.taps, damp, r.damp);
    }

    /** The plain Householder loop of a frame outside a run: the lines' inputs written, the
        outputs summed. */
    static KIV_DSP_INLINE void feedMixed (TimeEngine& engine, const DampMemories& damp, float sum, float inL, float inR, float& outL, float& outR) noexcept
    {
        float mixed[lineCount];
        dsp::householderMix<lineCount> (damp.data(), sum, mixed);
        float written[lineCount];
        for (std::size_t k = 0; k < lineCount; ++k)
            written[k] = engine.loops.gains[k] * mixed[k] + lineInputGain * (k % 2 == 0 ? inL : inR);
        feedLines<lineCount> (engine.tankLines, written, damp.data(), outL, outR);
    }
};

/** The longest run over which the entry's predelay, the diffusion and the lines all read
    behind the run. */
int TimeEngine::tankRunBehind (const ReverbSpanEntry& entry, std::initializer_list<dsp::DelayLine::Tap> diffusionTaps, const std::array<dsp::DelayLine::Tap, 8>& lineTaps, int lineCount) noexcept
{
    int run = timeblocks::runBehind (diffusionTaps);
    if (entry.delayed)
        run = std::min (run, timeblocks::runBehind ({ entry.tap }));
    for (int k = 0; k < lineCount; ++k)
        run = std::min (run, timeblocks::runBehind ({ lineTaps[static_cast<std::size_t> (k)] }));
    return run;
}

namespace
{
    /** The chamber's, room's and shimmer's output: even lines x 0.4 to the left, odd ones to
        the right, in line order. */
    template <int lineCount>
    KIV_DSP_INLINE void sumOutputs (const float* x, float& outL, float& outR) noexcept
    {
        for (int k = 0; k < lineCount; k += 2)
        {
            outL += lineOutputGain * x[k];
            outR += lineOutputGain * x[k + 1];
        }
    }
} // namespace

namespace
{
    /** The modulation phase over a run of frames: advanced frame by frame, then its sine and
        cosine two frames to a register, each exactly as its frame takes them. */
    struct RunQuadratures
    {
        double sin[spanChunk + 1];
        double cos[spanChunk + 1];

        void advance (double& phase, double step, int count) noexcept
        {
            double phases[spanChunk + 1];
            for (int i = 0; i < count; ++i)
            {
                phase = wrapPhase (phase + step);
                phases[i] = phase;
            }
            phases[count] = phase;
            for (int i = 0; i < count; i += 2)
            {
                const auto pair = quadratureOf (Double2::load (phases + i));
                pair.sin.store (sin + i);
                pair.cos.store (cos + i);
            }
        }

        Quadrature operator[] (int i) const noexcept { return { sin[i], cos[i] }; }
    };
} // namespace

void TimeEngine::processChamberSpan (float* left, float* right, int frames, const float* p) noexcept
{
    if (frames == 1)
        return runFrames (left, right, 1, p, [this, p] (float& dryL, float& dryR, float& wetL, float& wetR) { processChamber (p, dryL, dryR, wetL, wetR); });

    ReverbRoles r;
    r.size = p[0];
    r.decay = p[1];
    r.predelay = p[2];
    r.damping = p[3];
    r.diffusion = p[4];
    r.width = p[5];
    const auto entry = enterReverbSpan (r);
    readyDiffusionTaps (fixedTaps, fixedTapsReady, shortLines, sampleRate);
    updateLoopTable (r.size, r.size, r.decay, chamberBaseMs, chamberStepMs, chamberLineCount);

    double phase = lfoPhase;
    DampMemories damp = reverb.damp;
    const auto diffusionL = fixedTaps[0], diffusionR = fixedTaps[1];

    const int run = tankRunBehind (entry, { diffusionL, diffusionR }, loops.taps, chamberLineCount);
    if (run >= shortestBlockRun)
    {
        runInRuns (left, right, frames, run, p[mixIndex], [&] (const float* dryL, const float* dryR, float* wetL, float* wetR, int count) {
            TankRun<chamberLineCount> tank;
            const Float4 gainsLow = Float4::load (loops.gains.data()), gainsHigh = Float4::load (loops.gains.data() + 4);
            tank.run (
                *this, entry, dryL, dryR, { diffusionL, diffusionR }, count, r, phase, damp,
                [&](int i, float inL, float inR, float sum, Float4 low, Float4 high, const float* x) __attribute__ ((always_inline)) {
                    tank.storeMixed (i, low, high, sum, gainsLow, gainsHigh, inL, inR);
                    float outL = 0.0f, outR = 0.0f;
                    sumOutputs<chamberLineCount> (x, outL, outR);
                    exitReverb (r.width, outL, outR, wetL[i], wetR[i]);
                });
        });
        lfoPhase = phase;
        reverb.damp = damp;
        return;
    }

    runSpan (left, right, frames, p[mixIndex], [&] (float dryL, float dryR, float& wetL, float& wetR) {
        float inL = 0.0f, inR = 0.0f;
        const float sum = TankRun<chamberLineCount>::enterFrame (*this, entry, diffusionL, diffusionR, r, dryL, dryR, phase, damp, inL, inR);
        float outL = 0.0f, outR = 0.0f;
        TankRun<chamberLineCount>::feedMixed (*this, damp, sum, inL, inR, outL, outR);
        exitReverb (r.width, outL, outR, wetL, wetR);
    });

    lfoPhase = phase;
    reverb.damp = damp;
}

void TimeEngine::processPlateSpan (float* left, float* right, int frames, const float* p) noexcept
{
    if (frames == 1)
        return runFrames (left, right, 1, p, [this, p] (float& dryL, float& dryR, float& wetL, float& wetR) { processPlate (p, dryL, dryR, wetL, wetR); });

    ReverbRoles r;
    r.decay = p[0];
    r.diffusion = p[1];
    r.predelay = p[2];
    r.damping = p[3];
    r.modulation = p[4];
    r.width = p[5];
    const auto entry = enterReverbSpan (r);

    // The taps as the frame makes them: input all-passes, the tanks' all-passes, the cross taps.
    if (! fixedTapsReady)
    {
        fixedTaps[0] = shortLines[0].tapFor (ms (4.7, sampleRate));
        fixedTaps[1] = shortLines[1].tapFor (ms (9.3, sampleRate));
        fixedTaps[2] = shortLines[2].tapFor (ms (6.0, sampleRate));
        fixedTaps[3] = shortLines[3].tapFor (ms (11.4, sampleRate));
        fixedTaps[4] = shortLines[4].tapFor (ms (23.0, sampleRate));
        fixedTaps[5] = shortLines[5].tapFor (ms (29.0, sampleRate));
        fixedTaps[6] = tankLines[1].tapFor (ms (39.0, sampleRate));
        fixedTaps[7] = tankLines[0].tapFor (ms (46.0, sampleRate));
        fixedTapsReady = true;
    }
    updateLoopTable (1.0f, 1.0, r.decay, plateLoopMs, plateLoopStepMs, 2);

    constexpr double tankMs[] = { 79.0, 93.0 };
    constexpr double maximumSwayMs = 0.6;
    constexpr float inputGain = 0.5f;
    constexpr float crossTapGain = 0.3f;
    const double swaySamples = ms (r.modulation * maximumSwayMs, sampleRate);
    const Double2 tankSamples (ms (tankMs[0], sampleRate), ms (tankMs[1], sampleRate));
    const float a = r.diffusion;
    const std::array<dsp::DelayLine::Tap, 8> taps { fixedTaps[0], fixedTaps[1], fixedTaps[2], fixedTaps[3], fixedTaps[4], fixedTaps[5], fixedTaps[6], fixedTaps[7] };
    const float loopGain0 = loops.gains[0], loopGain1 = loops.gains[1];

    double phase = lfoPhase;
    float damp0 = reverb.damp[0], damp1 = reverb.damp[1];

    // Tank 0's cross tap is read after that tank's write in the frame: the slot one nearer
    // before it. The tanks' swaying reads come nearest at their delay less the sway.
    const dsp::DelayLine::Tap crossNearer { taps[7].slotsBack - 1, taps[7].fraction };
    int run = timeblocks::runBehind ({ taps[0], taps[1], taps[2], taps[3], taps[4], taps[5], taps[6], crossNearer });
    if (entry.delayed)
        run = std::min (run, timeblocks::runBehind ({ entry.tap }));
    const double nearestSway = std::min (tankSamples.first(), tankSamples.second()) - std::fabs (swaySamples) - 2.0;
    run = std::min (run, nearestSway < 2.0 ? 0 : static_cast<int> (nearestSway) - 1);
    if (run >= shortestBlockRun)
    {
        runInRuns (left, right, frames, run, p[mixIndex], [&] (const float* dryL, const float* dryR, float* wetL, float* wetR, int count) {
            float predelayed[2][spanChunk];
            float allPassRead[6][spanChunk];
            float allPassWritten[6][spanChunk];
            float crossRead[2][spanChunk];
            float tankWritten[2][spanChunk];
            entry.run (dryL, dryR, count, predelayed);
            for (std::size_t k = 0; k < 6; ++k)
                shortLines[k].readSpan (taps[k], count, allPassRead[k]);
            tankLines[1].readSpan (taps[6], count, crossRead[0]);
            tankLines[0].readSpan (crossNearer, count, crossRead[1]);

            // One all-pass of line k at frame i: y = read - a x, the line takes x + a y.
            const auto allPassAt = [&] (std::size_t k, int i, float x) {
                const float y = allPassRead[k][i] - a * x;
                allPassWritten[k][i] = dsp::flushed (x + a * y, denormalFlushLevel);
                return y;
            };

            RunQuadratures lfos;
            lfos.advance (phase, entry.phaseStep, count);
            for (int i = 0; i < count; ++i)
            {
                const float inL = allPassAt (1, i, allPassAt (0, i, predelayed[0][i]));
                const float inR = allPassAt (3, i, allPassAt (2, i, predelayed[1][i]));

                const auto lfo = lfos[i];
                dsp::DelayLine::Tap sway0, sway1;
                tankLines[0].tapsFor (tankSamples + Double2 (lfo.sin, lfo.cos) * Double2 (swaySamples), sway0, sway1);
                const float t0 = tankLines[0].readAfter (sway0, i);
                const float t1 = tankLines[1].readAfter (sway1, i);

                damp0 = dsp::flushed (onePoleFollow (damp0, t0, r.damp), denormalFlushLevel);
                damp1 = dsp::flushed (onePoleFollow (damp1, t1, r.damp), denormalFlushLevel);

                tankWritten[0][i] = allPassAt (4, i, loopGain0 * damp1 + inputGain * inL);
                const float outL = damp0 + crossTapGain * crossRead[0][i];
                tankWritten[1][i] = allPassAt (5, i, loopGain1 * damp0 + inputGain * inR);
                const float outR = damp1 + crossTapGain * crossRead[1][i];
                exitReverb (r.width, outL, outR, wetL[i], wetR[i]);
            }
            for (std::size_t k = 0; k < 6; ++k)
                shortLines[k].writeSpan (allPassWritten[k], count);
            tankLines[0].writeSpan (tankWritten[0], count);
            tankLines[1].writeSpan (tankWritten[1], count);
        });
        lfoPhase = phase;
        reverb.damp[0] = damp0;
        reverb.damp[1] = damp1;
        return;
    }

    runSpan (left, right, frames, p[mixIndex], [&] (float dryL, float dryR, float& wetL, float& wetR) {
        float pdL = 0.0f, pdR = 0.0f;
        entry.frame (dryL, dryR, pdL, pdR, phase);
        const float inL = allPass (shortLines[1], taps[1], a, allPass (shortLines[0], taps[0], a, pdL));
        const float inR = allPass (shortLines[3], taps[3], a, allPass (shortLines[2], taps[2], a, pdR));

        const auto lfo = quadratureOf (phase);
        dsp::DelayLine::Tap sway0, sway1;
        tankLines[0].tapsFor (tankSamples + Double2 (lfo.sin, lfo.cos) * Double2 (swaySamples), sway0, sway1);
        const float t0 = tankLines[0].read (sway0);
        const float t1 = tankLines[1].read (sway1);

        damp0 = dsp::flushed (onePoleFollow (damp0, t0, r.damp), denormalFlushLevel);
        damp1 = dsp::flushed (onePoleFollow (damp1, t1, r.damp), denormalFlushLevel);

        const float v0 = allPass (shortLines[4], taps[4], a, loopGain0 * damp1 + inputGain * inL);
        tankLines[0].write (v0);
        const float outL = damp0 + crossTapGain * tankLines[1].read (taps[6]);

        const float v1 = allPass (shortLines[5], taps[5], a, loopGain1 * damp0 + inputGain * inR);
        tankLines[1].write (v1);
        const float outR = damp1 + crossTapGain * tankLines[0].read (taps[7]);
        exitReverb (r.width, outL, outR, wetL, wetR);
    });

    lfoPhase = phase;
    reverb.damp[0] = damp0;
    reverb.damp[1] = damp1;
}

void TimeEngine::processSpringSpan (float* left, float* right, int frames, const float* p) noexcept
{
    if (frames == 1)
        return runFrames (left, right, 1, p, [this, p] (float& dryL, float& dryR, float& wetL, float& wetR) { processSpring (p, dryL, dryR, wetL, wetR); });

    ReverbRoles r;
    r.decay = p[1];
    r.damping = p[2];
    r.width = p[5];
    const auto entry = enterReverbSpan (r);

    const float tension = p[0];
    const float dispersion = p[3];
    const float drive = p[4];
    const double scale = 1.35 - 0.7 * static_cast<double> (tension);
    updateLoopTable (tension, scale, r.decay, springBaseMs, springStepMs, springLineCount);
    if (! fixedTapsReady)
    {
        for (std::size_t line = 0; line < 4 * springLineCount; ++line)
        {
            const auto k = static_cast<double> (line / 4); // NOLINT(bugprone-integer-division): the waveguide, 0 to 2
            const auto j = static_cast<double> (line % 4);
            fixedTaps[line] = shortLines[line].tapFor (ms (0.35 + j * (0.17 + 0.13 * k), sampleRate));
        }
        fixedTapsReady = true;
    }

    constexpr float inputGain = 0.3f;
    double phase = lfoPhase;
    DampMemories damp = reverb.damp;

    // The waveguides' reads w damped and, with the input x, driven into the saturation: what
    // each waveguide's dispersion chain takes this frame.
    const auto driveGuides = [&](float x, const float* w, float* driven) __attribute__ ((always_inline))
    {
        for (std::size_t k = 0; k < springLineCount; ++k)
        {
            damp[k] = dsp::flushed (onePoleFollow (damp[k], w[k], r.damp), denormalFlushLevel);
            driven[k] = (inputGain * x + loops.gains[k] * damp[k]) * drive;
        }
        const Float2 firstTwo = tanhViaDoublePair (driven[0], driven[1]) / Float2 (drive);
        driven[0] = firstTwo.first();
        driven[1] = firstTwo.second();
        driven[2] = tanhViaDouble (driven[2]) / drive;
    };

    constexpr std::size_t stageCount = 4 * springLineCount;
    int run = timeblocks::runBehind ({ loops.taps[0], loops.taps[1], loops.taps[2] });
    for (std::size_t k = 0; k < stageCount; ++k)
        run = std::min (run, timeblocks::runBehind ({ fixedTaps[k] }));
    if (run >= shortestBlockRun)
    {
        runInRuns (left, right, frames, run, p[mixIndex], [&] (const float* dryL, const float* dryR, float* wetL, float* wetR, int count) {
            float lineRead[springLineCount][spanChunk];
            float lineWritten[springLineCount][spanChunk];
            float stageRead[stageCount][spanChunk];
            float stageWritten[stageCount][spanChunk];
            for (std::size_t k = 0; k < springLineCount; ++k)
                tankLines[k].readSpan (loops.taps[k], count, lineRead[k]);
            for (std::size_t k = 0; k < stageCount; ++k)
                shortLines[k].readSpan (fixedTaps[k], count, stageRead[k]);

            for (int i = 0; i < count; ++i)
            {
                phase = wrapPhase (phase + entry.phaseStep);
                const float x = dryL[i] + dryR[i];

                float w[springLineCount];
                for (std::size_t k = 0; k < springLineCount; ++k)
                    w[k] = lineRead[k][i];
                float driven[springLineCount];
                driveGuides (x, w, driven);

                // The three waveguides' dispersion chains side by side, one lane each.
                Float4 v (driven[0], driven[1], driven[2], 0.0f);
                for (std::size_t stage = 0; stage < 4; ++stage)
                {
                    const Float4 read (stageRead[stage][i], stageRead[stage + 4][i], stageRead[stage + 8][i], 0.0f);
                    const Float4 y = read - Float4 (dispersion) * v;
                    float stored[4];
                    dsp::flushed (v + Float4 (dispersion) * y, denormalFlushLevel).store (stored);
                    stageWritten[stage][i] = stored[0];
                    stageWritten[stage + 4][i] = stored[1];
                    stageWritten[stage + 8][i] = stored[2];
                    v = y;
                }
                float ends[4];
                v.store (ends);
                for (std::size_t k = 0; k < springLineCount; ++k)
                    lineWritten[k][i] = ends[k];

                const float outL = 0.5f * w[0] - 0.25f * w[1] + 0.5f * w[2];
                const float outR = -0.25f * w[0] + 0.5f * w[1] + 0.5f * w[2];
                exitReverb (r.width, outL, outR, wetL[i], wetR[i]);
            }
            for (std::size_t k = 0; k < springLineCount; ++k)
                tankLines[k].writeSpan (lineWritten[k], count);
            for (std::size_t k = 0; k < stageCount; ++k)
                shortLines[k].writeSpan (stageWritten[k], count);
        });
        lfoPhase = phase;
        reverb.damp = damp;
        return;
    }

    runSpan (left, right, frames, p[mixIndex], [&] (float dryL, float dryR, float& wetL, float& wetR) {
        float pdL = 0.0f, pdR = 0.0f;
        entry.frame (dryL, dryR, pdL, pdR, phase);
        const float x = dryL + dryR;

        float w[springLineCount];
        for (std::size_t k = 0; k < springLineCount; ++k)
            w[k] = tankLines[k].read (loops.taps[k]);
        float driven[springLineCount];
        driveGuides (x, w, driven);

        for (std::size_t k = 0; k < springLineCount; ++k)
        {
            float v = driven[k];
            const std::size_t first = k * 4;
            v = allPass (shortLines[first], fixedTaps[first], dispersion, v);
            v = allPass (shortLines[first + 1], fixedTaps[first + 1], dispersion, v);
            v = allPass (shortLines[first + 2], fixedTaps[first + 2], dispersion, v);
            v = allPass (shortLines[first + 3], fixedTaps[first + 3], dispersion, v);
            tankLines[k].write (v);
        }

        const float outL = 0.5f * w[0] - 0.25f * w[1] + 0.5f * w[2];
        const float outR = -0.25f * w[0] + 0.5f * w[1] + 0.5f * w[2];
        exitReverb (r.width, outL, outR, wetL, wetR);
    });

    lfoPhase = phase;
    reverb.damp = damp;
}

void TimeEngine::processRoomSpan (float* left, float* right, int frames, const float* p) noexcept
{
    if (frames == 1)
        return runFrames (left, right, 1, p, [this, p] (float& dryL, float& dryR, float& wetL, float& wetR) { processRoom (p, dryL, dryR, wetL, wetR); });

    ReverbRoles r;
    r.size = p[0];
    r.damping = p[2];
    r.decay = p[3];
    r.predelay = p[4];
    r.width = p[5];
    const auto entry = enterReverbSpan (r);
    const float earlyLate = p[1];
    readyDiffusionTaps (fixedTaps, fixedTapsReady, shortLines, sampleRate);
    updateLoopTable (r.size, r.size, r.decay, roomBaseMs, roomStepMs, roomLineCount);

    constexpr int tapCount = 6;
    constexpr double tapStepMs = 4.7;
    constexpr double firstLeftTapMs = 3.1, firstRightTapMs = 4.8;
    constexpr float tapGains[tapCount] = { 0.24f, 0.215f, 0.19f, 0.165f, 0.14f, 0.115f };
    if (! (earlyTaps.valid && r.size == earlyTaps.sizeKey && r.predelay == earlyTaps.predelayKey))
    {
        earlyTaps.valid = true;
        earlyTaps.sizeKey = r.size;
        earlyTaps.predelayKey = r.predelay;
        for (int i = 0; i < tapCount; ++i)
        {
            const auto index = static_cast<std::size_t> (i);
            const double leftMs = (firstLeftTapMs + tapStepMs * i) * r.size + r.predelay;
            const double rightMs = (firstRightTapMs + tapStepMs * i) * r.size + r.predelay;
            earlyTaps.left[index] = longLines[leftLine].tapFor (ms (leftMs, sampleRate));
            earlyTaps.right[index] = longLines[leftLine].tapFor (ms (rightMs, sampleRate));
        }
    }
    const float early = 1.0f - earlyLate;

    double phase = lfoPhase;
    DampMemories damp = reverb.damp;
    const auto diffusionL = fixedTaps[0], diffusionR = fixedTaps[1];

    // The early taps read after each frame's predelay write: slot for slot, that is the read one
    // slot nearer before the write, which reaches behind the run like the others.
    int run = tankRunBehind (entry, { diffusionL, diffusionR }, loops.taps, roomLineCount);
    std::array<dsp::DelayLine::Tap, 2 * tapCount> nearer;
    for (std::size_t i = 0; i < tapCount; ++i)
    {
        nearer[2 * i] = { earlyTaps.left[i].slotsBack - 1, earlyTaps.left[i].fraction };
        nearer[2 * i + 1] = { earlyTaps.right[i].slotsBack - 1, earlyTaps.right[i].fraction };
        run = std::min (run, timeblocks::runBehind ({ nearer[2 * i], nearer[2 * i + 1] }));
    }
    if (run >= shortestBlockRun)
    {
        runInRuns (left, right, frames, run, p[mixIndex], [&] (const float* dryL, const float* dryR, float* wetL, float* wetR, int count) {
            // Each side's early sum frame by frame in tap order, all frames of the run at once.
            float earlyL[spanChunk] {}, earlyR[spanChunk] {};
            float tapRead[spanChunk];
            for (std::size_t t = 0; t < tapCount; ++t)
            {
                const bool even = t % 2 == 0;
                longLines[even ? 0 : 1].readSpan (nearer[2 * t], count, tapRead);
                for (int i = 0; i < count; ++i)
                    earlyL[i] += tapGains[t] * tapRead[i];
                longLines[even ? 1 : 0].readSpan (nearer[2 * t + 1], count, tapRead);
                for (int i = 0; i < count; ++i)
                    earlyR[i] += tapGains[t] * tapRead[i];
            }

            TankRun<roomLineCount> tank;
            const Float4 gains = Float4::load (loops.gains.data());
            tank.run (
                *this, entry, dryL, dryR, { diffusionL, diffusionR }, count, r, phase, damp,
                [&](int i, float inL, float inR, float sum, Float4 low, Float4 high, const float* x) __attribute__ ((always_inline)) {
                    tank.storeMixed (i, low, high, sum, gains, Float4(), inL, inR);
                    float lateL = 0.0f, lateR = 0.0f;
                    sumOutputs<roomLineCount> (x, lateL, lateR);
                    const float outL = earlyL[i] * early + lateL * earlyLate;
                    const float outR = earlyR[i] * early + lateR * earlyLate;
                    exitReverb (r.width, outL, outR, wetL[i], wetR[i]);
                });
        });
        lfoPhase = phase;
        reverb.damp = damp;
        return;
    }

    runSpan (left, right, frames, p[mixIndex], [&] (float dryL, float dryR, float& wetL, float& wetR) {
        float inL = 0.0f, inR = 0.0f;
        const float sum = TankRun<roomLineCount>::enterFrame (*this, entry, diffusionL, diffusionR, r, dryL, dryR, phase, damp, inL, inR);
        float lateL = 0.0f, lateR = 0.0f;
        TankRun<roomLineCount>::feedMixed (*this, damp, sum, inL, inR, lateL, lateR);

        // Odd taps come from the opposite side, read after this frame's predelay write.
        float earlyL = 0.0f, earlyR = 0.0f;
        for (std::size_t i = 0; i < tapCount; ++i)
        {
            const bool even = i % 2 == 0;
            earlyL += tapGains[i] * longLines[even ? 0 : 1].read (earlyTaps.left[i]);
            earlyR += tapGains[i] * longLines[even ? 1 : 0].read (earlyTaps.right[i]);
        }

        const float outL = earlyL * early + lateL * earlyLate;
        const float outR = earlyR * early + lateR * earlyLate;
        exitReverb (r.width, outL, outR, wetL, wetR);
    });

    lfoPhase = phase;
    reverb.damp = damp;
}

void TimeEngine::processHallSpan (float* left, float* right, int frames, const float* p) noexcept
{
    if (frames == 1)
        return runFrames (left, right, 1, p, [this, p] (float& dryL, float& dryR, float& wetL, float& wetR) { processHall (p, dryL, dryR, wetL, wetR); });

    ReverbRoles r;
    r.size = p[0];
    r.decay = p[1];
    r.modulation = p[2];
    r.width = p[3];
    r.damping = p[4];
    r.predelay = p[5];
    const auto entry = enterReverbSpan (r);

    constexpr int combCount = hallCombCount;
    constexpr double maximumSwayMs = 0.7;
    constexpr float combInputGain = 0.22f;
    constexpr float combOutputGain = 0.35f;
    updateLoopTable (r.size, r.size, r.decay, hallBaseMs, hallStepMs, combCount);
    if (! fixedTapsReady)
    {
        fixedTaps[0] = shortLines[0].tapFor (ms (12.7, sampleRate));
        fixedTaps[1] = shortLines[1].tapFor (ms (4.3, sampleRate));
        fixedTaps[2] = shortLines[2].tapFor (ms (14.7, sampleRate));
        fixedTaps[3] = shortLines[3].tapFor (ms (5.3, sampleRate));
        fixedTapsReady = true;
    }
    const double swaySamples = ms (maximumSwayMs * static_cast<double> (r.modulation), sampleRate);
    const auto outputTaps = fixedTaps;

    double phase = lfoPhase;
    DampMemories damp = reverb.damp;

    // The swaying taps of combs k and k + 1 at a frame's modulation, each comb at its own offset.
    const auto swayedTaps = [&](Quadrature lfo, std::size_t k, dsp::DelayLine::Tap & first, dsp::DelayLine::Tap & second) __attribute__ ((always_inline))
    {
        const Double2 offsetCos = Double2::load (hallOffsets.cos.data() + k);
        const Double2 offsetSin = Double2::load (hallOffsets.sin.data() + k);
        const Double2 position = Double2::load (loops.delays.data() + k) + (Double2 (lfo.sin) * offsetCos + Double2 (lfo.cos) * offsetSin) * Double2 (swaySamples);
        tankLines[k].tapsFor (position, first, second);
    };

    // The combs' swaying reads come nearest at their delay less the sway (and a slot for the
    // rounding of the sway's sine): a run shorter than that reads only what came before it.
    int run = timeblocks::runBehind ({ outputTaps[0], outputTaps[1], outputTaps[2], outputTaps[3] });
    if (entry.delayed)
        run = std::min (run, timeblocks::runBehind ({ entry.tap }));
    for (std::size_t k = 0; k < combCount; ++k)
    {
        const double nearest = loops.delays[k] - std::fabs (swaySamples) - 2.0;
        run = std::min (run, nearest < 2.0 ? 0 : static_cast<int> (nearest) - 1);
    }
    if (run >= shortestBlockRun)
    {
        runInRuns (left, right, frames, run, p[mixIndex], [&] (const float* dryL, const float* dryR, float* wetL, float* wetR, int count) {
            float predelayed[2][spanChunk];
            float diffusionRead[4][spanChunk];
            float diffusionWritten[4][spanChunk];
            float combWritten[combCount][spanChunk];
            entry.run (dryL, dryR, count, predelayed);
            for (std::size_t k = 0; k < 4; ++k)
                shortLines[k].readSpan (outputTaps[k], count, diffusionRead[k]);

            Float4 low = Float4::load (damp.data()), high = Float4::load (damp.data() + 4);
            const Float4 gainsLow = Float4::load (loops.gains.data()), gainsHigh = Float4::load (loops.gains.data() + 4);
            RunQuadratures lfos;
            lfos.advance (phase, entry.phaseStep, count);
            for (int i = 0; i < count; ++i)
            {
                const float pdL = predelayed[0][i], pdR = predelayed[1][i];

                const auto lfo = lfos[i];
                float read[combCount];
                for (std::size_t k = 0; k < combCount; k += 2)
                {
                    dsp::DelayLine::Tap first, second;
                    swayedTaps (lfo, k, first, second);
                    read[k] = tankLines[k].readAfter (first, i);
                    read[k + 1] = tankLines[k + 1].readAfter (second, i);
                }

                low = dsp::flushed (onePoleFollow (low, Float4::load (read), Float4 (r.damp)), denormalFlushLevel);
                high = dsp::flushed (onePoleFollow (high, Float4::load (read + 4), Float4 (r.damp)), denormalFlushLevel);
                const Float4 input (pdL, pdR, pdL, pdR);
                float written[combCount];
                (gainsLow * low + Float4 (combInputGain) * input).store (written);
                (gainsHigh * high + Float4 (combInputGain) * input).store (written + 4);
                for (std::size_t k = 0; k < combCount; ++k)
                    combWritten[k][i] = written[k];

                float accL = 0.0f, accR = 0.0f;
                for (std::size_t k = 0; k < combCount; k += 2)
                {
                    accL += combOutputGain * read[k];
                    accR += combOutputGain * read[k + 1];
                }

                // The output all-passes, 0.65 then 0.55 on each side.
                const float firstL = diffusionRead[0][i] - 0.65f * accL;
                diffusionWritten[0][i] = dsp::flushed (accL + 0.65f * firstL, denormalFlushLevel);
                const float outL = diffusionRead[1][i] - 0.55f * firstL;
                diffusionWritten[1][i] = dsp::flushed (firstL + 0.55f * outL, denormalFlushLevel);
                const float firstR = diffusionRead[2][i] - 0.65f * accR;
                diffusionWritten[2][i] = dsp::flushed (accR + 0.65f * firstR, denormalFlushLevel);
                const float outR = diffusionRead[3][i] - 0.55f * firstR;
                diffusionWritten[3][i] = dsp::flushed (firstR + 0.55f * outR, denormalFlushLevel);
                exitReverb (r.width, outL, outR, wetL[i], wetR[i]);
            }
            low.store (damp.data());
            high.store (damp.data() + 4);
            for (std::size_t k = 0; k < combCount; ++k)
                tankLines[k].writeSpan (combWritten[k], count);
            for (std::size_t k = 0; k < 4; ++k)
                shortLines[k].writeSpan (diffusionWritten[k], count);
        });
        lfoPhase = phase;
        reverb.damp = damp;
        return;
    }

    runSpan (left, right, frames, p[mixIndex], [&] (float dryL, float dryR, float& wetL, float& wetR) {
        float pdL = 0.0f, pdR = 0.0f;
        entry.frame (dryL, dryR, pdL, pdR, phase);

        const auto lfo = quadratureOf (phase);
        float read[combCount];
        for (std::size_t k = 0; k < combCount; k += 2)
        {
            dsp::DelayLine::Tap first, second;
            swayedTaps (lfo, k, first, second);
            read[k] = tankLines[k].read (first);
            read[k + 1] = tankLines[k + 1].read (second);
        }

        for (std::size_t k = 0; k < combCount; ++k)
            damp[k] = dsp::flushed (onePoleFollow (damp[k], read[k], r.damp), denormalFlushLevel);

        for (std::size_t k = 0; k < combCount; ++k)
            tankLines[k].write (loops.gains[k] * damp[k] + combInputGain * (k % 2 == 0 ? pdL : pdR));
        float accL = 0.0f, accR = 0.0f;
        for (std::size_t k = 0; k < combCount; k += 2)
        {
            accL += combOutputGain * read[k];
            accR += combOutputGain * read[k + 1];
        }

        const float outL = allPass (shortLines[1], outputTaps[1], 0.55f, allPass (shortLines[0], outputTaps[0], 0.65f, accL));
        const float outR = allPass (shortLines[3], outputTaps[3], 0.55f, allPass (shortLines[2], outputTaps[2], 0.65f, accR));
        exitReverb (r.width, outL, outR, wetL, wetR);
    });

    lfoPhase = phase;
    reverb.damp = damp;
}

void TimeEngine::processShimmerSpan (float* left, float* right, int frames, const float* p) noexcept
{
    if (frames == 1)
        return runFrames (left, right, 1, p, [this, p] (float& dryL, float& dryR, float& wetL, float& wetR) { processShimmer (p, dryL, dryR, wetL, wetR); });

    ReverbRoles r;
    r.decay = p[1];
    r.damping = p[3];
    r.size = p[4];
    r.width = p[5];
    const auto entry = enterReverbSpan (r);
    const float shift = p[0];
    const float feedback = p[2];
    readyDiffusionTaps (fixedTaps, fixedTapsReady, shortLines, sampleRate);
    updateLoopTable (r.size, r.size, r.decay, chamberBaseMs, chamberStepMs, chamberLineCount);

    constexpr double windowSeconds = 0.06;
    constexpr double minimumDelaySeconds = 0.002;
    const double ratio = shimmerRatio.get (shift, [] (float semitones) { return std::exp2 (static_cast<double> (semitones) / 12.0); });
    const double window = windowSeconds * sampleRate;
    const double offset = minimumDelaySeconds * sampleRate;
    const double shimmerStep = (1.0 - ratio) / window;
    constexpr float signs[chamberLineCount] = { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f };
    const float keep = 1.0f - feedback;

    double phase = lfoPhase;
    double shimmerPhase = reverb.shimmerPhase;
    DampMemories damp = reverb.damp;
    const auto diffusionL = fixedTaps[0], diffusionR = fixedTaps[1];
    auto& shifter = auxLines[shimmerLine];

    // The pitch shifter of one frame: the lines' mean written, read by two taps half a window
    // apart that sweep at the ratio, and crossfaded by a raised cosine.
    const auto pitchShift = [&](float sum) __attribute__ ((always_inline))
    {
        const float s = sum / static_cast<float> (chamberLineCount);
        shimmerPhase = wrapPhase (shimmerPhase + shimmerStep);
        const double phaseB = wrapPhase (shimmerPhase + 0.5);
        dsp::DelayLine::Tap tapA, tapB;
        shifter.tapsFor (Double2 (shimmerPhase, phaseB) * Double2 (window) + Double2 (offset), tapA, tapB);
        const float a = shifter.read (tapA);
        const float b = shifter.read (tapB);
        shifter.write (s);
        const auto w = static_cast<float> (0.5 - 0.5 * cosCycles (shimmerPhase));
        return b * (1.0f - w) + a * w;
    };

    // The shifter's taps sweep, so its line is read and written frame by frame in either case.
    const int run = tankRunBehind (entry, { diffusionL, diffusionR }, loops.taps, chamberLineCount);
    if (run >= shortestBlockRun)
    {
        const Float4 signsLow = Float4::load (signs), signsHigh = Float4::load (signs + 4);
        runInRuns (left, right, frames, run, p[mixIndex], [&] (const float* dryL, const float* dryR, float* wetL, float* wetR, int count) {
            TankRun<chamberLineCount> tank;
            tank.begin (*this, entry, dryL, dryR, { diffusionL, diffusionR }, loops.taps, count);
            Float4 low = Float4::load (damp.data()), high = Float4::load (damp.data() + 4);
            const Float4 gainsLow = Float4::load (loops.gains.data()), gainsHigh = Float4::load (loops.gains.data() + 4);
            for (int i = 0; i < count; ++i)
            {
                phase = wrapPhase (phase + entry.phaseStep);
                float inL = 0.0f, inR = 0.0f;
                tank.diffuse (i, r.diffusion, inL, inR);
                float x[8];
                const float sum = tank.damped (i, low, high, r.damp, x);

                const float shifted = pitchShift (sum);

                const float share = dsp::householderShare<chamberLineCount> (sum);
                const Float4 fed (feedback * shifted);
                const Float4 input (inL, inR, inL, inR);
                const Float4 loopLow = (low - Float4 (share)) * Float4 (keep) - signsLow * fed;
                const Float4 loopHigh = (high - Float4 (share)) * Float4 (keep) - signsHigh * fed;
                tank.store (i, gainsLow * loopLow + Float4 (lineInputGain) * input, gainsHigh * loopHigh + Float4 (lineInputGain) * input);
                float outL = 0.0f, outR = 0.0f;
                sumOutputs<chamberLineCount> (x, outL, outR);
                exitReverb (r.width, outL, outR, wetL[i], wetR[i]);
            }
            low.store (damp.data());
            high.store (damp.data() + 4);
            tank.end (*this, count);
        });
        lfoPhase = phase;
        reverb.shimmerPhase = shimmerPhase;
        reverb.damp = damp;
        return;
    }

    runSpan (left, right, frames, p[mixIndex], [&] (float dryL, float dryR, float& wetL, float& wetR) {
        float inL = 0.0f, inR = 0.0f;
        const float sum = TankRun<chamberLineCount>::enterFrame (*this, entry, diffusionL, diffusionR, r, dryL, dryR, phase, damp, inL, inR);

        const float shifted = pitchShift (sum);

        float mixed[chamberLineCount];
        dsp::householderMix<chamberLineCount> (damp.data(), sum, mixed);
        const float fed = feedback * shifted;
        float written[chamberLineCount];
        for (std::size_t k = 0; k < chamberLineCount; ++k)
        {
            const float loop = mixed[k] * keep - signs[k] * fed;
            written[k] = loops.gains[k] * loop + lineInputGain * (k % 2 == 0 ? inL : inR);
        }

        float outL = 0.0f, outR = 0.0f;
        feedLines<chamberLineCount> (tankLines, written, damp.data(), outL, outR);
        exitReverb (r.width, outL, outR, wetL, wetR);
    });

    lfoPhase = phase;
    reverb.shimmerPhase = shimmerPhase;
    reverb.damp = damp;
}

} // namespace kivsuite
