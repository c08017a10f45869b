/*
 * Renders spans of stereo frames: it limits the parameter values once per span, then for each
 * frame advances the LFO, runs the voices and applies the output gain. processSpan is the centre.
 * process hands it single frames, and it takes either a silent shortcut or a route chosen by
 * product, where lane products gather their voices before the frames and hand them back after.
 * updateFrameValues turns the limited values into coefficients in the shared frame struct, through
 * caches that are good for one sample rate only. prepare therefore has to run at each rate change,
 * and until its first run the output is silence.
 */
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"
#include "../dsp/WideLanes.h"

#include <algorithm>
#include <cmath>

namespace kivsuite
{
namespace
{
    namespace ip = instrumentparams;
    using namespace synthblocks;

    constexpr double defaultSampleRate = 48000.0;
    constexpr double minimumSampleRate = 8000.0;

    /** Fixed one-pole coefficient of the output smoother of the FM and bass products: it tames
        what the two half-steps leave near Nyquist, at any rate. */
    constexpr float outputSmoothing = 0.89585245f;

    /** The output trims: the mono products run louder than the polyphonic ones. */
    constexpr double monoOutputTrim = 0.8;
    constexpr double polyOutputTrim = 0.35;

    /** Envelope shapes: the decay covers 6 time constants in the decay time, the release 9. */
    constexpr double decayTimeConstants = 6.0;
    // After the full release time the envelope is down to e^-9, about 0.00012 or -78 dB. After the
    // decay time e^-6, about 0.25 %, of the distance to sustain is left.
    constexpr double releaseTimeConstants = 9.0;

