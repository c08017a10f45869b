// Vocal presence (49), and the pitch products: the decimated autocorrelation pitch detector,
// scale snapping, the two-tap window pitch shifter, pitch correction (50) and dual harmony (51).
#include "ColourEngine.h"

#include "ColourSpan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace kivsuite
{
using namespace colourblocks;

namespace
{
    constexpr float silenceFloor = 1.0e-9f;   // level follower floor for the dB conversion
    constexpr float frontThresholdDb = 24.0f; // "front" 1 sets the threshold at -24 dB
    constexpr float frontMakeUpDb = 3.0f;
    constexpr float frontSlope = 0.6f;

    // The level follower holds at most +60 dBFS, far above any programme level. Taken at face
    // value, one block of a hostile host's 1e30 samples would hold the gain some 500 dB down for
    // the 15 s the 180 ms release needs to come back; capped, the product sounds again at once
    // and is back to normal within about a second.
    constexpr float followerCeiling = 1000.0f;

    constexpr int detectorHop = 128; // decimated samples between two analyses
    constexpr double quietEnergy = 1.0e-4;
    constexpr double highestPitchHz = 1000.0;
    constexpr double lowestPitchHz = 65.0;
    constexpr int minimumLag = 2;
    constexpr int maximumLag = 400;
    constexpr double peakThreshold = 0.88;    // a falling correlation after a peak this high ends the search
    constexpr double fallbackThreshold = 0.7; // otherwise the best lag counts only above this
    constexpr double tinyEnergyProduct = 1.0e-20;
    constexpr double tinyDenominator = 1.0e-10;

    constexpr double referenceNote = 69.0; // A4
    constexpr double referenceHz = 440.0;
    constexpr double unpitchedNote = 60.0; // the note assumed when nothing is detected

    constexpr float shiftThreshold = 1.0e-4f; // ratios closer to 1 than this do not shift
    constexpr float harmonyLevel = 0.6f;

    /** A smoothed pitch ratio; one that is not finite restarts from 1, the neutral ratio. */
    KIV_DSP_INLINE float followRatio (float ratio, float target, float gain) noexcept
    {
        const float next = ratio + (target - ratio) * gain;
        return std::isfinite (next) ? next : 1.0f;
    }

    /** Advances a window phase in cycles by (1 - ratio) / window and wraps it to [0, 1). */
    KIV_DSP_INLINE double advanceWindowPhase (double phase, float ratio, double window) noexcept
    {
        phase += (1.0 - static_cast<double> (ratio)) / window;
        phase -= std::floor (phase);
        return std::isfinite (phase) ? phase : 0.0;
    }

    /** The crossfade weight of tap A at a phase: 0 where tap A jumps, 1 half a window later. */
    KIV_DSP_INLINE float windowWeight (double phase) noexcept
    {
        return static_cast<float> (0.5 - 0.5 * std::cos (twoPi * phase));
    }

    double noteOf (float pitchHz) noexcept
    {
        return pitchHz > 0.0f ? referenceNote + 12.0 * std::log2 (pitchHz / referenceHz) : unpitchedNote;
    }
} // namespace

//==============================================================================
void ColourEngine::vocalSpan (float* left, float* right, int frames, const float* values) noexcept
{
    const float front = values[0];

    // A peak follower (6 ms attack, 180 ms release) drives a gentle compressor whose threshold,
    // slope and make-up all grow with "front". The comparisons below pick what std::fmax and
    // std::fmin would: the peaks and the follower are always finite, and a level that is not (a
    // non-finite "front") gives the constant 0, as std::fmax does.
    const float threshold = frontThresholdDb * front;
    const float makeUp = frontMakeUpDb * front;
    const float slope = frontSlope * front;

    // Weight lifts the band below "body", clarity the band above 3500 Hz.
    const float bodyPole = splitPole.get (values[3], sampleRate);
    const float weightLift = parameterGain (values, 2) - 1.0f;
    const float clarityLift = parameterGain (values, 1) - 1.0f;

    float envelope = vocalEnvelope;
    Stereo body = splitState, low = midState;

    // `compressing` is whether "front" is not 0: std::true_type or std::false_type in long
    // spans, a bool in short ones.
    const auto follow = [&] (Stereo x, auto compressing) {
        const float leftPeak = std::fabs (x[0]), rightPeak = std::fabs (x[1]);
        const float peak = leftPeak > rightPeak ? leftPeak : rightPeak;
        const float previous = envelope;
        const float followed = flushMemory (previous + (peak - previous) * (previous < peak ? vocalAttackGain : vocalReleaseGain));
        envelope = followed < followerCeiling ? followed : followerCeiling;

        if (! compressing)
            return 1.0f; // "front" 0 gives 0 dB whatever the level
        const float levelDb = 20.0f * std::log10 (envelope > silenceFloor ? envelope : silenceFloor) + threshold;
        const float gainDb = makeUp - slope * (levelDb > 0.0f ? levelDb : 0.0f);
        if constexpr (std::is_same_v<decltype (compressing), bool>)
            return dsp::decibelsToGainByPow (gainDb);
        // Below the threshold the gain is the make-up alone, frame after frame: long spans
        // remember it (short ones, while "front" glides, would only pay for the comparison).
        return vocalGain.get (gainDb, [] (float dB) { return dsp::decibelsToGainByPow (dB); });
    };
    const auto shelves = [&] (Stereo x, float gain) {
        onePoleStep (body, x, bodyPole);
        onePoleStep (low, x, fixedMidGain);
        return (weightLift * body + x + (x - low) * clarityLift) * gain;
    };

    constexpr int blockFrames = 64;
    if (frames < blockFrames / 4)
    {
        runFrames<false> (left, right, frames, values, [&] (Stereo x, Stereo&) { return shelves (x, follow (x, front != 0.0f)); });
    }
    else
    {
        // Longer spans take the follower and its gains through a block first, so that the
        // library calls of the gain leave the shelves' loop alone; the sanitised input is
        // written back for that loop.
        const auto output = outputStageOf (values);
        float gains[blockFrames];
        for (int start = 0; start < frames; start += blockFrames)
        {
            const int count = std::min (blockFrames, frames - start);
            float* const l = left + start;
            float* const r = right + start;
            const auto followBlock = [&] (auto compressing) {
                for (int i = 0; i < count; ++i)
                {
                    const Stereo x = sanitisedFrame (l[i], r[i]);
                    l[i] = x[0];
                    r[i] = x[1];
                    gains[i] = follow (x, compressing);
                }
            };
            if (front != 0.0f)
                followBlock (std::true_type {});
            else
                followBlock (std::false_type {});
            for (int i = 0; i < count; ++i)
            {
                const Stereo x = stereo (l[i], r[i]);
                storeFrame (l[i], r[i], x, shelves (x, gains[i]), output.gain, output.mix);
            }
        }
    }

    vocalEnvelope = envelope;
    splitState = body;
    midState = low;
}

//==============================================================================
void ColourEngine::updatePitchDetector (float dryL, float dryR) noexcept
{
    // The detector sees the mono sum at about 8 kHz, without an anti-alias filter.
    if (++decimCount < decimation)
        return;
    decimCount = 0;

    float mono = (dryL + dryR) * 0.5f;
    if (! std::isfinite (mono)) // an overflowing sum would spoil the next 1024 analyses' input
        mono = 0.0f;

    const std::size_t newest = detectorWrite;
    detectorRing[newest] = mono;
    detectorWrite = (detectorWrite + 1) % detectorRingLength;

    if (++hopCount < detectorHop)
        return;
    hopCount = 0;

    detectedPitch = detectPitch (detectorRing.data(), newest, sampleRate / decimation, wideShaper);
    detectedNote = noteOf (detectedPitch);
}

namespace
{
    /** Lags correlated in one pass over the window: eight, in lanes of two or four doubles. */
    constexpr int lagsPerPass = 8;

    /** The sums of `lagsPerPass` consecutive lags from `lag` on, each lane over the window in
        time order with exactly the double operations of one lag's scalar loop: product of the
        newest samples with the delayed ones, and the delayed ones' energy. `reversed` holds the
        ring newest first, so that one lane per lag reads the delayed samples contiguously. */
    template <typename Sums>
    KIV_DSP_INLINE void correlateLags (const double* x, const double* reversed, int lag, double* products, double* energies) noexcept
    {
        constexpr std::size_t length = ColourEngine::detectorRingLength;
        constexpr std::size_t first = length - ColourEngine::detectorWindow;
        constexpr int groups = lagsPerPass / Sums::lanes;

        Sums product[groups] {}, lagEnergy[groups] {};
        for (std::size_t n = first; n < length; ++n)
        {
            const Sums newest (x[n]);
            // reversed[length - 1 - m] is x[m]: lane k of group g reads x[n - lag - g lanes - k].
            const double* delayed = reversed + (length - 1 - n) + static_cast<std::size_t> (lag);
            for (int g = 0; g < groups; ++g)
            {
                const Sums d = Sums::load (delayed + g * Sums::lanes);
                product[g] = product[g] + newest * d;
                lagEnergy[g] = lagEnergy[g] + d * d;
            }
        }

        for (int g = 0; g < groups; ++g)
        {
            product[g].store (products + g * Sums::lanes);
            lagEnergy[g].store (energies + g * Sums::lanes);
        }
    }

    void correlateNarrow (const double* x, const double* reversed, int lag, double* products, double* energies) noexcept
    {
        correlateLags<dsp::Double2> (x, reversed, lag, products, energies);
    }

#if KIV_WIDE_LANES
    __attribute__ ((target ("avx2"))) void correlateWide (const double* x, const double* reversed, int lag, double* products, double* energies) noexcept
    {
        correlateLags<dsp::Double4> (x, reversed, lag, products, energies);
    }
#endif
} // namespace

float ColourEngine::detectPitch (const float* ring, std::size_t newest, double rate, bool wideLanes) noexcept
{
    // The ring in time order, oldest first, so the sums below run over contiguous samples, and
    // newest first for the lags' lanes; both in double, as the sums take them.
    constexpr std::size_t length = detectorRingLength;
    std::array<double, length> x, reversed;
    for (std::size_t k = 0; k < length; ++k)
    {
        x[k] = ring[(newest + 1 + k) % length];
        reversed[length - 1 - k] = x[k];
    }

    constexpr std::size_t first = length - detectorWindow; // the oldest of the window

    double energy = 0.0;
    for (std::size_t n = first; n < length; ++n)
        energy += x[n] * x[n];
    if (energy < quietEnergy)
        return 0.0f;

    const int lowestLag = std::max (minimumLag, static_cast<int> (rate / highestPitchHz));
    const int highestLag = std::min (maximumLag, static_cast<int> (rate / lowestPitchHz));
    if (lowestLag > highestLag)
        return 0.0f;

    double previous = 0.0, best = -std::numeric_limits<double>::infinity();
    int bestLag = lowestLag;
    bool risen = false;

    double products[lagsPerPass], lagEnergies[lagsPerPass];
    static_cast<void> (wideLanes); // read only where the wide build exists
    for (int passLag = lowestLag; passLag <= highestLag; passLag += lagsPerPass)
    {
#if KIV_WIDE_LANES
        if (wideLanes)
            correlateWide (x.data(), reversed.data(), passLag, products, lagEnergies);
        else
#endif
            correlateNarrow (x.data(), reversed.data(), passLag, products, lagEnergies);

        for (int k = 0; k < lagsPerPass && passLag + k <= highestLag; ++k)
        {
            const int lag = passLag + k;
            const double energies = energy * lagEnergies[k];
            const double correlation = products[k] / (energies > tinyEnergyProduct ? std::sqrt (energies) : tinyDenominator);

            if (lag > lowestLag)
            {
                // The first peak of the normalised autocorrelation that is high enough is the
                // period; later peaks are its multiples.
                if (correlation < previous && risen && previous > peakThreshold)
                    return static_cast<float> (rate / (lag - 1));
                if (correlation > previous)
                    risen = true;
            }

            if (correlation > best)
            {
                best = correlation;
                bestLag = lag;
            }
            previous = correlation;
        }
    }

    return best > fallbackThreshold ? static_cast<float> (rate / bestLag) : 0.0f;
}

double ColourEngine::snapToScale (double target, float key, float scale) noexcept
{
    // Scale degrees above the key, major and natural minor.
    constexpr bool majorDegrees[12] = { true, false, true, false, true, true, false, true, false, true, false, true };
    constexpr bool minorDegrees[12] = { true, false, true, true, false, true, false, true, true, false, true, false };
    constexpr int reach = 7; // fifteen candidates: every scale has a note within seven semitones

    const double nearest = std::round (target);
    const double mode = std::round (static_cast<double> (scale));
    if (mode == 0.0 || ! std::isfinite (nearest))
        return nearest;

    const double tonic = std::round (static_cast<double> (key));
    const bool* degrees = mode == 1.0 ? majorDegrees : minorDegrees;

    // The degree of the lowest candidate above the tonic, in 0..11; each next candidate is one
    // degree higher.
    const double lowestDegree = std::fmod (std::fmod (nearest - reach - tonic, 12.0) + 12.0, 12.0);
    if (! (lowestDegree >= 0.0 && lowestDegree < 12.0))
        return nearest;
    auto degree = static_cast<int> (lowestDegree);

    double snapped = nearest, distance = std::numeric_limits<double>::infinity();
    for (int offset = -reach; offset <= reach; ++offset, degree = degree == 11 ? 0 : degree + 1)
    {
        if (! degrees[degree])
            continue;

        // Candidates rise, so keeping only strictly nearer ones leaves the lower one on a tie.
        const double candidate = nearest + offset;
        const double d = std::fabs (candidate - target);
        if (d < distance)
        {
            distance = d;
            snapped = candidate;
        }
    }
    return snapped;
}

KIV_DSP_INLINE ColourEngine::Stereo ColourEngine::readPitchRings (const RingPosition& at) const noexcept
{
    const Stereo first = stereo (pitchRings[0][at.first], pitchRings[1][at.first]);
    const Stereo second = stereo (pitchRings[0][at.second], pitchRings[1][at.second]);
    return first + (second - first) * at.fraction;
}

KIV_DSP_INLINE ColourEngine::Stereo ColourEngine::shiftPitch (double phase, float weight) const noexcept
{
    // Two taps half a window apart sweep through the lines at the rate that gives the ratio; each
    // fades out as it jumps back. Both lines have one length and one write index, so each tap
    // reads both channels at one position.
    double other = phase + 0.5;
    if (other >= 1.0)
        other -= 1.0;

    const auto length = pitchRings[0].size();
    const Stereo a = readPitchRings (ringPosition (length, pitchIndex, phase * shifterWindow + shifterBase));
    const Stereo b = readPitchRings (ringPosition (length, pitchIndex, other * shifterWindow + shifterBase));
    return a * weight + b * (1.0f - weight);
}

KIV_DSP_INLINE ColourEngine::Stereo ColourEngine::writePitchRings (Stereo dry) noexcept
{
    const auto length = pitchRings[0].size();
    pitchRings[0][pitchIndex] = dry[0];
    pitchRings[1][pitchIndex] = dry[1];
    const auto delayedIndex = indexBehind (pitchIndex, static_cast<std::size_t> (latency), length);
    return stereo (pitchRings[0][delayedIndex], pitchRings[1][delayedIndex]);
}

KIV_DSP_INLINE void ColourEngine::advancePitchRings() noexcept
{
    pitchIndex = pitchIndex + 1 < pitchRings[0].size() ? pitchIndex + 1 : 0;
}

//==============================================================================
KIV_DSP_INLINE void ColourEngine::correctionFrames (float* left, float* right, int frames, const float* values) noexcept
{
    const float key = values[0], scale = values[1], retune = values[2], amount = values[3];
    const float follow = retuneGain.get (retune, [this] (float ms) { return static_cast<float> (1.0 - std::exp (-1.0 / (ms * 0.001 * sampleRate))); });

    runFrames<false> (
        left, right, frames, values, [&](Stereo dry, Stereo & blend) __attribute__ ((always_inline)) {
            updatePitchDetector (dry[0], dry[1]);

            // The target ratio moves the detected note onto the scale by "amount"; without a pitch
            // the ratio returns to 1 at the same speed.
            auto& targets = ratioTargets;
            if (! (targets.note == detectedNote && targets.key == key && targets.scale == scale && targets.first == amount))
            {
                targets.note = detectedNote;
                targets.key = key;
                targets.scale = scale;
                targets.first = amount;
                const double snapped = snapToScale (detectedNote, key, scale);
                targets.ratio[0] = static_cast<float> (std::exp2 ((snapped - detectedNote) * amount / 12.0));
            }
            const float target = detectedPitch > 0.0f ? targets.ratio[0] : 1.0f;

            correctionRatio = followRatio (correctionRatio, target, follow);
            correctionPhase = advanceWindowPhase (correctionPhase, correctionRatio, shifterWindow);

            blend = writePitchRings (dry);
            const bool shifting = std::fabs (correctionRatio - 1.0f) >= shiftThreshold;
            const Stereo wet = shifting ? shiftPitch (correctionPhase, windowWeight (correctionPhase)) : blend;
            advancePitchRings();
            return wet;
        });
}

KIV_DSP_INLINE void ColourEngine::harmonyFrames (float* left, float* right, int frames, const float* values) noexcept
{
    const float key = values[0], scale = values[1], spread = values[4];
    const float intervals[2] = { values[2], values[3] };

    // Voice 1 leans left and voice 2 right; "spread" 1 keeps each on its own side.
    const float across = 1.0f - spread;
    const Stereo voiceGains[2] = { stereo (1.0f, across), stereo (across, 1.0f) }; // [voice], a lane per channel

    runFrames<false> (
        left, right, frames, values, [&](Stereo dry, Stereo & blend) __attribute__ ((always_inline)) {
            updatePitchDetector (dry[0], dry[1]);

            // The correction ratio is kept settling towards 1, as in product 50, though nothing here
            // listens to it.
            correctionRatio = followRatio (correctionRatio, 1.0f, harmonyUnisonGain);

            // Each voice sits its interval above the detected note (or above middle C when there is
            // no pitch), snapped to the scale.
            auto& targets = ratioTargets;
            if (! (targets.note == detectedNote && targets.key == key && targets.scale == scale
                   && targets.first == intervals[0] && targets.second == intervals[1]))
            {
                targets.note = detectedNote;
                targets.key = key;
                targets.scale = scale;
                targets.first = intervals[0];
                targets.second = intervals[1];
                for (std::size_t v = 0; v < 2; ++v)
                {
                    const double snapped = snapToScale (detectedNote + intervals[v], key, scale);
                    targets.ratio[v] = static_cast<float> (std::exp2 ((snapped - detectedNote) / 12.0));
                }
            }

            float weights[2] {};
            for (std::size_t v = 0; v < 2; ++v)
            {
                harmonyRatio[v] = followRatio (harmonyRatio[v], targets.ratio[v], harmonyGain);
                harmonyPhase[v] = advanceWindowPhase (harmonyPhase[v], harmonyRatio[v], shifterWindow);
                weights[v] = windowWeight (harmonyPhase[v]);
            }

            blend = writePitchRings (dry);
            const Stereo first = shiftPitch (harmonyPhase[0], weights[0]);
            const Stereo second = shiftPitch (harmonyPhase[1], weights[1]);
            advancePitchRings();
            return harmonyLevel * (first * voiceGains[0] + second * voiceGains[1]);
        });
}

// Both pitch products are built twice: as they stand, and for AVX2 where the processor has it
// (the same operations in the three-operand encoding, with a rounding instruction for floor).
void ColourEngine::correctionSpan (float* left, float* right, int frames, const float* values) noexcept
{
#if KIV_WIDE_LANES
    if (wideShaper)
    {
        correctionSpanWide (left, right, frames, values);
        return;
    }
#endif
    correctionFrames (left, right, frames, values);
}

void ColourEngine::harmonySpan (float* left, float* right, int frames, const float* values) noexcept
{
#if KIV_WIDE_LANES
    if (wideShaper)
    {
        harmonySpanWide (left, right, frames, values);
        return;
    }
#endif
    harmonyFrames (left, right, frames, values);
}

#if KIV_WIDE_LANES
__attribute__ ((target ("avx2"))) void ColourEngine::correctionSpanWide (float* left, float* right, int frames, const float* values) noexcept
{
    correctionFrames (left, right, frames, values);
}

__attribute__ ((target ("avx2"))) void ColourEngine::harmonySpanWide (float* left, float* right, int frames, const float* values) noexcept
{
    harmonyFrames (left, right, frames, values);
}
#endif

} // namespace kivsuite
