// The two nonlinear filter products of the dynamics engine: the four-pole ladder evaluated at
// twice the sample rate (19) and the morphing vowel resonators (20).

#include "DynamicsEngine.h"

#include "../dsp/InputCeiling.h"
#include "FlushByBits.h"
#include "../dsp/WideLanes.h"

#include <array>
#include <cmath>
#include <limits>

namespace kivsuite
{
namespace
{
    constexpr float percent = 0.01f;
    constexpr double pi = 3.14159265358979323846264338327950288;
    constexpr double twoPi = 2.0 * pi;

    /** Product 19: the envelope's release is this many times its attack ("response"); the
        cutoff stays in [20 Hz, 0.4 fs] so the prewarped coefficient stays finite; the loop gain
        reaches 3.95 at full resonance (4 would oscillate); each of the two steps is followed by
        a one-pole smoother step with this coefficient; the output rises with the resonance by
        half of it to make up for the passband the feedback takes away. */
    constexpr float ladderReleaseFactor = 3.0f;
    constexpr double ladderLowestHz = 20.0;
    constexpr double ladderHighestRatio = 0.4;
    constexpr double ladderLoopGain = 3.95;
    constexpr double ladderSmoothing = 0.65;
    constexpr double ladderMakeUp = 0.5;

    /** The most frames the ladder's span routine prepares at once. */
    constexpr int ladderSpanFrames = 64;

    /** Product 20: three formants (Hz) of the vowels 0 to 4, and their weights in the sum. */
    constexpr int vowelCount = 5;
    constexpr std::array<std::array<double, 3>, vowelCount> formantHz { { { 800.0, 1150.0, 2900.0 },
                                                                          { 400.0, 1700.0, 2600.0 },
                                                                          { 300.0, 2200.0, 3000.0 },
                                                                          { 500.0, 800.0, 2600.0 },
                                                                          { 350.0, 650.0, 2400.0 } } };
    constexpr std::array<float, 3> formantWeights { 1.0f, 0.7f, 0.4f };
    constexpr double semitonesPerOctave = 12.0;

    /** The most frames product 20's span routine prepares at once. */
    constexpr int vowelSpanFrames = 64;

    /** The formants' natural logarithms, for the geometric interpolation between two vowels;
        computed once when the program starts, so the audio thread only reads them. */
    std::array<std::array<double, 3>, vowelCount> makeFormantLogs()
    {
        std::array<std::array<double, 3>, vowelCount> logs {};
        for (std::size_t v = 0; v < logs.size(); ++v)
            for (std::size_t i = 0; i < 3; ++i)
                logs[v][i] = std::log (formantHz[v][i]);
        return logs;
    }

    const std::array<std::array<double, 3>, vowelCount> formantLogs = makeFormantLogs();

    /** One frame of the ladder: its two inputs at 2 fs (driven) and the coefficients. */
    struct LadderSteps
    {
        dsp::Double2 inputs[2];
        double G, G2, G3, onePlusG, k, D;
    };

    /** The two steps of a frame through the four stages (stage n of channel c at
        stages[2 (n - 1) + c]) and the smoother, both channels side by side. Inlined into a plain
        and a wide build of the same operations, which give the same bits. */
    KIV_DSP_INLINE void ladderFrame (const LadderSteps& frame, double* stages, double* smoother) noexcept
    {
        using dsp::Double2;
        const auto flushLevel = static_cast<double> (dynamicsFlushLevel);
        const Double2 G = Double2 (frame.G), G2 = Double2 (frame.G2), G3 = Double2 (frame.G3);
        const Double2 onePlusG = Double2 (frame.onePlusG), k = Double2 (frame.k), D = Double2 (frame.D);
        const Double2 smoothing = Double2 (ladderSmoothing);

        std::array<Double2, 4> s { Double2::load (&stages[0]), Double2::load (&stages[2]), Double2::load (&stages[4]),
                                   Double2::load (&stages[6]) };
        Double2 z = Double2::load (smoother);

        for (const auto& input : frame.inputs)
        {
            // The four stages' outputs are G^(4 - n + 1) of the input plus a part of the states:
            // the feedback is solved for the input of stage 1 with the states' part S.
            const Double2 S = (G3 * s[0] + G2 * s[1] + G * s[2] + s[3]) / onePlusG;
            const Double2 u = dsp::tanh ((input - k * S) / D);

            const std::array<Double2, 4> curvedStates { dsp::tanh (s[0]), dsp::tanh (s[1]),
                                                        dsp::tanh (s[2]), dsp::tanh (s[3]) };
            // u is a tanh, so the first stage's curve never leaves the continued fraction's range.
            Double2 stageInput = u;
            for (std::size_t n = 0; n < 4; ++n)
            {
                const Double2 curvedInput = n == 0 ? dsp::tanhNearZero (stageInput) : dsp::tanh (stageInput);
                const Double2 v = (curvedInput - curvedStates[n]) * G;
                const Double2 y = s[n] + v;
                s[n] = dsp::flushed (y + v, flushLevel);
                stageInput = y;
            }
            z = dsp::flushed (z + smoothing * (stageInput - z), flushLevel);
        }

        for (std::size_t n = 0; n < 4; ++n)
            s[n].store (&stages[2 * n]);
        z.store (smoother);
    }