    /** The tonewheels are MIDI notes -12 to 163. */
    constexpr int lowestWheelNote = -12;
    constexpr double concertA = 440.0;
    constexpr int concertANote = 69;
} // namespace

// The result indexes params directly, so callers must test for -1 before using it.
int InstrumentEngine::lfoRateIndex (int id) noexcept
{
    switch (id)
    {
        case ip::imbrel::id: return ip::imbrel::lforate;
        case ip::lemvar::id: return ip::lemvar::scanrate;
        case ip::morvaine::id: return ip::morvaine::tremrate;
        case ip::nalder::id: return ip::nalder::rotary;
        default: return -1;
    }
}

namespace
{
    // Reads the rate last limited into params. Products without an LFO get 0, which renderSilence
    // takes as "leave the phase alone".
    double lfoRate (int productId, const std::array<float, maxParameters>& p) noexcept
    {
        const int index = InstrumentEngine::lfoRateIndex (productId);
        return index >= 0 ? p[static_cast<std::size_t> (index)] : 0.0;
    }
} // namespace

//==============================================================================
InstrumentEngine::InstrumentEngine (int id)
    : productId (id),
      lfoParameter (lfoRateIndex (id)),
      spec (makeInstrumentSpec (id)),
      limits (spec)
{
    for (int i = 0; i < spec.paramCount; ++i)
        params[static_cast<std::size_t> (i)] = limits.defaults[static_cast<std::size_t> (i)];
    // Starts with the product's own voice loop. processSpan changes this only for the two products
    // that also have a one-by-one loop.
    voiceRoutine = id;
    setWideVoices (true);
}

void InstrumentEngine::prepare (double newSampleRate) noexcept
{
    // A rate that is too low is replaced, not raised to the minimum: 7999 gives 48000, while 8000
    // is kept.
    sampleRate = std::isfinite (newSampleRate) && newSampleRate >= minimumSampleRate ? newSampleRate : defaultSampleRate;
    inverseRate = 1.0 / sampleRate;

    voices.fill (InstrumentVoice {});
    // Has to agree with the voice pool just cleared, because the silence test trusts this count
    // and never looks at the voices.
    soundingVoices = 0;
    keyStamps.fill (0);
    keyVelocities.fill (0.0f);
    pitchBend = 0.0;
    lfoPhase = 0.0;
    noteCounter = 0;
    wheelPhases.fill (0.0);
    wheelOutputs.fill (0.0f);
    outputSmoother.fill (0.0f);
    // Reseeding makes the noise repeat exactly after every prepare.
    noiseState = noiseSeed;

    // Index i stands for MIDI note i - 12, so index 81 is note 69 at 440 Hz and index 0 is about
    // 4.09 Hz.
    for (int i = 0; i < wheelCount; ++i)
        noteFrequencies[static_cast<std::size_t> (i)] = concertA * std::exp2 ((i + lowestWheelNote - concertANote) / 12.0);

    // The caches compare only the parameter value, while many of their formulas also use the rate.
    // Without this, an unchanged attack time would keep the step of the old rate.
    invalidateCaches();
    // The fresh kit pitch is NaN, which equals no pitch, so increments from the old rate cannot
    // pass for current ones.
    drumIncrements = DrumIncrements {};

    if (productId == ip::lemvar::id)
        buildWavetables();

    prepared = true;
}

// Every Cached member has to be listed here. One left out could keep a coefficient across a rate
// change.
void InstrumentEngine::invalidateCaches() noexcept
{
    for (auto* cache : { &attackStep, &decayCoefficient, &releaseCoefficient, &glideCoefficient, &outputGain,
                         &detuneRatio, &kitPitchRatio, &noiseLowpassCoefficient, &lemvarFilterGain, &tonewheelBend })
        cache->forget();
    for (auto& cache : drawbarGains)
        cache.forget();
}

//==============================================================================
void InstrumentEngine::process (float& left, float& right, const float* values) noexcept
{
    processSpan (&left, &right, 1, values);
}

void InstrumentEngine::processSpan (float* left, float* right, int frames, const float* values) noexcept
{
    // An empty or negative span touches neither the buffers nor the LFO and wheels.
    if (frames <= 0)
        return;
    if (! prepared || spec.paramCount == 0)
    {
        std::fill (left, left + frames, 0.0f);
        std::fill (right, right + frames, 0.0f);
        return;
    }

    // The values hold for the whole span, so they are limited once. With no voice sounding only
    // the LFO's rate is needed (and the output level while the output smoother still decays);
    // a span that starts silent stays silent, since notes start between spans.
    if (isSilent())
    {
        // renderSilence takes its rate from params, so this one value must be refreshed first. The
        // other parameters may stay stale until a span with sound reads them all.
        if (lfoParameter >= 0)
            readParameter (values, lfoParameter);
        renderSilence (frames);
        std::fill (left, left + frames, 0.0f);
        std::fill (right, right + frames, 0.0f);
        return;
    }

    readParameters (values);
    // Cycles per frame: a rate of 6 Hz at 48000 gives 0.000125.
    const double lfoIncrement = (lfoParameter >= 0 ? params[static_cast<std::size_t> (lfoParameter)] : 0.0) / sampleRate;
    if (lfoParameter < 0)
        updateFrameValues(); // the whole span's; with an LFO each frame forms its own
    // The products whose voices run in lanes gather them for the span and hand them back after.
    if (productId == ip::korvel::id)
    {
        // The operators run ahead of the frames, a stretch at a time.
        beginKorvelSpan();
        for (int start = 0; start < frames; start += SpanLanes::operatorFrames)
        {
            // A span of 150 frames runs as stretches of 64, 64 and 22, so the operator rows never
            // overflow.
            const int stretch = std::min (frames - start, SpanLanes::operatorFrames);
            renderKorvelOperators (stretch);
            for (int i = start; i < start + stretch; ++i)
            {
                // Selects the row of precomputed operator samples for this frame, counted from the
                // start of the stretch and not of the span.
                spanLanes.operatorFrame = i - start;
                renderFrame (left[i], right[i], lfoIncrement);
            }
        }
        endKorvelSpan();
        return;
    }

    if (productId == ip::morvaine::id)
        beginMorvaineSpan();
    else if (productId == ip::imbrel::id)
    {
        // The plain build's lanes pay for their gathering only over more than one frame.
        voiceRoutine = wideVoices || frames > 1 ? productId : imbrelOneByOne;
        // The one-by-one values 0 and 1 lie outside the product IDs, so equality with productId
        // means the lanes were chosen.
        if (voiceRoutine == productId)
            beginImbrelSpan();
    }
    else if (productId == ip::lemvar::id)
    {
        voiceRoutine = wideVoices || frames > 1 ? productId : lemvarOneByOne;
        if (voiceRoutine == productId)
            beginLemvarSpan();
    }
    else if (productId == ip::nalder::id)
        beginNalderSpan();
    for (int i = 0; i < frames; ++i)
        renderFrame (left[i], right[i], lfoIncrement);
    // The two products with a one-by-one loop are tested by voiceRoutine here, so that lanes which
    // were not gathered for this span are never written back over the voices.
    if (productId == ip::morvaine::id)
        endMorvaineSpan();
    else if (voiceRoutine == ip::imbrel::id)
        endImbrelSpan();
    else if (voiceRoutine == ip::lemvar::id)
        endLemvarSpan();
    else if (productId == ip::nalder::id)
        finishLanes();
}

void InstrumentEngine::padSpanLanes() noexcept
{
    // The lanes after the last voice of a group of four run with the others: quiet, finite ones.
    auto& o = spanLanes;
    // With 5 voices lanes 5 to 7 are filled; with 0, 4 or 16 none are. This also clears what a
    // fuller earlier span left in those lanes.
    for (auto lane = static_cast<std::size_t> (o.count); lane % 4 != 0; ++lane)
    {
        o.active[lane] = false;
        o.activeMask[lane] = 0;
        o.stage[lane] = 0.0;
        for (std::size_t i = 0; i < 4; ++i)
        {
            o.phases[i][lane] = 0.0;
            o.increments[i][lane] = 0.0;
            o.audible[i][lane] = 0;
        }
        o.feedback[lane] = o.time[lane] = o.velocity[lane] = o.samples[lane] = o.panLeft[lane] = o.panRight[lane] = 0.0;
        o.frequency[lane] = o.tracking[lane] = o.envelope[lane] = o.filterGain[lane] = 0.0;
        o.filter[0][lane] = o.filter[1][lane] = o.levelFraction[lane] = 0.0;
        // Levels 1 and 2 and note 0 are valid indices, so table and wheel lookups for a padding
        // lane stay in range.
        o.level[lane] = 1;
        o.note[lane] = 0;
        o.nextLevel[lane] = 2;
    }
}

// Enabling is only a request: the result is false when the wide code is not built in or the
// processor cannot run it.
bool InstrumentEngine::setWideVoices (bool enable) noexcept
{
#if KIV_WIDE_LANES
    wideVoices = enable && dsp::wideLanesAvailable();
#else
    (void)enable;
    wideVoices = false;
#endif
    return wideVoices;
}

void InstrumentEngine::advanceLfo (double increment) noexcept
{
    lfoPhase += increment;
    // Taking off the floor keeps the phase in [0, 1) even when an increment exceeds a whole cycle:
    // 2.25 becomes 0.25.
    if (lfoPhase >= 1.0)
        lfoPhase -= std::floor (lfoPhase);
}

void InstrumentEngine::renderSilence (int frames) noexcept
{
    // The LFO and the tonewheels keep turning through silence, so that a later note finds them
    // where they would have been. A rate of 0 leaves the phase as it is.
    if (const double increment = lfoRate (productId, params) / sampleRate; increment != 0.0)
    {
        double phase = lfoPhase;
        // Adds frame by frame, with the same steps as advanceLfo, because a single frames *
        // increment would round differently and break the match with frame-by-frame calls.
        for (int i = 0; i < frames; ++i)
        {
            phase += increment;
            if (phase >= 1.0)
                phase -= std::floor (phase);
        }
        lfoPhase = phase;
    }

    if (productId == ip::nalder::id)
        for (int i = 0; i < frames; ++i)
            advanceTonewheels();
}

void InstrumentEngine::renderFrame (float& left, float& right, double lfoIncrement) noexcept
{
    // The phase moves before the voices run, so a frame is heard with its new LFO phase.
    advanceLfo (lfoIncrement);

    if (productId == ip::nalder::id)
        advanceTonewheels();

    // The last voice can end inside a span. The LFO and wheels have already moved by now, so
    // leaving early loses none of their motion.
    if (isSilent())
    {
        left = 0.0f;
        right = 0.0f;
        return;
    }

    double sumLeft = 0.0;
    double sumRight = 0.0;
    // With no voice left the sums stay 0, which lets the smoother below run out its tail.
    if (soundingVoices > 0)
        renderVoices (sumLeft, sumRight);

    auto outLeft = static_cast<float> (sumLeft);
    auto outRight = static_cast<float> (sumRight);

    if (productId == ip::korvel::id || productId == ip::pivrel::id)
    {
        // Closes about 90 % of the distance per frame: a step from 0 to 1 gives 0.896, then 0.989.
        // isSilent compares these memories with exactly 0, so the tail has to reach it before the
        // silent shortcut applies.
        outputSmoother[0] = flushMemory (outputSmoother[0] + outputSmoothing * (outLeft - outputSmoother[0]));
        outputSmoother[1] = flushMemory (outputSmoother[1] + outputSmoothing * (outRight - outputSmoother[1]));
        outLeft = outputSmoother[0];
        outRight = outputSmoother[1];
    }

    const double trim = isMono() ? monoOutputTrim : polyOutputTrim;
    // The cache is keyed on the decibels alone, which works because the trim is fixed by the
    // product. For a polyphonic product 0 dB gives 0.35.
    const double gain = outputGain.get (params[ip::output], [trim] (double db) { return std::pow (10.0, db / 20.0) * trim; });
    left = static_cast<float> (outLeft * gain);
    right = static_cast<float> (outRight * gain);
}

void InstrumentEngine::readParameters (const float* values) noexcept
{
    for (int i = 0; i < spec.paramCount; ++i)
        readParameter (values, i);
}

void InstrumentEngine::readParameter (const float* values, int index) noexcept
{
    const auto slot = static_cast<std::size_t> (index);
    const float v = values != nullptr ? values[index] : limits.defaults[slot];
    // Non-finite values are caught before the clamp, which would let a NaN through, and fall back
    // to the default instead of a limit.
    params[slot] = std::isfinite (v) ? std::clamp (v, limits.minimums[slot], limits.maximums[slot]) : limits.defaults[slot];
}

//==============================================================================
void InstrumentEngine::updateFrameValues() noexcept
{
    const double rate = sampleRate;
    const auto& p = params;

    if (productId != ip::orsel::id)
    {
        // The attack is a straight line: 0.01 s at 48000 is 480 steps of 1/480.
        frame.attackStep = attackStep.get (p[ip::attack], [rate] (double seconds) { return 1.0 / (seconds * rate); });
        frame.decayCoefficient = decayCoefficient.get (p[ip::decay], [rate] (double seconds) { return 1.0 - std::exp (-decayTimeConstants / (seconds * rate)); });
        frame.releaseFactor = releaseCoefficient.get (p[ip::release], [rate] (double seconds) { return std::exp (-releaseTimeConstants / (seconds * rate)); });
    }

    const int glideIndex = productId == ip::jastel::id ? ip::jastel::glide : productId == ip::pivrel::id ? ip::pivrel::glide
                                                                                                         : -1;
    if (glideIndex >= 0)
    {
        const float glide = p[static_cast<std::size_t> (glideIndex)];
        frame.gliding = glide > 0.0f;
        // The glide time is one time constant, so about 63 % of the distance is covered in it. A
        // time of 0 gives 1, which reaches the note in one sample.
        frame.glideCoefficient = glideCoefficient.get (glide, [rate] (double seconds) { return seconds > 0.0 ? 1.0 - std::exp (-1.0 / (seconds * rate)) : 1.0; });
    }

    switch (productId)
    {
        case ip::imbrel::id:
            frame.lfoSine = dsp::sinCyclesBranchless (lfoPhase);
            // The depth is in semitones: depth 1 at the sine's peak gives 2^(1/12), about 1.059.
            frame.vibratoRatio = std::exp2 (frame.lfoSine * p[ip::imbrel::lfodepth] / 12.0);
            // Dividing by 2400 gives half the detune in octaves, so multiplying one pitch by the
            // ratio and dividing another by it sets them the full detune apart.
            frame.detuneRatio = detuneRatio.get (p[ip::imbrel::detune], [] (double cents) { return std::exp2 (cents / 2400.0); });
            frame.filterDamping = filterDamping (p[ip::imbrel::resonance]);
            break;

        case ip::jastel::id:
            frame.filterDamping = filterDamping (p[ip::jastel::resonance]);
            break;

        case ip::lemvar::id:
        {
            frame.lfoSine = dsp::sinCyclesBranchless (lfoPhase);
            const double q = std::clamp (p[ip::lemvar::position] + p[ip::lemvar::scandepth] * frame.lfoSine, 0.0, 1.0);
            // The exponent runs from 0.5 at warp 0 through 1 to 2 at warp 1, so a position of 0.25
            // becomes 0.5, 0.25 or 0.0625. The ends 0 and 1 do not move.
            const double warped = std::pow (q, std::exp2 (2.0 * p[ip::lemvar::warp] - 1.0));
            const double framePosition = 2.0 * warped;
            // The cap at 1 keeps the upper neighbour inside the three stored frames: position 2
            // reads as frame 1 with fraction 1. The table family below works the same way.
            frame.tableFrame = std::min (static_cast<int> (framePosition), 1);
            frame.tableFrameFraction = framePosition - frame.tableFrame;
            const double table = p[ip::lemvar::table];
            frame.tableFamily = std::min (static_cast<int> (table), 1);
            frame.tableFamilyFraction = table - frame.tableFamily;
            frame.lemvarFilterGain = lemvarFilterGain.get (p[ip::lemvar::cutoff], [rate] (double cutoff) { return filterGain (std::fmax (cutoff, minimumCutoffHz), rate); });
            frame.filterDamping = filterDamping (p[ip::lemvar::resonance]);
            break;
        }

        case ip::morvaine::id:
            frame.lfoSine = dsp::sinCyclesBranchless (lfoPhase);
            // Only ever lowers the level: at depth 0.6 the factor swings from 1 down to 0.4, with
            // 0.7 at the sine's zero.
            frame.tremolo = 1.0 - (0.5 * frame.lfoSine + 0.5) * p[ip::morvaine::tremdepth];
            break;

        case ip::nalder::id:
        {
            frame.lfoSine = dsp::sinCyclesBranchless (lfoPhase);
            for (int bar = 0; bar < ip::nalder::drawbarCount; ++bar)
            {
                const auto slot = static_cast<std::size_t> (bar);
                // Relies on the drawbar parameters following draw16 without gaps, in the same
                // order as the gains.
                frame.drawbarGains[slot] = drawbarGains[slot].get (p[static_cast<std::size_t> (ip::nalder::draw16 + bar)], [] (double d) {
                    // 3 dB per drawbar step, unity at 8; the last step down to 0 fades linearly.
                    if (d <= 0.0)
                        return 0.0;
                    const double gain = std::pow (10.0, 0.15 * (d - 8.0));
                    // Bar 7 gives about 0.708 and bar 1 about 0.089. At 0.5 the gain of 0.075 is
                    // halved to 0.0375, so the curve meets 0 without a jump.
                    return d < 1.0 ? gain * d : gain;
                });
            }
            // Full depth swings the pan to 0.7 either way, short of the hard sides.
            const double pan = 0.7 * p[ip::nalder::depth] * frame.lfoSine;
            frame.panLeft = panLeftGain (pan);
            frame.panRight = panRightGain (pan);
            break;
        }

        case ip::orsel::id:
            frame.kitPitch = kitPitchRatio.get (p[ip::orsel::pitch], [] (double semitones) { return std::exp2 (semitones / 12.0); });
            // A tail of 0.5 leaves the decay time as set; a tail of 0 halves it.
            frame.drumDecay = (p[ip::orsel::tail] + 0.5) * p[ip::decay];
            frame.drumLength = greater (15.0 * frame.drumDecay, 0.1);
            // The cutoff runs from 900 Hz at tone 0 to 10900 Hz at tone 1. Tone 0.5 is 5900 Hz, a
            // coefficient of about 0.54 at 48000.
            frame.noiseLowpassCoefficient = noiseLowpassCoefficient.get (p[ip::orsel::tone], [rate] (double tone) { return 1.0 - std::exp (-twoPi * (900.0 + 10000.0 * tone) / rate); });
            break;

        default:
            break;
    }
}

} // namespace kivsuite
