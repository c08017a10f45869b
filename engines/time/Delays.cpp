// The delays: four echo units on the two long lines of the pool (2.2 s each).
//
//  36 Faruel, tape echo: "time" with a slow wow ("wow" x "age", up to +-2 ms at 0.37 Hz,
//     the right channel a little later in the cycle), a saturating write whose drive grows with
//     "age" (1 to 4), "tone" the corner of the feedback low-pass, "feedback" the echo level.
//  37 Gisbel, clocked bucket delay: the echo is sampled and held at a clock that spans the delay
//     time with 1024 stages (1 kHz to the sample rate); "colour" blends the held signal in and
//     lowers the low-pass towards the clock, "tone" caps that corner, "noise" adds clock hiss
//     into the line.
//  38 Hovrel, crossed stereo echo: free left and right times ("timeL", "timeR"); "crossfeed"
//     sends each echo into the other side's line (1 is ping-pong), "damping" darkens repeats.
//  39 Istrel, four-tap line: one mono line with four taps of their own time, gain (polarity
//     included) and constant-power pan, normalised by the total tap gain; the taps' sum feeds
//     back through "damping".
//
// Every delay reads before it writes, at least one sample late, and advances the engine's slow
// phase at 0.37 Hz. 36 to 38 end with a mid/side width stage ("width" 0 is a mono echo).

#include "TimeEngine.h"

#include "TimeBlocks.h"
#include "TimeProducts.h"

#include <algorithm>
#include <cmath>

namespace kivsuite
{
namespace
{
    using namespace timeblocks;
    using namespace timeproducts;

    constexpr double delayModulationHz = 0.37;

    // The tape echo's right channel wows 0.11 cycles behind the left.
    const Quadrature tapeRightOffset = quadratureOf (0.11);