    void runLadder (const LadderSteps& frame, double* stages, double* smoother) noexcept
    {
        ladderFrame (frame, stages, smoother);
    }

#if KIV_WIDE_LANES
    // The same operations with the processor's three-operand encoding: fewer register copies.
    __attribute__ ((target ("avx2"))) void runLadderWide (const LadderSteps& frame, double* stages, double* smoother) noexcept
    {
        ladderFrame (frame, stages, smoother);
    }
#endif

    //==========================================================================
    // The span form of ladderFrame. The tanh of each stage's input shares one four-lane
    // evaluation with the tanh of a stage state (the curve that state's stage reads next), and
    // the next step's input curve shares one with the last stage's new state. Every lane sees
    // the operations of the frame form.

    using dsp::Double2;
    using dsp::Double4;

    KIV_DSP_INLINE Double4 joined (Double2 low, Double2 high) noexcept
    {
        return Double4 (__builtin_shufflevector (low.v, high.v, 0, 1, 2, 3));
    }

    /** joined, where the build is wide without clearing the upper half first (it is
        overwritten anyway). */
    template <bool wide>
    KIV_DSP_INLINE Double4 joinedLanes (Double2 low, Double2 high) noexcept
    {
#if KIV_WIDE_LANES
        if constexpr (wide)
            return Double4 (__builtin_ia32_vinsertf128_pd256 (__builtin_ia32_pd256_pd (low.v), high.v, 1));
#endif
        return joined (low, high);
    }

    KIV_DSP_INLINE Double2 lowerHalf (Double4 x) noexcept { return Double2 (__builtin_shufflevector (x.v, x.v, 0, 1)); }
    KIV_DSP_INLINE Double2 upperHalf (Double4 x) noexcept { return Double2 (__builtin_shufflevector (x.v, x.v, 2, 3)); }

    /** The continued fraction's constants, each in four lanes. */
    constexpr std::array<double, 9> fractionValues { 990.0, 135135.0, 4729725.0, 34459425.0, 45.0, 13860.0, 945945.0, 16216200.0, 1.0 };
    struct alignas (32) FractionTable
    {
        double lanes[fractionValues.size()][4];
    };
    constexpr FractionTable makeFractionTable()
    {
        FractionTable table {};
        for (std::size_t i = 0; i < fractionValues.size(); ++i)
            for (auto& lane : table.lanes[i])
                lane = fractionValues[i];
        return table;
    }
    constexpr FractionTable fractionTable = makeFractionTable();

    KIV_DSP_INLINE Double4 fractionConstant (double value) noexcept
    {
        for (std::size_t i = 0; i < fractionValues.size(); ++i)
            if (fractionValues[i] == value)
                return Double4::loadAligned (fractionTable.lanes[i]);
        return Double4 (value);
    }

    /** Whether every lane of a four-lane mask holds. */
    template <bool wide>
    KIV_DSP_INLINE bool allLanes (Double4::Mask mask) noexcept
    {
#if KIV_WIDE_LANES
        if constexpr (wide)
            return __builtin_ia32_movmskpd256 (reinterpret_cast<Double4::Vector> (mask)) == 15;
#endif
        const auto both = __builtin_shufflevector (mask, mask, 0, 1) & __builtin_shufflevector (mask, mask, 2, 3);
        return _mm_movemask_pd (reinterpret_cast<__m128d> (both)) == 3;
    }

    /** The continued fraction's constants, held by the caller for a whole loop. */
    struct FractionConstants
    {
        Double4 c990, c135135, c4729725, c34459425, c45, c13860, c945945, c16216200, one;

        /** The table's values, opaque to the optimiser from here on: it keeps them (in
            registers or spilled once) instead of rebuilding each one at every use. */
        static KIV_DSP_INLINE FractionConstants load() noexcept
        {
            FractionConstants k { fractionConstant (990.0), fractionConstant (135135.0), fractionConstant (4729725.0),
                                  fractionConstant (34459425.0), fractionConstant (45.0), fractionConstant (13860.0),
                                  fractionConstant (945945.0), fractionConstant (16216200.0), fractionConstant (1.0) };
            for (Double4* c : { &k.c990, &k.c135135, &k.c4729725, &k.c34459425, &k.c45, &k.c13860, &k.c945945, &k.c16216200, &k.one })
                asm(""
                    : "+m"(c->v));
            return k;
        }
    };

    /** dsp::tanh (Double2) of each half: the continued fraction of tanhNearZero in four lanes
        while every lane lies within [-1, 1] (which is false for NaN, as there), else each half
        through dsp::tanh. */
    template <bool wide>
    KIV_DSP_INLINE Double4 tanhOfHalves (Double4 x, const FractionConstants& k) noexcept
    {
        if constexpr (dsp::exactMaths)
            return joined (dsp::tanh (lowerHalf (x)), dsp::tanh (upperHalf (x)));

        const Double4 s = x * x;
        const Double4 numerator = x * ((((s + k.c990) * s + k.c135135) * s + k.c4729725) * s + k.c34459425);
        const Double4 denominator = (((k.c45 * s + k.c13860) * s + k.c945945) * s + k.c16216200) * s + k.c34459425;
        const Double4 fraction = numerator / denominator;

        if (allLanes<wide> (dsp::absolute (x) <= k.one))
            return fraction;
        return joined (dsp::tanh (lowerHalf (x)), dsp::tanh (upperHalf (x)));
    }

