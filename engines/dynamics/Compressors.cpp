// The compressor-type products of the dynamics engine: the feedback compressor (2), the linked
// bus compressor (3), the variable-mu (4), the parallel crush (5) and the transient shaper (6).

#include "DynamicsEngine.h"

#include "../dsp/InputCeiling.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivsuite
{
namespace
{
    constexpr float percent = 0.01f;

    float larger (float a, float b) noexcept { return a > b ? a : b; }

    /** A frame's sanitised input, kept between a group's detector and its output stage. */
    struct StereoFrame
    {
        float left, right;
    };

    float limitTo01 (float x) noexcept { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

    /** Product 2's fixed threshold, and the reading its meter never exceeds. */
    constexpr float feedbackThresholdDb = -18.0f;
    constexpr float feedbackMaximumReductionDb = 72.0f;
    constexpr float ironDrive = 1.8f; // the "colour" curve tanh(1.8 y) / 1.8: unity slope at 0

    /** The side-chain high-pass and the crush low-pass are Butterworth sections. */
    constexpr double butterworthQ = 0.707;

    /** Product 4: its ratio runs from 1.25:1 at the threshold toward 5:1, over 18 dB scales. */
    constexpr float muLowestRatio = 1.25f;
    constexpr float muRatioSpan = 3.75f;
    constexpr float muRatioOctavesPerDb = 1.44269504f / 18.0f; // e^(-over / 18) = 2^(-over log2 (e) / 18)
    constexpr float muKneeDb = 12.0f;
    constexpr float muSlowAttackMs = 100.0f;
    constexpr float muSlowReleaseFactor = 3.0f;
    constexpr double muWarmthSpan = 3.0;                // curve drive H = 1 + 3 warmth
    constexpr double muStageSmoothing = 0.65;           // one-pole step after each curve evaluation
    constexpr double muIdentityPrecisionFloor = 1.0e-6; // below it the half-point quotient loses digits

    /** Product 5: threshold and ratio move with the crush amount, with built-in make-up. */
    constexpr float crushThresholdDb = -12.0f;
    constexpr float crushThresholdPerPercentDb = 0.36f;
    constexpr float crushRatio = 4.0f;
    constexpr float crushRatioPerPercent = 0.36f;
    constexpr float crushMakeupPerPercentDb = 0.24f;
    constexpr float crushKneeDb = 3.0f;
    constexpr float crushDrive = 1.5f;

    /** Product 6: the fast and slow envelopes, and its sensitivity floor (-55 dB .. -30 dB). */
    constexpr float transientFastAttackMs = 0.3f;
    constexpr float transientFastReleaseMs = 20.0f;
    constexpr float transientSlowAttackMs = 15.0f;
    constexpr float transientFloorDb = -55.0f;
    constexpr float transientFloorPerPercentDb = 0.25f;
} // namespace

//==============================================================================
// Product 2: the detector follows the output of the previous sample, so a reduction of
// (ratio - 1) times the detected excess gives an overall ratio of `ratio` above -18 dBFS.
// Slots: state[0] detector, times 0/1 attack/release, gains 0 input and 1 output.
template <bool oneFrame>
KIV_DSP_INLINE void DynamicsEngine::framesFeedbackCompressor (float* left, float* right, int frames, const float* p) noexcept
{
    const float inputGain = gains[0].gain (p[0]);
    SpanFollower<oneFrame> follower (times[0], p[1], times[1], p[2], sampleRate);
    const float ratio = p[3], colour = p[5], mix = p[6] * percent;
    const float outputGain = gains[1].gain (p[4]);

    float detector = state[0], fed = feedbackLevel, reduction = 0.0f;
    for (int i = 0; i < frames; ++i)
    {
        const float inL = withinInputCeiling (left[i]);
        const float inR = withinInputCeiling (right[i]);
        const float xL = inL * inputGain;
        const float xR = inR * inputGain;

        detector = follower.step (detector, limitDetector (fed));

        reduction = (levelDb (detector) - feedbackThresholdDb) * (ratio - 1.0f);
        reduction = reduction > 0.0f ? (reduction < feedbackMaximumReductionDb ? reduction : feedbackMaximumReductionDb) : 0.0f;

        const float g = decibelsToGain (-reduction);
        const float yL = xL * g;
        const float yR = xR * g;
        fed = flushMemory (larger (std::fabs (yL), std::fabs (yR)));

        // The iron: a soft curve blended in by `colour`.
        const float wetL = (yL + (dsp::tanh (ironDrive * yL) / ironDrive - yL) * colour) * outputGain;
        const float wetR = (yR + (dsp::tanh (ironDrive * yR) / ironDrive - yR) * colour) * outputGain;

        left[i] = inL + (wetL - inL) * mix;
        right[i] = inR + (wetR - inR) * mix;
    }
    state[0] = detector;
    feedbackLevel = fed;
    reductionDb = reduction;
}

//==============================================================================
// Product 3: one detector for both channels on a high-passed copy of the input, so bass does
// not pump the mix. Slots: pair 0 side-chain high-pass, state[0] detector, times 0/1, gains 0
// make-up.
template <bool oneFrame>
KIV_DSP_INLINE void DynamicsEngine::framesBusCompressor (float* left, float* right, int frames, const float* p) noexcept
{
    const float threshold = p[0], ratio = p[1], kneeDb = p[5], mix = p[7] * percent;
    SpanFollower<oneFrame> follower (times[0], p[2], times[1], p[3], sampleRate);
    const float makeup = gains[0].gain (p[6]);
    const float slope = 1.0f - 1.0f / ratio;

    if (parametersChanged)
        designPair (0, BiquadType::HighPass, p[4], butterworthQ, 0.0);
    CachedBiquad& sideLeft = filters[0];
    CachedBiquad& sideRight = filters[1];

    float detector = state[0], reduction = 0.0f;
    const auto detect = [&] (int i, float& inL, float& inR) {
        inL = withinInputCeiling (left[i]);
        inR = withinInputCeiling (right[i]);
        float hpL = 0.0f, hpR = 0.0f;
        dsp::toFloats (processBiquadPair (sideLeft, sideRight, dsp::toDoubles (dsp::Float2 (inL, inR))), hpL, hpR);
        detector = follower.step (detector, limitDetector (larger (std::fabs (hpL), std::fabs (hpR))));
    };
    const auto outputFrame = [&] (float inL, float inR, float g, int i) {
        left[i] = inL + (inL * g * makeup - inL) * mix;
        right[i] = inR + (inR * g * makeup - inR) * mix;
    };

    if constexpr (oneFrame)
    {
        float inL = 0.0f, inR = 0.0f;
        detect (0, inL, inR);
        reduction = kneeReduction (levelDb (detector) - threshold, slope, kneeDb);
        outputFrame (inL, inR, decibelsToGain (-reduction), 0);
    }
    else
    {
        // Side chain and detector frame by frame, the gain computer four frames side by side.
        using dsp::Float4;
        reduction = compressInGroupsOfFour<StereoFrame> (
            frames,
            [&] (int i, StereoFrame& in) {
                detect (i, in.left, in.right);
                return detector;
            },
            [&] (Float4 levels) { return kneeReduction (levelDb (levels) - Float4 (threshold), Float4 (slope), kneeDb); },
            [] (Float4 reductions) { return dsp::decibelsToGain (-reductions); },
            [&] (int i, StereoFrame in, float g) { outputFrame (in.left, in.right, g, i); });
    }
    state[0] = detector;
    reductionDb = reduction > 0.0f ? reduction : 0.0f;
}

//==============================================================================
// Product 4: an RMS detector whose ratio grows with the excess, a reduction smoother that
// recovers more slowly after loud programme, and a soft output curve evaluated at the
// half-sample point and at the sample. Slots: state[0] mean square, state[1] slow level,
// state[2] smoothed reduction, times 0..5; previousSample and oversampleSmoother for the output
// stage; the gains and the curve drive follow the parameters.
template <bool oneFrame>
KIV_DSP_INLINE void DynamicsEngine::framesVariableMu (float* left, float* right, int frames, const float* p) noexcept
{
    const float threshold = p[1], recoveryMs = p[2], attackMs = p[4], mix = p[7] * percent;
    if (parametersChanged)
    {
        // Drive, balance (10^(balance / 40): half to each side) and output side by side.
        alignas (16) float linear[4];
        dsp::decibelsToGain (dsp::Float4 (p[0], 0.5f * p[3], p[6], 0.0f)).store (linear);
        mu.drive = linear[0];
        mu.balance = linear[1];
        mu.outputGain = linear[2];
        mu.curveDrive = 1.0 + muWarmthSpan * static_cast<double> (p[5]);
    }
    const float drive = mu.drive, balance = mu.balance, outputGain = mu.outputGain;
    const double curveDrive = mu.curveDrive;

    SpanFollower<oneFrame> power (times[0], attackMs, times[1], recoveryMs, sampleRate);
    SpanFollower<oneFrame> slowLevel (times[2], muSlowAttackMs, times[3], muSlowReleaseFactor * recoveryMs, sampleRate);
    SpanCoefficient<oneFrame> reductionAttack (times[4], attackMs, sampleRate);

    // Kept in place: each frame calls out (coefficients, the output curve), and locals would only
    // move to the stack around the calls.
    float& meanSquare = state[0];
    float& slow = state[1];
    float& smoothed = state[2];
    if constexpr (oneFrame)
    {
        for (int i = 0; i < frames; ++i)
        {
            const float inL = withinInputCeiling (left[i]);
            const float inR = withinInputCeiling (right[i]);
            const float xL = inL * drive * balance;
            const float xR = inR * drive / balance;

            meanSquare = power.step (meanSquare, std::min ((xL * xL + xR * xR) * 0.5f, detectorCeiling * detectorCeiling));
            const float rms = std::sqrt (meanSquare);
            slow = slowLevel.step (slow, rms);

            const float over = levelDb (rms) - threshold;
            const float ratio = muLowestRatio + muRatioSpan * (1.0f - (over > 0.0f ? dsp::exp2Of (-over * muRatioOctavesPerDb) : 1.0f));
            const float target = kneeReduction (over, 1.0f - 1.0f / ratio, muKneeDb);

            // The recovery lengthens with the slow level, so its coefficient moves every frame.
            const float k = target > smoothed ? reductionAttack.get() : times[5].coefficient ((1.0f + slow) * recoveryMs, sampleRate);
            smoothed = followerStep (smoothed, target, k);
            const float g = decibelsToGain (-smoothed);

            const float y[2] = { xL * g, xR * g };
            float wet[2];
            variableMuOutputStage (y, curveDrive, outputGain, wet);

            left[i] = inL + (wet[0] - inL) * mix;
            right[i] = inR + (wet[1] - inR) * mix;
        }
    }
    else
    {
        // In groups of four frames: the followers run frame by frame, the gain computer (which
        // reads only the group's levels) and the reduction's dB-to-gain step run on the group's
        // frames side by side, each lane with the operations of one frame.
        using dsp::Float4;
        constexpr int group = 4;
        const Float4 thresholds (threshold), halfKnee (0.5f * muKneeDb), twiceKnee (2.0f * muKneeDb);
        const Float4 zero (0.0f), one (1.0f);

        // The output stage's memories stay in registers across the span (variableMuOutputStage
        // frame by frame, with the same operations).
        using dsp::Double2;
        const Double2 curve (curveDrive), two (2.0), unity (1.0), smoothing (muStageSmoothing);
        Double2 previous = dsp::toDoubles (dsp::Float2 (previousSample[0], previousSample[1]));
        Double2 halfCurve = curveDrive == mu.halfCurveDrive ? Double2::load (mu.halfCurve.data())
                                                            : dsp::tanhByExponential (curve * previous / two);
        mu.halfCurveDrive = curveDrive;
        Double2 stage = Double2::load (oversampleSmoother.data());

        // The followers in registers here: only the recovery's coefficient calls out.
        float squareNow = meanSquare, slowNow = slow, smoothedNow = smoothed;
        for (int start = 0; start < frames; start += group)
        {
            const int count = frames - start < group ? frames - start : group;
            // Lanes past the count are computed and dropped; the levels read there are zeros.
            alignas (16) float inLs[group], inRs[group], xLs[group], xRs[group], levels[group] {}, slows[group];
            for (int j = 0; j < count; ++j)
            {
                const float inL = withinInputCeiling (left[start + j]);
                const float inR = withinInputCeiling (right[start + j]);
                const float xL = inL * drive * balance;
                const float xR = inR * drive / balance;

                squareNow = power.step (squareNow, std::min ((xL * xL + xR * xR) * 0.5f, detectorCeiling * detectorCeiling));
                const float rms = std::sqrt (squareNow);
                slowNow = slowLevel.step (slowNow, rms);

                inLs[j] = inL;
                inRs[j] = inR;
                xLs[j] = xL;
                xRs[j] = xR;
                levels[j] = rms;
                slows[j] = slowNow;
            }

            const Float4 over = dsp::gainToDecibels (dsp::maximum (Float4::loadAligned (levels), Float4 (levelFloor))) - thresholds;
            const Float4 falloff = dsp::select (over > zero, dsp::exp2Of (-over * Float4 (muRatioOctavesPerDb)), one);
            const Float4 ratio = Float4 (muLowestRatio) + Float4 (muRatioSpan) * (one - falloff);
            const Float4 slope = one - one / ratio;
            const Float4 into = over + halfKnee;
            const Float4 target = dsp::select (over <= -halfKnee, zero, dsp::select (over < halfKnee, slope * into * into / twiceKnee, slope * over));
            alignas (16) float targets[group];
            target.store (targets);

            alignas (16) float reductions[group] {};
            for (int j = 0; j < count; ++j)
            {
                // The recovery lengthens with the slow level, so its coefficient moves every frame.
                const float k = targets[j] > smoothedNow ? reductionAttack.get()
                                                         : times[5].coefficient ((1.0f + slows[j]) * recoveryMs, sampleRate);
                smoothedNow = followerStep (smoothedNow, targets[j], k);
                reductions[j] = smoothedNow;
            }
            alignas (16) float g[group];
            dsp::decibelsToGain (-Float4::loadAligned (reductions)).store (g);

            for (int j = 0; j < count; ++j)
            {
                const Double2 current = dsp::toDoubles (dsp::Float2 (xLs[j] * g[j], xRs[j] * g[j]));
                const Double2 v = dsp::tanhByExponential (curve * current / two);
                const Double2 denominator = unity + halfCurve * v;
                Double2 halfPoint = (halfCurve + v) / denominator;
                const auto precise = denominator > Double2 (muIdentityPrecisionFloor);
                if (! dsp::allOf<double, 2> (precise))
                    halfPoint = dsp::select (precise, halfPoint, dsp::tanhByExponential (curve * (previous + current) / two));
                const Double2 atSample = two * v / (unity + v * v);

                stage = stage + smoothing * (halfPoint / curve - stage);
                stage = stage + smoothing * (atSample / curve - stage);
                stage = dsp::flushed (stage, static_cast<double> (dynamicsFlushLevel));

                const auto finite = dsp::isFinite (current);
                halfCurve = dsp::select (finite, v, Double2());
                previous = dsp::select (finite, current, Double2());

                float wetL = 0.0f, wetR = 0.0f;
                dsp::toFloats (stage, wetL, wetR);
                left[start + j] = inLs[j] + (wetL * outputGain - inLs[j]) * mix;
                right[start + j] = inRs[j] + (wetR * outputGain - inRs[j]) * mix;
            }
        }
        halfCurve.store (mu.halfCurve.data());
        stage.store (oversampleSmoother.data());
        dsp::toFloats (previous, previousSample[0], previousSample[1]);
        meanSquare = squareNow;
        slow = slowNow;
        smoothed = smoothedNow;
    }
    reductionDb = smoothed > 0.0f ? smoothed : 0.0f;
}

// The output stage of product 4, per channel: the curve tanh (H y) / H evaluated at the
// half-sample point and at the sample, each followed by a one-pole step. Both curve values come
// from half-argument values: with u = tanh (H yprev / 2), kept from the previous sample while H
// stays, and v = tanh (H y / 2),
//   tanh (H (yprev + y) / 2) = (u + v) / (1 + u v)   and   tanh (H y) = 2 v / (1 + v^2),
// so each sample costs one tanh per channel instead of two. Both channels run side by side, each
// lane through the operations of the scalar tanh.
void DynamicsEngine::variableMuOutputStage (const float* y, double h, float outputGain, float* wet) noexcept
{
    const bool driveChanged = ! (h == mu.halfCurveDrive);
    mu.halfCurveDrive = h;

    using dsp::Double2;
    const Double2 current = dsp::toDoubles (dsp::Float2 (y[0], y[1]));
    const Double2 previous = dsp::toDoubles (dsp::Float2 (previousSample[0], previousSample[1]));
    const Double2 drive (h);
    const Double2 two (2.0);
    const Double2 one (1.0);

    const Double2 u = driveChanged ? dsp::tanhByExponential (drive * previous / two) : Double2::load (mu.halfCurve.data());
    const Double2 v = dsp::tanhByExponential (drive * current / two);

    // Opposite saturated halves (u near -v near +-1) leave the quotient without precision.
    const Double2 denominator = one + u * v;
    Double2 halfPoint = (u + v) / denominator;
    const auto precise = denominator > Double2 (muIdentityPrecisionFloor);
    if (! dsp::allOf<double, 2> (precise))
    {
        const Double2 direct = dsp::tanhByExponential (drive * (previous + current) / two);
        halfPoint = dsp::select (precise, halfPoint, direct);
    }
    const Double2 atSample = two * v / (one + v * v);

    const Double2 k (muStageSmoothing);
    Double2 s = Double2::load (oversampleSmoother.data());
    s = s + k * (halfPoint / drive - s);
    s = s + k * (atSample / drive - s);
    s = dsp::flushed (s, static_cast<double> (dynamicsFlushLevel));
    s.store (oversampleSmoother.data());

    // An overflowed sample is not kept as the next half-sample point.
    const auto finite = dsp::isFinite (current);
    dsp::select (finite, v, Double2()).store (mu.halfCurve.data());
    dsp::toFloats (dsp::select (finite, current, Double2()), previousSample[0], previousSample[1]);

    float smoothedL = 0.0f, smoothedR = 0.0f;
    dsp::toFloats (s, smoothedL, smoothedR);
    wet[0] = smoothedL * outputGain;
    wet[1] = smoothedR * outputGain;
}

//==============================================================================
// Product 5: a hard compressor into a soft clipper and a tone low-pass, blended with the dry
// signal; neither path delays, so the blend stays phase-aligned apart from the low-pass.
// Slots: state[0] detector, times 0/1, pair 0 tone low-pass, gains 0 output.
template <bool oneFrame>
KIV_DSP_INLINE void DynamicsEngine::framesParallelCrush (float* left, float* right, int frames, const float* p) noexcept
{
    const float crush = p[0], blend = p[3] * percent;
    const float outputGain = gains[0].gain (p[5]);
    SpanFollower<oneFrame> follower (times[0], p[1], times[1], p[2], sampleRate);

    const float threshold = crushThresholdDb - crushThresholdPerPercentDb * crush;
    const float ratio = crushRatio + crushRatioPerPercent * crush;
    const float slope = 1.0f - 1.0f / ratio;
    const float makeupDb = crushMakeupPerPercentDb * crush;

    if (parametersChanged)
        designPair (0, BiquadType::LowPass, p[4], butterworthQ, 0.0);
    CachedBiquad& toneLeft = filters[0];
    CachedBiquad& toneRight = filters[1];

    float detector = state[0], reduction = 0.0f;
    const auto crushFrame = [&] (float inL, float inR, float g, int i) {
        const float cL = dsp::tanh (crushDrive * inL * g) / crushDrive;
        const float cR = dsp::tanh (crushDrive * inR * g) / crushDrive;
        float toneL = 0.0f, toneR = 0.0f;
        dsp::toFloats (processBiquadPair (toneLeft, toneRight, dsp::toDoubles (dsp::Float2 (cL, cR))), toneL, toneR);

        left[i] = inL + (toneL * outputGain - inL) * blend;
        right[i] = inR + (toneR * outputGain - inR) * blend;
    };

    if constexpr (oneFrame)
    {
        const float inL = withinInputCeiling (left[0]);
        const float inR = withinInputCeiling (right[0]);
        detector = follower.step (detector, limitDetector (larger (std::fabs (inL), std::fabs (inR))));
        reduction = kneeReduction (levelDb (detector) - threshold, slope, crushKneeDb);
        crushFrame (inL, inR, decibelsToGain (makeupDb - reduction), 0);
    }
    else
    {
        // The detector frame by frame, its gain computer four frames side by side, then the
        // clipper frame by frame.
        using dsp::Float4;
        reduction = compressInGroupsOfFour<StereoFrame> (
            frames,
            [&] (int i, StereoFrame& in) {
                in.left = withinInputCeiling (left[i]);
                in.right = withinInputCeiling (right[i]);
                detector = follower.step (detector, limitDetector (larger (std::fabs (in.left), std::fabs (in.right))));
                return detector;
            },
            [&] (Float4 levels) { return kneeReduction (levelDb (levels) - Float4 (threshold), Float4 (slope), crushKneeDb); },
            [&] (Float4 reductions) { return dsp::decibelsToGain (Float4 (makeupDb) - reductions); },
            [&] (int i, StereoFrame in, float g) { crushFrame (in.left, in.right, g, i); });
    }
    state[0] = detector;
    reductionDb = reduction > 0.0f ? reduction : 0.0f;
}

//==============================================================================
// Product 6: the difference of a fast and a slow envelope, relative to the slow one, tells
// attack (fast above slow) from sustain (slow above fast); each gets its own gain in dB.
// Slots: state[0] fast, state[1] slow, times 0..3, gains 0 sensitivity floor, 1 output.
template <bool oneFrame>
KIV_DSP_INLINE void DynamicsEngine::framesTransientShaper (float* left, float* right, int frames, const float* p) noexcept
{
    const float attackDb = p[0], sustainDb = p[1], mix = p[5] * percent;
    const float outputGain = gains[1].gain (p[4]);
    SpanFollower<oneFrame> fastFollower (times[0], transientFastAttackMs, times[1], transientFastReleaseMs, sampleRate);
    SpanFollower<oneFrame> slowFollower (times[2], transientSlowAttackMs, times[3], p[3], sampleRate);

    // Below the floor the envelopes are noise: the sustain part fades out toward silence.
    const float floor = gains[0].gain (transientFloorPerPercentDb * p[2] + transientFloorDb);

    float fast = state[0], slow = state[1], gainDb = 0.0f;
    for (int i = 0; i < frames; ++i)
    {
        const float inL = withinInputCeiling (left[i]);
        const float inR = withinInputCeiling (right[i]);
        const float detector = limitDetector (larger (std::fabs (inL), std::fabs (inR)));
        fast = fastFollower.step (fast, detector);
        slow = slowFollower.step (slow, detector);

        const float attackAmount = limitTo01 ((fast - slow) / (slow + floor));
        float sustainAmount = limitTo01 ((slow - fast) / (slow + floor));
        const float slowOverFloor = slow / floor;
        if (slowOverFloor <= 1.0f)
            sustainAmount *= slowOverFloor;

        gainDb = attackAmount * attackDb + sustainAmount * sustainDb;
        const float g = decibelsToGain (gainDb);

        left[i] = inL + (inL * g * outputGain - inL) * mix;
        right[i] = inR + (inR * g * outputGain - inR) * mix;
    }
    state[0] = fast;
    state[1] = slow;
    reductionDb = gainDb < 0.0f ? -gainDb : 0.0f;
}

//==============================================================================
void DynamicsEngine::spanFeedbackCompressor (float* left, float* right, int frames, const float* p) noexcept
{
    oneFrameOrMany<&DynamicsEngine::framesFeedbackCompressor<true>, &DynamicsEngine::framesFeedbackCompressor<false>> (left, right, frames, p);
}

void DynamicsEngine::spanBusCompressor (float* left, float* right, int frames, const float* p) noexcept
{
    oneFrameOrMany<&DynamicsEngine::framesBusCompressor<true>, &DynamicsEngine::framesBusCompressor<false>> (left, right, frames, p);
}

void DynamicsEngine::spanVariableMu (float* left, float* right, int frames, const float* p) noexcept
{
    oneFrameOrMany<&DynamicsEngine::framesVariableMu<true>, &DynamicsEngine::framesVariableMu<false>> (left, right, frames, p);
}

void DynamicsEngine::spanParallelCrush (float* left, float* right, int frames, const float* p) noexcept
{
    oneFrameOrMany<&DynamicsEngine::framesParallelCrush<true>, &DynamicsEngine::framesParallelCrush<false>> (left, right, frames, p);
}

void DynamicsEngine::spanTransientShaper (float* left, float* right, int frames, const float* p) noexcept
{
    oneFrameOrMany<&DynamicsEngine::framesTransientShaper<true>, &DynamicsEngine::framesTransientShaper<false>> (left, right, frames, p);
}

} // namespace kivsuite