    /** Delay read position of a time in ms (the line's read raises it to one sample). */
    double delayFor (double milliseconds, double rate) noexcept
    {
        return millisecondsToSamples (milliseconds, rate);
    }
} // namespace

void TimeEngine::advanceDelayModulation() noexcept
{
    // All four delays advance the slow phase; only the tape echo uses it.
    lfoPhase = advancePhase (lfoPhase, delayModulationHz, sampleRate);
}

namespace
{
    /** The stereo echoes' exit stage: width 0 is a mono echo, 2 doubles the side signal. */
    void applyWidth (float width, float oL, float oR, float& wetL, float& wetR) noexcept
    {
        const float mid = (oL + oR) * 0.5f;
        const float side = (oL - oR) * 0.5f * width;
        wetL = mid + side;
        wetR = mid - side;
    }
} // namespace

//==============================================================================
void TimeEngine::processTapeEcho (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    advanceDelayModulation();

    const float time = p[0];
    const float feedback = p[1];
    const float age = p[2];
    const float tone = p[3];
    const float wow = p[4];

    // Wow: up to 2 ms either way.
    constexpr double maximumWowMs = 2.0;
    const double depthSamples = delayFor (maximumWowMs * static_cast<double> (age) * static_cast<double> (wow), sampleRate);
    const double timeSamples = delayFor (time, sampleRate);
    const auto lfo = quadratureOf (lfoPhase);

    const float rL = longLines[leftLine].read (timeSamples + lfo.sin * depthSamples);
    const float rR = longLines[rightLine].read (timeSamples + sinOfSum (lfo, tapeRightOffset) * depthSamples);

    const float gain = echoGain.get (tone, [this] (float hz) { return onePoleGain (hz, sampleRate); });
    echo.feedback[0] = dsp::flushed (onePoleFollow (echo.feedback[0], rL, gain), denormalFlushLevel);
    echo.feedback[1] = dsp::flushed (onePoleFollow (echo.feedback[1], rR, gain), denormalFlushLevel);

    // Saturating write: tanh at a drive of 1 (new tape) to 4 (old), scaled back so that small
    // signals pass at unity and the line never holds more than 1 / drive.
    constexpr float maximumExtraDrive = 3.0f;
    const float drive = 1.0f + maximumExtraDrive * age;
    longLines[leftLine].write (tanhViaDouble ((dryL + feedback * echo.feedback[0]) * drive) / drive);
    longLines[rightLine].write (tanhViaDouble ((dryR + feedback * echo.feedback[1]) * drive) / drive);

    // The unfiltered reads are the echo.
    applyWidth (p[5], rL, rR, wetL, wetR);
}

//==============================================================================
void TimeEngine::processBucketDelay (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    advanceDelayModulation();

    const float time = p[0];
    const float feedback = p[1];
    const float colour = p[2];
    const float tone = p[3];
    const float noise = p[4];

    const auto tap = timeTaps[0].get (time, [this] (float ms) { return longLines[leftLine].tapFor (delayFor (ms, sampleRate)); });
    const float rL = longLines[leftLine].read (tap);
    const float rR = longLines[rightLine].read (tap);

    // 1024 stages clocked to span the delay time, between 1 kHz and the sample rate.
    constexpr double stageClockHzMs = 1024.0 * 1000.0; // 1024 stages, time in ms
    constexpr double minimumClockHz = 1000.0;
    const double clock = atMost (atLeast (stageClockHzMs / static_cast<double> (time), minimumClockHz), sampleRate);

    echo.bucketClock += clock / sampleRate;
    if (echo.bucketClock >= 1.0)
    {
        echo.bucketClock -= 1.0;
        echo.bucketHeld = { rL, rR };
    }

    // The colour also pulls the low-pass towards the clock: 0.45 of it at colour 0, 0.15 at 1.
    const double cornerHz = atMost (static_cast<double> (tone), (0.45 - 0.3 * static_cast<double> (colour)) * clock);
    const float gain = bucketGain.get (cornerHz, [this] (double hz) { return onePoleGain (hz, sampleRate); });

    // The noise generator steps twice every frame, left first, whatever the noise level.
    echo.feedback[0] = dsp::flushed (onePoleFollow (echo.feedback[0], colour * echo.bucketHeld[0] + (1.0f - colour) * rL, gain), denormalFlushLevel);
    const float u = dsp::congruentialNoise (noiseSeed);
    longLines[leftLine].write (tanhViaDouble (dryL + feedback * echo.feedback[0] + u * noise));

    echo.feedback[1] = dsp::flushed (onePoleFollow (echo.feedback[1], (1.0f - colour) * rR + colour * echo.bucketHeld[1], gain), denormalFlushLevel);
    const float v = dsp::congruentialNoise (noiseSeed);
    longLines[rightLine].write (tanhViaDouble (dryR + feedback * echo.feedback[1] + v * noise));

    // The filtered, clock-coloured signals are the echo.
    applyWidth (p[5], echo.feedback[0], echo.feedback[1], wetL, wetR);
}

//==============================================================================
void TimeEngine::processCrossedEcho (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    advanceDelayModulation();

    const float timeL = p[0];
    const float timeR = p[1];
    const float feedback = p[2];
    const float crossfeed = p[3];
    const float damping = p[4];

    const auto makeTap = [this] (float ms) { return longLines[leftLine].tapFor (delayFor (ms, sampleRate)); };
    const float rL = longLines[leftLine].read (timeTaps[0].get (timeL, makeTap));
    const float rR = longLines[rightLine].read (timeTaps[1].get (timeR, makeTap));

    const float gain = echoGain.get (damping, [this] (float hz) { return onePoleGain (hz, sampleRate); });

    echo.feedback[0] = dsp::flushed (onePoleFollow (echo.feedback[0], (1.0f - crossfeed) * rL + crossfeed * rR, gain), denormalFlushLevel);
    longLines[leftLine].write (dryL + feedback * echo.feedback[0]);

    echo.feedback[1] = dsp::flushed (onePoleFollow (echo.feedback[1], (1.0f - crossfeed) * rR + crossfeed * rL, gain), denormalFlushLevel);
    longLines[rightLine].write (dryR + feedback * echo.feedback[1]);

    applyWidth (p[5], rL, rR, wetL, wetR);
}

//==============================================================================
void TimeEngine::processFourTaps (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    advanceDelayModulation();

    constexpr int tapCount = 4;
    constexpr int valuesPerTap = 3; // time, gain, pan
    const float feedback = p[12];
    const float damping = p[13];

    const float in = (dryL + dryR) * 0.5f;

    // Normalised by the total tap gain, so that four loud taps do not pile up.
    float norm = 1.0f;
    for (int i = 0; i < tapCount; ++i)
        norm += std::fabs (p[i * valuesPerTap + 1]);

    float outL = 0.0f, outR = 0.0f;
    for (int i = 0; i < tapCount; ++i)
    {
        const float time = p[i * valuesPerTap];
        const float gain = p[i * valuesPerTap + 1];
        const float pan = p[i * valuesPerTap + 2];
        const auto index = static_cast<std::size_t> (i);

        // Constant-power pan: -1 fully left, +1 fully right, both at sqrt (1/2) in the centre.
        const float panL = tapLeftGains[index].get (pan, [] (float x) { return std::sqrt ((1.0f - x) / 2.0f); });
        const float panR = tapRightGains[index].get (pan, [] (float x) { return std::sqrt ((1.0f + x) / 2.0f); });

        const auto position = timeTaps[index].get (time, [this] (float ms) { return longLines[leftLine].tapFor (delayFor (ms, sampleRate)); });
        const float tap = longLines[leftLine].read (position) * gain / norm;
        outL += panL * tap;
        outR += panR * tap;
    }

    const float dampingGain = echoGain.get (damping, [this] (float hz) { return onePoleGain (hz, sampleRate); });
    echo.feedback[0] = dsp::flushed (onePoleFollow (echo.feedback[0], (outL + outR) * 0.5f, dampingGain), denormalFlushLevel);
    longLines[leftLine].write (in + feedback * echo.feedback[0]);

    wetL = outL;
    wetR = outR;
}

//==============================================================================
// The span routines: each module's frame above, with its work on the parameters (times, taps,
// gains and drive) done once for the span and its memories kept in registers over the frames.

void TimeEngine::processTapeEchoSpan (float* left, float* right, int frames, const float* p) noexcept
{
    if (frames == 1)
        return runFrames (left, right, 1, p, [this, p] (float& dryL, float& dryR, float& wetL, float& wetR) { processTapeEcho (p, dryL, dryR, wetL, wetR); });

    const float time = p[0];
    const float feedback = p[1];
    const float age = p[2];
    const float tone = p[3];
    const float wow = p[4];
    const float width = p[5];

    constexpr double maximumWowMs = 2.0;
    const double depthSamples = delayFor (maximumWowMs * static_cast<double> (age) * static_cast<double> (wow), sampleRate);
    const double timeSamples = delayFor (time, sampleRate);
    const double phaseStep = delayModulationHz / sampleRate;
    const float gain = echoGain.get (tone, [this] (float hz) { return onePoleGain (hz, sampleRate); });
    constexpr float maximumExtraDrive = 3.0f;
    const float drive = 1.0f + maximumExtraDrive * age;

    auto& lineL = longLines[leftLine];
    auto& lineR = longLines[rightLine];
    double phase = lfoPhase;
    Float2 memory (echo.feedback[0], echo.feedback[1]);

    // One frame's trip round the loop: the reads damped, then the tape's drive on what is written.
    const auto tapeLoop = [&](float dryL, float dryR, float rL, float rR) __attribute__ ((always_inline))
    {
        memory = dsp::flushed (onePoleFollow (memory, Float2 (rL, rR), Float2 (gain)), denormalFlushLevel);
        const Float2 driven = (Float2 (dryL, dryR) + Float2 (feedback) * memory) * Float2 (drive);
        return tanhViaDoublePair (driven.first(), driven.second()) / Float2 (drive);
    };

    // Without wow both reads sit at the echo time: time + sway x 0 is the time itself.
    const bool swaying = depthSamples != 0.0;
    dsp::DelayLine::Tap steadyL, steadyR;
    lineL.tapsFor (Double2 (timeSamples), steadyL, steadyR);

    // The reads come nearest at the time less the wow (and a slot for the rounding of the
    // sway): a run shorter than that reads only what came before it, and writes at its end.
    const double nearest = timeSamples - std::fabs (depthSamples) - 2.0;
    const int run = std::min (spanChunk, nearest < 2.0 ? 0 : static_cast<int> (nearest) - 1);
    if (run >= shortestBlockRun)
    {
        runInRuns (left, right, frames, run, p[mixIndex], [&] (const float* dryL, const float* dryR, float* wetL, float* wetR, int count) {
            float writtenL[spanChunk], writtenR[spanChunk];

            // The wow's taps for the whole run first, two frames to a register: the sway's sine
            // of each frame exactly as the frame takes it.
            // (The taps as plain arrays: an array of taps would be filled with defaults first.)
            double phases[spanChunk + 1];
            int slotsL[spanChunk + 1], slotsR[spanChunk + 1];
            float fractionsL[spanChunk + 1], fractionsR[spanChunk + 1];
            for (int i = 0; i < count; ++i)
            {
                phase = wrapPhase (phase + phaseStep);
                phases[i] = phase;
            }
            if (swaying)
            {
                phases[count] = phase;
                for (int i = 0; i < count; i += 2)
                {
                    const auto lfo = quadratureOf (Double2::load (phases + i));
                    const Double2 swayR = lfo.sin * Double2 (tapeRightOffset.cos) + lfo.cos * Double2 (tapeRightOffset.sin);
                    dsp::DelayLine::Tap l0, l1, r0, r1;
                    lineL.tapsFor (Double2 (timeSamples) + lfo.sin * Double2 (depthSamples), l0, l1);
                    lineL.tapsFor (Double2 (timeSamples) + swayR * Double2 (depthSamples), r0, r1);
                    slotsL[i] = l0.slotsBack;
                    slotsL[i + 1] = l1.slotsBack;
                    slotsR[i] = r0.slotsBack;
                    slotsR[i + 1] = r1.slotsBack;
                    fractionsL[i] = l0.fraction;
                    fractionsL[i + 1] = l1.fraction;
                    fractionsR[i] = r0.fraction;
                    fractionsR[i + 1] = r1.fraction;
                }
            }
            else
            {
                for (int i = 0; i < count; ++i)
                {
                    slotsL[i] = steadyL.slotsBack;
                    slotsR[i] = steadyR.slotsBack;
                    fractionsL[i] = steadyL.fraction;
                    fractionsR[i] = steadyR.fraction;
                }
            }

            for (int i = 0; i < count; ++i)
            {
                const float rL = lineL.readAfter ({ slotsL[i], fractionsL[i] }, i);
                const float rR = lineR.readAfter ({ slotsR[i], fractionsR[i] }, i);
                const Float2 written = tapeLoop (dryL[i], dryR[i], rL, rR);
                writtenL[i] = written.first();
                writtenR[i] = written.second();

                applyWidth (width, rL, rR, wetL[i], wetR[i]);
            }
            lineL.writeSpan (writtenL, count);
            lineR.writeSpan (writtenR, count);
        });
        lfoPhase = phase;
        echo.feedback = { memory.first(), memory.second() };
        return;
    }

    runSpan (left, right, frames, p[mixIndex], [&] (float dryL, float dryR, float& wetL, float& wetR) {
        phase = wrapPhase (phase + phaseStep);
        dsp::DelayLine::Tap tapL = steadyL, tapR = steadyR;
        if (swaying)
        {
            const auto lfo = quadratureOf (phase);
            const Double2 sway (lfo.sin, sinOfSum (lfo, tapeRightOffset));
            lineL.tapsFor (Double2 (timeSamples) + sway * Double2 (depthSamples), tapL, tapR);
        }
        const float rL = lineL.read (tapL);
        const float rR = lineR.read (tapR);
        const Float2 written = tapeLoop (dryL, dryR, rL, rR);
        lineL.write (written.first());
        lineR.write (written.second());

        applyWidth (width, rL, rR, wetL, wetR);
    });

    lfoPhase = phase;
    echo.feedback = { memory.first(), memory.second() };
}

void TimeEngine::processBucketDelaySpan (float* left, float* right, int frames, const float* p) noexcept
{
    if (frames == 1)
        return runFrames (left, right, 1, p, [this, p] (float& dryL, float& dryR, float& wetL, float& wetR) { processBucketDelay (p, dryL, dryR, wetL, wetR); });

    const float time = p[0];
    const float feedback = p[1];
    const float colour = p[2];
    const float tone = p[3];
    const float noise = p[4];
    const float width = p[5];

    const auto tap = timeTaps[0].get (time, [this] (float ms) { return longLines[leftLine].tapFor (delayFor (ms, sampleRate)); });
    constexpr double stageClockHzMs = 1024.0 * 1000.0;
    constexpr double minimumClockHz = 1000.0;
    const double clock = atMost (atLeast (stageClockHzMs / static_cast<double> (time), minimumClockHz), sampleRate);
    const double clockStep = clock / sampleRate;
    const double cornerHz = atMost (static_cast<double> (tone), (0.45 - 0.3 * static_cast<double> (colour)) * clock);
    const float gain = bucketGain.get (cornerHz, [this] (double hz) { return onePoleGain (hz, sampleRate); });
    const float rest = 1.0f - colour;
    const double phaseStep = delayModulationHz / sampleRate;

    auto& lineL = longLines[leftLine];
    auto& lineR = longLines[rightLine];
    double phase = lfoPhase;
    double bucketClock = echo.bucketClock;
    float heldL = echo.bucketHeld[0], heldR = echo.bucketHeld[1];
    Float2 memory (echo.feedback[0], echo.feedback[1]);
    std::uint32_t seed = noiseSeed;

    // One frame's trip round the loop: the bucket clock's hold, the colour's blend of held and
    // fresh reads damped, the clock noise added and the written sample saturated.
    const auto bucketLoop = [&](float dryL, float dryR, float rL, float rR) __attribute__ ((always_inline))
    {
        bucketClock += clockStep;
        if (bucketClock >= 1.0)
        {
            bucketClock -= 1.0;
            heldL = rL;
            heldR = rR;
        }

        // Each side's sum in the frame's order: the left takes the held sample first.
        const Float2 x = Float2 (colour * heldL, rest * rR) + Float2 (rest * rL, colour * heldR);
        memory = dsp::flushed (onePoleFollow (memory, x, Float2 (gain)), denormalFlushLevel);
        const float u = dsp::congruentialNoise (seed);
        const float v = dsp::congruentialNoise (seed);
        const Float2 sent = Float2 (dryL, dryR) + Float2 (feedback) * memory + Float2 (u, v) * Float2 (noise);
        return tanhViaDoublePair (sent.first(), sent.second());
    };

    const int run = runBehind ({ tap });
    if (run >= shortestBlockRun)
    {
        runInRuns (left, right, frames, run, p[mixIndex], [&] (const float* dryL, const float* dryR, float* wetL, float* wetR, int count) {
            float readL[spanChunk], readR[spanChunk], writtenL[spanChunk], writtenR[spanChunk];
            lineL.readSpan (tap, count, readL);
            lineR.readSpan (tap, count, readR);
            for (int i = 0; i < count; ++i)
            {
                phase = wrapPhase (phase + phaseStep);
                const Float2 written = bucketLoop (dryL[i], dryR[i], readL[i], readR[i]);
                writtenL[i] = written.first();
                writtenR[i] = written.second();
                applyWidth (width, memory.first(), memory.second(), wetL[i], wetR[i]);
            }
            lineL.writeSpan (writtenL, count);
            lineR.writeSpan (writtenR, count);
        });
    }
    else
    {
        runSpan (left, right, frames, p[mixIndex], [&] (float dryL, float dryR, float& wetL, float& wetR) {
            phase = wrapPhase (phase + phaseStep);
            const float rL = lineL.read (tap);
            const float rR = lineR.read (tap);
            const Float2 written = bucketLoop (dryL, dryR, rL, rR);
            lineL.write (written.first());
            lineR.write (written.second());

            applyWidth (width, memory.first(), memory.second(), wetL, wetR);
        });
    }

    lfoPhase = phase;
    echo.bucketClock = bucketClock;
    echo.bucketHeld = { heldL, heldR };
    echo.feedback = { memory.first(), memory.second() };
    noiseSeed = seed;
}

void TimeEngine::processCrossedEchoSpan (float* left, float* right, int frames, const float* p) noexcept
{
    if (frames == 1)
        return runFrames (left, right, 1, p, [this, p] (float& dryL, float& dryR, float& wetL, float& wetR) { processCrossedEcho (p, dryL, dryR, wetL, wetR); });

    const float feedback = p[2];
    const float crossfeed = p[3];
    const float damping = p[4];
    const float width = p[5];

    const auto makeTap = [this] (float ms) { return longLines[leftLine].tapFor (delayFor (ms, sampleRate)); };
    const auto tapL = timeTaps[0].get (p[0], makeTap);
    const auto tapR = timeTaps[1].get (p[1], makeTap);
    const float gain = echoGain.get (damping, [this] (float hz) { return onePoleGain (hz, sampleRate); });
    const float rest = 1.0f - crossfeed;
    const double phaseStep = delayModulationHz / sampleRate;

    auto& lineL = longLines[leftLine];
    auto& lineR = longLines[rightLine];
    double phase = lfoPhase;
    Float2 memory (echo.feedback[0], echo.feedback[1]);

    // One frame's trip round the loop: each side takes (1 - crossfeed) of its own echo plus
    // crossfeed of the other's, damped, under the dry input.
    const auto crossedLoop = [&](float dryL, float dryR, float rL, float rR) __attribute__ ((always_inline))
    {
        const Float2 own (rL, rR);
        const Float2 other (rR, rL);
        memory = dsp::flushed (onePoleFollow (memory, Float2 (rest) * own + Float2 (crossfeed) * other, Float2 (gain)), denormalFlushLevel);
        return Float2 (dryL, dryR) + Float2 (feedback) * memory;
    };

    const int run = runBehind ({ tapL, tapR });
    if (run >= shortestBlockRun)
    {
        runInRuns (left, right, frames, run, p[mixIndex], [&] (const float* dryL, const float* dryR, float* wetL, float* wetR, int count) {
            float readL[spanChunk], readR[spanChunk], writtenL[spanChunk], writtenR[spanChunk];
            lineL.readSpan (tapL, count, readL);
            lineR.readSpan (tapR, count, readR);
            for (int i = 0; i < count; ++i)
            {
                phase = wrapPhase (phase + phaseStep);
                const Float2 written = crossedLoop (dryL[i], dryR[i], readL[i], readR[i]);
                writtenL[i] = written.first();
                writtenR[i] = written.second();
                applyWidth (width, readL[i], readR[i], wetL[i], wetR[i]);
            }
            lineL.writeSpan (writtenL, count);
            lineR.writeSpan (writtenR, count);
        });
        lfoPhase = phase;
        echo.feedback = { memory.first(), memory.second() };
        return;
    }

    runSpan (left, right, frames, p[mixIndex], [&] (float dryL, float dryR, float& wetL, float& wetR) {
        phase = wrapPhase (phase + phaseStep);
        const float rL = lineL.read (tapL);
        const float rR = lineR.read (tapR);
        const Float2 written = crossedLoop (dryL, dryR, rL, rR);
        lineL.write (written.first());
        lineR.write (written.second());

        applyWidth (width, rL, rR, wetL, wetR);
    });

    lfoPhase = phase;
    echo.feedback = { memory.first(), memory.second() };
}

void TimeEngine::processFourTapsSpan (float* left, float* right, int frames, const float* p) noexcept
{
    if (frames == 1)
        return runFrames (left, right, 1, p, [this, p] (float& dryL, float& dryR, float& wetL, float& wetR) { processFourTaps (p, dryL, dryR, wetL, wetR); });

    constexpr int tapCount = 4;
    constexpr int valuesPerTap = 3;
    const float feedback = p[12];
    const float damping = p[13];

    float norm = 1.0f;
    for (int i = 0; i < tapCount; ++i)
        norm += std::fabs (p[i * valuesPerTap + 1]);

    std::array<dsp::DelayLine::Tap, tapCount> taps;
    float gains[tapCount], pansL[tapCount], pansR[tapCount];
    for (int i = 0; i < tapCount; ++i)
    {
        const auto index = static_cast<std::size_t> (i);
        const float pan = p[i * valuesPerTap + 2];
        gains[i] = p[i * valuesPerTap + 1];
        pansL[i] = tapLeftGains[index].get (pan, [] (float x) { return std::sqrt ((1.0f - x) / 2.0f); });
        pansR[i] = tapRightGains[index].get (pan, [] (float x) { return std::sqrt ((1.0f + x) / 2.0f); });
        taps[index] = timeTaps[index].get (p[i * valuesPerTap], [this] (float ms) { return longLines[leftLine].tapFor (delayFor (ms, sampleRate)); });
    }
    const float dampingGain = echoGain.get (damping, [this] (float hz) { return onePoleGain (hz, sampleRate); });
    const double phaseStep = delayModulationHz / sampleRate;

    auto& line = longLines[leftLine];
    double phase = lfoPhase;
    float memory = echo.feedback[0];

    const int run = runBehind ({ taps[0], taps[1], taps[2], taps[3] });
    if (run >= shortestBlockRun)
    {
        runInRuns (left, right, frames, run, p[mixIndex], [&] (const float* dryL, const float* dryR, float* wetL, float* wetR, int count) {
            // The taps' sums frame by frame in tap order, all frames of the run at once.
            float read[spanChunk], written[spanChunk];
            for (int i = 0; i < count; ++i)
                wetL[i] = wetR[i] = 0.0f;
            for (std::size_t t = 0; t < tapCount; ++t)
            {
                line.readSpan (taps[t], count, read);
                for (int i = 0; i < count; ++i)
                {
                    const float tap = read[i] * gains[t] / norm;
                    wetL[i] += pansL[t] * tap;
                    wetR[i] += pansR[t] * tap;
                }
            }
            for (int i = 0; i < count; ++i)
            {
                phase = wrapPhase (phase + phaseStep);
                const float in = (dryL[i] + dryR[i]) * 0.5f;
                memory = dsp::flushed (onePoleFollow (memory, (wetL[i] + wetR[i]) * 0.5f, dampingGain), denormalFlushLevel);
                written[i] = in + feedback * memory;
            }
            line.writeSpan (written, count);
        });
        lfoPhase = phase;
        echo.feedback[0] = memory;
        return;
    }

    runSpan (left, right, frames, p[mixIndex], [&] (float dryL, float dryR, float& wetL, float& wetR) {
        phase = wrapPhase (phase + phaseStep);
        const float in = (dryL + dryR) * 0.5f;

        float outL = 0.0f, outR = 0.0f;
        for (std::size_t i = 0; i < tapCount; ++i)
        {
            const float tap = line.read (taps[i]) * gains[i] / norm;
            outL += pansL[i] * tap;
            outR += pansR[i] * tap;
        }

        memory = dsp::flushed (onePoleFollow (memory, (outL + outR) * 0.5f, dampingGain), denormalFlushLevel);
        line.write (in + feedback * memory);

        wetL = outL;
        wetR = outR;
    });

    lfoPhase = phase;
    echo.feedback[0] = memory;
}

} // namespace kivsuite