    /** dsp::tanhNearZero with the caller's constants: the same operations. */
    KIV_DSP_INLINE Double2 tanhNearZero (Double2 x, const FractionConstants& k) noexcept
    {
        if constexpr (dsp::exactMaths)
            return dsp::tanhNearZero (x);
        const Double2 s = x * x;
        const Double2 numerator = x * ((((s + lowerHalf (k.c990)) * s + lowerHalf (k.c135135)) * s + lowerHalf (k.c4729725)) * s + lowerHalf (k.c34459425));
        const Double2 denominator = (((lowerHalf (k.c45) * s + lowerHalf (k.c13860)) * s + lowerHalf (k.c945945)) * s + lowerHalf (k.c16216200)) * s + lowerHalf (k.c34459425);
        return numerator / denominator;
    }

    /** The span's frames for the ladder kernel: two step inputs per frame (driven, at 2 fs) and
        the frame's coefficients (one set for the whole span when they hold). */
    struct LadderSpan
    {
        const Double2* inputs; // 2 per frame
        const LadderCoefficients* coefficients;
        int frames;
        Double2* outputs; // the smoother after each frame
    };

    /** A frame's coefficients in both lanes. */
    struct LadderLanes
    {
        Double2 G, G2, G3, onePlusG, k, D;

        static KIV_DSP_INLINE LadderLanes of (const LadderCoefficients& c) noexcept
        {
            return { Double2 (c.G), Double2 (c.G2), Double2 (c.G3), Double2 (c.onePlusG), Double2 (c.k), Double2 (c.D) };
        }
    };

    KIV_DSP_INLINE Double2 ladderInputCurve (Double2 input, const LadderLanes& c, Double2 s0, Double2 s1, Double2 s2, Double2 s3) noexcept
    {
        const Double2 S = (c.G3 * s0 + c.G2 * s1 + c.G * s2 + s3) / c.onePlusG;
        return (input - c.k * S) / c.D;
    }

    /** One stage of a step: its curved input against its curved state, the state moved by
        twice the difference and flushed; the stage's output. */
    template <bool wide>
    KIV_DSP_INLINE Double2 ladderStage (Double2 curvedInput, Double2 curvedState, Double2 G, Double2& state) noexcept
    {
        const Double2 v = (curvedInput - curvedState) * G;
        const Double2 y = state + v;
        state = flushedMemory<wide> (y + v);
        return y;
    }

    /** The span's steps; `moving`: each frame has coefficients of its own, else the first
        set serves every frame. */
    template <bool wide, bool moving>
    KIV_DSP_INLINE void runLadderSteps (const LadderSpan& span, double* stages, double* smoother) noexcept
    {
        const Double2 smoothing = Double2 (ladderSmoothing);
        const FractionConstants k = FractionConstants::load();

        Double2 s0 = Double2::load (&stages[0]), s1 = Double2::load (&stages[2]);
        Double2 s2 = Double2::load (&stages[4]), s3 = Double2::load (&stages[6]);
        Double2 z = Double2::load (smoother);
        Double2 u {};

        // The curves of states 0, 1 and 3 and the first step's input curve (state 2's curve is
        // taken within each step, before stage 2 needs it).
        const Double4 curved01 = tanhOfHalves<wide> (joinedLanes<wide> (s0, s1), k);
        Double2 c0 = lowerHalf (curved01), c1 = upperHalf (curved01), c2 {}, c3 {};
        {
            const Double2 w = ladderInputCurve (span.inputs[0], LadderLanes::of (span.coefficients[0]), s0, s1, s2, s3);
            const Double4 t0 = tanhOfHalves<wide> (joinedLanes<wide> (w, s3), k);
            c3 = upperHalf (t0);
            u = lowerHalf (t0);
        }

        // Held coefficients stay in memory, where the arithmetic reads them as operands.
        LadderLanes held = LadderLanes::of (span.coefficients[0]);
        for (Double2* c : { &held.G, &held.G2, &held.G3, &held.onePlusG, &held.k, &held.D })
            asm(""
                : "+m"(c->v));
        const auto coefficientsOf = [&] (int step) -> LadderLanes {
            if constexpr (moving)
                return LadderLanes::of (span.coefficients[step / 2]);
            else
                return held;
        };

        const int steps = 2 * span.frames;
        for (int step = 0; step < steps; ++step)
        {
            const Double2 G = coefficientsOf (step).G;

            // Each four-lane tanh takes the next stage's input and a state whose new value is
            // ready well before it (so the stages' chain never waits for a flush): state 2 as
            // the last step left it, for this step's stage 2, then this step's states 0 and 1
            // for the next step.
            const Double2 y0 = ladderStage<wide> (tanhNearZero (u, k), c0, G, s0);
            const Double4 t1 = tanhOfHalves<wide> (joinedLanes<wide> (y0, s2), k);
            c2 = upperHalf (t1);
            const Double2 y1 = ladderStage<wide> (lowerHalf (t1), c1, G, s1);
            const Double4 t2 = tanhOfHalves<wide> (joinedLanes<wide> (y1, s0), k);
            c0 = upperHalf (t2);
            const Double2 y2 = ladderStage<wide> (lowerHalf (t2), c2, G, s2);
            const Double4 t3 = tanhOfHalves<wide> (joinedLanes<wide> (y2, s1), k);
            c1 = upperHalf (t3);
            const Double2 y3 = ladderStage<wide> (lowerHalf (t3), c3, G, s3);

            z = flushedMemory<wide> (z + smoothing * (y3 - z));
            if ((step & 1) != 0)
                span.outputs[step / 2] = z;

            if (step + 1 < steps)
            {
                const Double2 w = ladderInputCurve (span.inputs[step + 1], coefficientsOf (step + 1), s0, s1, s2, s3);
                const Double4 t0 = tanhOfHalves<wide> (joinedLanes<wide> (w, s3), k);
                u = lowerHalf (t0);
                c3 = upperHalf (t0);
            }
        }

        s0.store (&stages[0]);
        s1.store (&stages[2]);
        s2.store (&stages[4]);
        s3.store (&stages[6]);
        z.store (smoother);
    }

    void runLadderSpan (const LadderSpan& span, bool moving, double* stages, double* smoother) noexcept
    {
        if (moving)
            runLadderSteps<false, true> (span, stages, smoother);
        else
            runLadderSteps<false, false> (span, stages, smoother);
    }

#if KIV_WIDE_LANES
    __attribute__ ((target ("avx2"))) void runLadderSpanWide (const LadderSpan& span, bool moving, double* stages, double* smoother) noexcept
    {
        if (moving)
            runLadderSteps<true, true> (span, stages, smoother);
        else
            runLadderSteps<true, false> (span, stages, smoother);
    }
#endif

    /** designBiquad's band-pass of two frequencies at once, the key already limited (the same
        q for both), into b0, a1 and a2 (two each): b0 = alpha / a0, a1 = -2 cos w0 / a0 and
        a2 = (1 - alpha) / a0 with a0 = 1 + alpha and alpha = sin w0 / (2 q); b1 is 0 and b2
        is -b0. */
    KIV_DSP_INLINE void designBandPassPair (dsp::Double2 hz, double q, double fs, double* b0, double* a1, double* a2) noexcept
    {
        using dsp::Double2;
        const Double2 one = Double2 (1.0);
        const auto w = dsp::sinCos (Double2 (twoPi) * hz / Double2 (fs));
        const Double2 alpha = w.sine / Double2 (2.0 * q);
        const Double2 a0 = one + alpha;
        (alpha / a0).store (b0);
        ((Double2 (-2.0) * w.cosine) / a0).store (a1);
        ((one - alpha) / a0).store (a2);
    }

    /** A section's key and coefficients as designBiquad leaves them for that band-pass; its
        state stays. */
    KIV_DSP_INLINE void keepBandPass (CachedBiquad& section, double hz, double q, double fs, double b0, double a1, double a2) noexcept
    {
        section.frequency = hz;
        section.q = q;
        section.gainDb = 0.0;
        section.sampleRate = fs;
        section.type = static_cast<int> (BiquadType::BandPass);
        section.b0 = b0;
        section.b1 = 0.0;
        section.b2 = -b0;
        section.a1 = a1;
        section.a2 = a2;
    }
} // namespace

//==============================================================================
// Product 19: a four-pole ladder of one-pole stages with a tanh at each stage's input and state,
// solved without a delay in the feedback path (the loop is linearised around the stage states,
// then the input goes through a tanh), evaluated twice per sample at 2 fs: at the half-sample
// point (the mean of the previous and the current input) and at the sample, each step followed
// by a one-pole smoother. An envelope of the input can move the cutoff by up to +-4 octaves.
// Both channels run side by side in double precision. Slots: state[0] envelope, times 0/1,
// ladderStages (stage n of channel c at 2 (n - 1) + c), previousSample, oversampleSmoother.
KIV_DSP_INLINE void DynamicsEngine::setLadderGains (const float* p) noexcept
{
    ladderDrive = std::pow (10.0, static_cast<double> (p[2]) / 20.0);
    ladderCompensation = 1.0 + ladderMakeUp * static_cast<double> (p[1]);
    ladderOutputGain = std::pow (10.0, static_cast<double> (p[5]) / 20.0);
}

KIV_DSP_INLINE double DynamicsEngine::ladderCutoffHz (float cutoffHz, float tracking, double envelope) const noexcept
{
    const double octaves = static_cast<double> (tracking) * (envelope < 1.0 ? envelope : 1.0);

    // 2^0 is 1: without tracking (or envelope) the cutoff is the parameter itself.
    double fc = static_cast<double> (cutoffHz);
    if (octaves != 0.0)
        fc *= std::exp2 (octaves);
    const double highestHz = ladderHighestRatio * sampleRate;
    return fc > ladderLowestHz ? (fc < highestHz ? fc : highestHz) : ladderLowestHz;
}

KIV_DSP_INLINE const LadderCoefficients& DynamicsEngine::ladderCoefficients (double cutoffHz, float resonance) noexcept
{
    ladder.get (cutoffHz, static_cast<double> (resonance), [this] (double hz, double q) {
        // The stages run at 2 fs: g is prewarped for that rate, G = g / (1 + g) is a stage's
        // share of the distance to its input.
        const double g = std::tan (pi * hz / (2.0 * sampleRate));
        LadderCoefficients next;
        next.onePlusG = 1.0 + g;
        next.G = g / next.onePlusG;
        next.G2 = next.G * next.G;
        next.G3 = next.G2 * next.G;
        next.k = ladderLoopGain * q;
        next.D = 1.0 + next.k * (next.G3 * next.G);
        return next;
    });
    return ladder.last();
}

void DynamicsEngine::processLadder (float& left, float& right, float inL, float inR, float peak, const float* p) noexcept
{
    using dsp::Double2;

    const float cutoffHz = p[0], resonance = p[1], tracking = p[3], responseMs = p[4];
    if (parametersChanged)
        setLadderGains (p);

    state[0] = follow (state[0], limitDetector (peak), times[0], responseMs, times[1], ladderReleaseFactor * responseMs);

    // Read in place: a copy of the six coefficients costs the frame six more instructions.
    const LadderCoefficients& c = ladderCoefficients (ladderCutoffHz (cutoffHz, tracking, state[0]), resonance);

    const Double2 x = dsp::toDoubles (dsp::Float2 (inL, inR));
    const Double2 previous = dsp::toDoubles (dsp::Float2 (previousSample[0], previousSample[1]));
    const Double2 drive = Double2 (ladderDrive);
    const LadderSteps steps { { drive * ((previous + x) * Double2 (0.5)), drive * x },
                              c.G,
                              c.G2,
                              c.G3,
                              c.onePlusG,
                              c.k,
                              c.D };
#if KIV_WIDE_LANES
    if (wideLadder)
        runLadderWide (steps, ladderStages.data(), oversampleSmoother.data());
    else
#endif
        runLadder (steps, ladderStages.data(), oversampleSmoother.data());
    const Double2 z = Double2::load (oversampleSmoother.data());
    previousSample[0] = inL;
    previousSample[1] = inR;

    float wetL, wetR;
    dsp::toFloats ((z * Double2 (ladderCompensation) * Double2 (ladderOutputGain)), wetL, wetR);
    writeOutput (left, right, inL, inR, wetL, wetR, p[6] * percent, 0.0f);
}

// The span form: the envelope, the cutoff and the two driven step inputs of every frame first
// (without tracking one cutoff serves the span), then the ladder over the span's steps, then the
// output stage of every frame.
void DynamicsEngine::spanLadder (float* left, float* right, int frames, const float* p) noexcept
{
    using dsp::Double2;
    using dsp::Float4;

    const float cutoffHz = p[0], resonance = p[1], tracking = p[3], responseMs = p[4];
    if (parametersChanged)
        setLadderGains (p);

    const float attack = times[0].coefficient (responseMs, sampleRate);
    const float release = times[1].coefficient (ladderReleaseFactor * responseMs, sampleRate);
    const bool tracks = tracking != 0.0f; // else the envelope never moves the cutoff
    const LadderCoefficients* fixed = tracks ? nullptr : &ladderCoefficients (ladderCutoffHz (cutoffHz, tracking, 0.0), resonance);
    const Double2 drive = Double2 (ladderDrive), half = Double2 (0.5);
    const Double2 compensation = Double2 (ladderCompensation), outputGain = Double2 (ladderOutputGain);
    const float mix = p[6] * percent;

    std::array<Double2, 2 * ladderSpanFrames> inputs;
    std::array<Double2, ladderSpanFrames> outputs;
    std::array<LadderCoefficients, ladderSpanFrames> moving;
    alignas (16) std::array<float, ladderSpanFrames> dryL, dryR, detector;

    for (int start = 0; start < frames; start += ladderSpanFrames)
    {
        const int n = frames - start < ladderSpanFrames ? frames - start : ladderSpanFrames;
        float* l = left + start;
        float* r = right + start;

        // The sanitised input and what the detector reads, four frames at a time: the larger
        // magnitude (maximum picks as the comparison does), limited to the detector's ceiling.
        int t = 0;
        for (; t + 4 <= n; t += 4)
        {
            const auto i = static_cast<std::size_t> (t);
            const Float4 inL = withinInputCeiling (Float4::load (l + t)), inR = withinInputCeiling (Float4::load (r + t));
            inL.store (&dryL[i]);
            inR.store (&dryR[i]);
            dsp::minimum (dsp::maximum (dsp::absolute (inL), dsp::absolute (inR)), Float4 (detectorCeiling)).store (&detector[i]);
        }
        for (; t < n; ++t)
        {
            const auto i = static_cast<std::size_t> (t);
            const float inL = withinInputCeiling (l[t]), inR = withinInputCeiling (r[t]);
            dryL[i] = inL;
            dryR[i] = inR;
            detector[i] = limitDetector (std::fabs (inL) > std::fabs (inR) ? std::fabs (inL) : std::fabs (inR));
        }

        // The envelope, frame by frame; with tracking, the cutoff and coefficients it gives.
        float env = state[0];
        if (tracks)
            for (int frame = 0; frame < n; ++frame)
            {
                const float x = detector[static_cast<std::size_t> (frame)];
                env = followerStep (env, x, x > env ? attack : release);
                moving[static_cast<std::size_t> (frame)] = ladderCoefficients (ladderCutoffHz (cutoffHz, tracking, env), resonance);
            }
        else
            for (int frame = 0; frame < n; ++frame)
            {
                const float x = detector[static_cast<std::size_t> (frame)];
                env = followerStep (env, x, x > env ? attack : release);
            }
        state[0] = env;

        // The driven step inputs, four frames' channels interleaved at a time.
        Double2 previous = dsp::toDoubles (dsp::Float2 (previousSample[0], previousSample[1]));
        const auto stepInputs = [&] (std::size_t i, Double2 x) {
            inputs[2 * i] = drive * ((previous + x) * half);
            inputs[2 * i + 1] = drive * x;
            previous = x;
        };
        t = 0;
        for (; t + 4 <= n; t += 4)
        {
            const auto i = static_cast<std::size_t> (t);
            const __m128 inL = _mm_loadu_ps (&dryL[i]), inR = _mm_loadu_ps (&dryR[i]);
            const __m128 firstTwo = _mm_unpacklo_ps (inL, inR), lastTwo = _mm_unpackhi_ps (inL, inR);
            stepInputs (i, Double2 (_mm_cvtps_pd (firstTwo)));
            stepInputs (i + 1, Double2 (_mm_cvtps_pd (_mm_movehl_ps (firstTwo, firstTwo))));
            stepInputs (i + 2, Double2 (_mm_cvtps_pd (lastTwo)));
            stepInputs (i + 3, Double2 (_mm_cvtps_pd (_mm_movehl_ps (lastTwo, lastTwo))));
        }
        for (; t < n; ++t)
        {
            const auto i = static_cast<std::size_t> (t);
            stepInputs (i, dsp::toDoubles (dsp::Float2 (dryL[i], dryR[i])));
        }
        previousSample[0] = dryL[static_cast<std::size_t> (n - 1)];
        previousSample[1] = dryR[static_cast<std::size_t> (n - 1)];

        const LadderSpan span { inputs.data(), tracks ? moving.data() : fixed, n, outputs.data() };
#if KIV_WIDE_LANES
        if (wideLadder)
            runLadderSpanWide (span, tracks, ladderStages.data(), oversampleSmoother.data());
        else
#endif
            runLadderSpan (span, tracks, ladderStages.data(), oversampleSmoother.data());

        // The output stage, four frames at a time: the four frames' wet pairs rounded to float,
        // taken apart into channels, then mixed with the dry input.
        const Float4 mixes = Float4 (mix);
        t = 0;
        for (; t + 4 <= n; t += 4)
        {
            const auto i = static_cast<std::size_t> (t);
            const auto wetPair = [&] (std::size_t frame) { return _mm_cvtpd_ps ((outputs[frame] * compensation * outputGain).v); };
            const __m128 first = _mm_movelh_ps (wetPair (i), wetPair (i + 1));
            const __m128 second = _mm_movelh_ps (wetPair (i + 2), wetPair (i + 3));
            const Float4 wetL (_mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0)));
            const Float4 wetR (_mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1)));
            const Float4 inL = Float4::load (&dryL[i]), inR = Float4::load (&dryR[i]);
            (inL + (wetL - inL) * mixes).store (l + t);
            (inR + (wetR - inR) * mixes).store (r + t);
        }
        for (; t < n; ++t)
        {
            const auto i = static_cast<std::size_t> (t);
            float wetL, wetR;
            dsp::toFloats ((outputs[i] * compensation * outputGain), wetL, wetR);
            l[t] = dryL[i] + (wetL - dryL[i]) * mix;
            r[t] = dryR[i] + (wetR - dryR[i]) * mix;
        }
    }
    reductionDb = 0.0f;
}

bool DynamicsEngine::setWideLadder (bool enable) noexcept
{
#if KIV_WIDE_LANES
    wideLadder = enable && dsp::wideLanesAvailable();
#else
    (void)enable;
    wideLadder = false;
#endif
    spanRoutine = spanRoutineFor (productId, wideLadder);
    return wideLadder;
}

//==============================================================================
// Product 20: three band-passes in parallel at the formants of a vowel position between the
// five vowels, interpolated geometrically (equal ratios per step, as the ear hears pitch), moved
// by an LFO and shifted in semitones. Slots: pairs 0 .. 2 formants, gains 0 output; the shift
// as a ratio follows the parameter; formantPhase is the LFO's phase in radians.
void DynamicsEngine::processVowelResonators (float& left, float& right, float inL, float inR, float, const float* p) noexcept
{
    using dsp::Double2;

    const double vowel = p[0], morph = p[1], rateHz = p[2], depth = p[3], resonance = p[4];
    if (parametersChanged)
        vowelShift = std::exp2 (static_cast<double> (p[5]) / semitonesPerOctave);
    const float outputGain = gains[0].gain (p[6]);

    // depth x sin is 0 without depth, so the sine is only evaluated when it moves anything.
    double lfo = 0.0;
    if (depth != 0.0)
    {
        double sine, cosine;
        dsp::sinCos (formantPhase, sine, cosine);
        lfo = depth * sine;
    }
    const double position = vowel + morph + lfo;

    // Formants 0 and 1 in one pair of lanes, formant 2 in both lanes of another.
    Double2 frequencies[2];
    const Double2 shift = Double2 (vowelShift);
    if (position < 0.0 || position > static_cast<double> (vowelCount - 1))
    {
        const auto& alone = formantHz[position < 0.0 ? 0 : vowelCount - 1];
        frequencies[0] = Double2 (alone[0], alone[1]) * shift;
        frequencies[1] = Double2 (alone[2]) * shift;
    }
    else
    {
        const auto lo = static_cast<std::size_t> (position);
        const auto hi = lo + 1 < static_cast<std::size_t> (vowelCount) ? lo + 1 : lo;
        const double t = position - static_cast<double> (lo);
        const Double2 towardHi = Double2 (t), fromLo = Double2 (1.0 - t);
        const auto& logHi = formantLogs[hi];
        const auto& logLo = formantLogs[lo];
        frequencies[0] = dsp::expPositive (towardHi * Double2 (logHi[0], logHi[1]) + fromLo * Double2 (logLo[0], logLo[1])) * shift;
        frequencies[1] = dsp::expPositive (towardHi * Double2 (logHi[2]) + fromLo * Double2 (logLo[2])) * shift;
    }

    // The band-pass designs of designBiquad, two formants at a time: the key limited, then
    // designBandPassPair. Both channels run the left section's design. (Every formant limits
    // the same q the same way.)
    double q = resonance;
    alignas (16) double limited[4] = { frequencies[0].first(), frequencies[0].second(), frequencies[1].first(), frequencies[1].second() };
    for (auto& f : limited)
    {
        q = resonance;
        limitBiquadKey (f, q, sampleRate);
    }

    // All three designs first (the fourth lane is a copy of the third), then each formant.
    alignas (16) double b0[4], a1[4], a2[4];
    for (std::size_t pair = 0; pair < 2; ++pair)
        designBandPassPair (Double2::load (&limited[2 * pair]), q, sampleRate, &b0[2 * pair], &a1[2 * pair], &a2[2 * pair]);

    const Double2 dry = dsp::toDoubles (dsp::Float2 (inL, inR));
    float sumL = 0.0f, sumR = 0.0f;
    for (std::size_t i = 0; i < formantWeights.size(); ++i)
    {
        auto& sectionL = filters[2 * i];
        keepBandPass (sectionL, limited[i], q, sampleRate, b0[i], a1[i], a2[i]);

        float bandL, bandR;
        dsp::toFloats (processBandPassStates (sectionL, filters[2 * i + 1], dry, Double2 (b0[i]), Double2 (a1[i]), Double2 (a2[i])), bandL, bandR);
        sumL += formantWeights[i] * bandL;
        sumR += formantWeights[i] * bandR;
    }

    formantPhase += twoPi * rateHz / sampleRate;
    if (formantPhase >= twoPi)
        formantPhase -= twoPi;

    writeOutput (left, right, inL, inR, sumL * outputGain, sumR * outputGain, p[7] * percent, 0.0f);
}

// The span form: every frame's position, then the formants of all frames two at a time (the
// lanes of the exponential, the sine and the designs hold any two formants, of one frame or
// of two), then each formant's band-pass over the span with its design of every frame, then
// the weighted sum and the output stage. The sections keep the last frame's design and key.
template <bool wide>
KIV_DSP_INLINE void DynamicsEngine::runVowelSpan (float* left, float* right, int frames, const float* p) noexcept
{
    using dsp::Double2;

    const double vowel = p[0], morph = p[1], rateHz = p[2], depth = p[3], resonance = p[4];
    if (parametersChanged)
        vowelShift = std::exp2 (static_cast<double> (p[5]) / semitonesPerOctave);
    const float outputGain = gains[0].gain (p[6]);
    const float mix = p[7] * percent;
    const double phaseStep = twoPi * rateHz / sampleRate;

    // Every formant limits the same q the same way.
    double q = resonance, unusedHz = 1000.0;
    limitBiquadKey (unusedHz, q, sampleRate);

    constexpr int formants = 3;
    constexpr int values = formants * vowelSpanFrames + 1; // one spare lane for an odd count
    alignas (16) std::array<double, values> exponent {}, hz {}, b0 {}, a1 {}, a2 {};
    std::array<bool, vowelSpanFrames> alone {};
    alignas (16) std::array<float, vowelSpanFrames> dryL, dryR, sumL, sumR;

    for (int start = 0; start < frames; start += vowelSpanFrames)
    {
        const int n = frames - start < vowelSpanFrames ? frames - start : vowelSpanFrames;
        float* l = left + start;
        float* r = right + start;

        // The vowel position of every frame, and what the exponential takes for it.
        for (int t = 0; t < n; ++t)
        {
            double lfo = 0.0;
            if (depth != 0.0)
            {
                double sine, cosine;
                dsp::sinCos (formantPhase, sine, cosine);
                lfo = depth * sine;
            }
            const double position = vowel + morph + lfo;
            formantPhase += phaseStep;
            if (formantPhase >= twoPi)
                formantPhase -= twoPi;

            const auto i = static_cast<std::size_t> (t);
            double* e = &exponent[static_cast<std::size_t> (formants * t)];
            alone[i] = position < 0.0 || position > static_cast<double> (vowelCount - 1);
            if (alone[i])
            {
                const auto& only = formantHz[position < 0.0 ? 0 : vowelCount - 1];
                for (std::size_t k = 0; k < formants; ++k)
                    e[k] = only[k]; // the frequency itself, not an exponent
            }
            else
            {
                const auto lo = static_cast<std::size_t> (position);
                const auto hi = lo + 1 < static_cast<std::size_t> (vowelCount) ? lo + 1 : lo;
                const double towardHi = position - static_cast<double> (lo), fromLo = 1.0 - towardHi;
                for (std::size_t k = 0; k < formants; ++k)
                    e[k] = towardHi * formantLogs[hi][k] + fromLo * formantLogs[lo][k];
            }
        }

        // The formants, shifted and limited, and their band-pass designs, two at a time.
        const int count = formants * n;
        for (int k = 0; k < count; k += 2)
        {
            const auto i = static_cast<std::size_t> (k);
            const Double2 exponential = dsp::expPositive (Double2::load (&exponent[i]));
            for (std::size_t lane = 0; lane < 2; ++lane)
            {
                const bool frameAlone = alone[static_cast<std::size_t> ((k + static_cast<int> (lane)) / formants)];
                double f = (frameAlone ? exponent[i + lane] : exponential[static_cast<int> (lane)]) * vowelShift;
                double unusedQ = resonance;
                limitBiquadKey (f, unusedQ, sampleRate);
                hz[i + lane] = f;
            }
            designBandPassPair (Double2::load (&hz[i]), q, sampleRate, &b0[i], &a1[i], &a2[i]);
        }

        for (int t = 0; t < n; ++t)
        {
            const auto i = static_cast<std::size_t> (t);
            dryL[i] = withinInputCeiling (l[t]);
            dryR[i] = withinInputCeiling (r[t]);
            sumL[i] = 0.0f;
            sumR[i] = 0.0f;
        }

        // processBandPassStates of each formant over the span, the states in registers.
        for (std::size_t k = 0; k < formants; ++k)
        {
            CachedBiquad& sectionL = filters[2 * k];
            CachedBiquad& sectionR = filters[2 * k + 1];
            Double2 z1 (sectionL.z1, sectionR.z1), z2 (sectionL.z2, sectionR.z2);
            const float weight = formantWeights[k];
            for (int t = 0; t < n; ++t)
            {
                const auto i = static_cast<std::size_t> (t);
                const std::size_t j = static_cast<std::size_t> (formants) * i + k;
                const Double2 x = dsp::toDoubles (dsp::Float2 (dryL[i], dryR[i]));
                const Double2 b0x = Double2 (b0[j]) * x;
                const Double2 y = b0x + z1;
                z1 = flushedMemory<wide> (z2 - Double2 (a1[j]) * y);
                z2 = flushedMemory<wide> (Double2 (0.0) - (b0x + Double2 (a2[j]) * y));
                float bandL, bandR;
                dsp::toFloats (y, bandL, bandR);
                sumL[i] += weight * bandL;
                sumR[i] += weight * bandR;
            }
            keepMemories (sectionL, sectionR, z1, z2);

            // The key and design of the span's last frame, as the frame form leaves them.
            const std::size_t last = static_cast<std::size_t> (formants * (n - 1)) + k;
            keepBandPass (sectionL, hz[last], q, sampleRate, b0[last], a1[last], a2[last]);
        }

        for (int t = 0; t < n; ++t)
        {
            const auto i = static_cast<std::size_t> (t);
            l[t] = dryL[i] + (sumL[i] * outputGain - dryL[i]) * mix;
            r[t] = dryR[i] + (sumR[i] * outputGain - dryR[i]) * mix;
        }
    }
    reductionDb = 0.0f;
}

void DynamicsEngine::spanVowelResonators (float* left, float* right, int frames, const float* p) noexcept
{
#if KIV_WIDE_LANES
    if (wideLadder)
    {
        runVowelSpanWide (left, right, frames, p);
        return;
    }
#endif
    runVowelSpan<false> (left, right, frames, p);
}

#if KIV_WIDE_LANES
__attribute__ ((target ("avx2"))) void DynamicsEngine::runVowelSpanWide (float* left, float* right, int frames, const float* p) noexcept
{
    runVowelSpan<true> (left, right, frames, p);
}
#endif

} // namespace kivsuite
