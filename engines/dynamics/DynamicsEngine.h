#pragma once

#include "../../catalogue/ProductSpec.h"
#include "../dsp/Cached.h"
#include "../dsp/ParameterReader.h"
#include "DynamicsBlocks.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace kivsuite
{

/** The coefficients of product 19's ladder at 2 fs, for one cutoff and resonance. */
struct LadderCoefficients
{
    double onePlusG = 1.0;              // 1 + g, g the prewarped stage gain
    double G = 0.0, G2 = 0.0, G3 = 0.0; // G = g / (1 + g) and its square and cube
    double k = 0.0;                     // the loop gain
    double D = 1.0;                     // the denominator of the solved feedback
};

/** The engine of the dynamics family (IDs 2 to 20): compressors, transient shaper, gate,
    de-esser, limiter, equalisers and filters, each product a routine chosen by the catalogue ID
    in the constructor. IDs it has no product for pass their (sanitised) input through.

    A product runs either a span routine of its own (a span of frames with the same values,
    the parameters read once; a single frame is a span of one) or its frame routine on each
    frame in turn. Both paths give the same bits for the same frames.

    Every product shares the same members: the follower and smoother slots in `state`, the 16
    stereo section pairs in `filters`, and the limiter's ring and peak tree (sized in prepare).
    Followers, gain computers and mixing run in single precision; filter sections, smoothing
    coefficients and the variable-mu output stage in double.

    Not thread-safe: prepare and process never overlap (shell's preparation and audio threads). */
class DynamicsEngine
{
public:
    static constexpr int bandCount = 4;
    static constexpr int filterCount = 32;
    static constexpr int stateCount = 20;

    explicit DynamicsEngine (int productId);

    DynamicsEngine (const DynamicsEngine&) = delete;
    DynamicsEngine& operator= (const DynamicsEngine&) = delete;
    DynamicsEngine (DynamicsEngine&&) noexcept = default;
    DynamicsEngine& operator= (DynamicsEngine&&) noexcept = default;

    /** Stores the rate (not finite or below 8000: 44100) and resets every follower, smoother,
        filter, counter and meter; sizes the limiter's ring and tree for product 9. Prepare
        only; allocates for product 9. */
    void prepare (double newSampleRate);

    /** One stereo frame in place. `values` holds maxParameters plain parameter values, the
        product's in catalogue order first, or is null for the defaults. Audio thread. */
    void process (float& left, float& right, const float* values) noexcept;

    /** A span of frames in place, each with the same `values` (as process takes them): the
        same bits as calling process on each frame in turn. `left` and `right` are distinct
        arrays of `frames` samples. Audio thread. */
    void processSpan (float* left, float* right, int frames, const float* values) noexcept;

    /** The limiter's lookahead in samples (product 9 after prepare), 0 for every other product. */
    int latencySamples() const noexcept { return lookaheadSamples; }

    /** Overall gain reduction of the last frame in dB, never negative. */
    float gainReduction() const noexcept { return reductionDb; }

    /** Reduction of band 0..3 in dB; other band numbers are clamped into that range. */
    float bandReduction (int band) const noexcept;

    /** Drops every cached coefficient (dB gains, follower coefficients, filter designs), so
        the next frame computes them again from its parameters. Output is unchanged: the
        caches only skip work whose result would be the same. */
    void forgetCoefficients() noexcept;

    /** Runs the ladder (product 19) and the spans of the equalisers and filters (11 to 20) in
        their AVX2 builds where the processor has AVX2 and this build has one (enable), or in
        their plain builds (disable); the two give the same bits.
        Returns whether the AVX2 build is in use. New engines use it where they can. */
    bool setWideLadder (bool enable) noexcept;

    int getProductId() const noexcept { return productId; }
    double getSampleRate() const noexcept { return sampleRate; }
    const ProductSpec& getSpec() const noexcept { return spec; }

private:
    friend struct DynamicsEngineTestAccess;

    void resetState() noexcept;

    /** The product's parameters for this frame from the caller's values (never null). */
    const float* readParameters (const float* values) noexcept;

    /** One frame through the product's frame routine with parameters already read: the input
        sanitised (it is also the dry signal) and its peak taken. */
    void processFrame (float& left, float& right, const float* p) noexcept;

    /** Designs stereo section pair k (filters 2k and 2k + 1) and runs it. */
    void processPair (int pair, BiquadType type, double frequency, double q, double gainDb, float& left, float& right) noexcept
    {
        processStereoBiquad (filters[static_cast<std::size_t> (2 * pair)], filters[static_cast<std::size_t> (2 * pair + 1)],
                             type, frequency, q, gainDb, sampleRate, left, right);
    }

    /** Designs both sections of pair k: for products whose designs follow from their
        parameters alone, once per parameter change. */
    void designPair (int pair, BiquadType type, double frequency, double q, double gainDb) noexcept
    {
        designBiquad (filters[static_cast<std::size_t> (2 * pair)], type, frequency, q, gainDb, sampleRate);
        designBiquad (filters[static_cast<std::size_t> (2 * pair + 1)], type, frequency, q, gainDb, sampleRate);
    }

    /** Runs pair k as last designed. */
    void runPair (int pair, float& left, float& right) noexcept
    {
        left = static_cast<float> (processBiquad (filters[static_cast<std::size_t> (2 * pair)], left));
        right = static_cast<float> (processBiquad (filters[static_cast<std::size_t> (2 * pair + 1)], right));
    }

    /** A follower step with the attack coefficient when x rises above env; a tie releases. */
    float follow (float env, float x, SmoothingCache& attack, float attackMs, SmoothingCache& release, float releaseMs) noexcept
    {
        const float k = x > env ? attack.coefficient (attackMs, sampleRate) : release.coefficient (releaseMs, sampleRate);
        return followerStep (env, x, k);
    }

    /** The common output stage: dry + (wet - dry) x mix per channel (mix as a share, 0..1),
        and the product's reduction as the meter when it is above 0. */
    void writeOutput (float& left, float& right, float inL, float inR, float wetL, float wetR, float mix, float meterDb) noexcept
    {
        left = inL + (wetL - inL) * mix;
        right = inR + (wetR - inR) * mix;
        reductionDb = meterDb > 0.0f ? meterDb : 0.0f;
    }

    // Each product reads the sanitised input frame (inL, inR, the larger magnitude of the two)
    // and its parameters, and writes the output frame; the constructor picks the routine of
    // the product.

    // Equalisers (Equalisers.cpp): the series chains of 11 to 16, the dynamic bells (17), the
    // mid/side shelves (18).
    void processSeriesEqualiser (float& left, float& right, float inL, float inR, float peak, const float* p) noexcept;
    void processDynamicBells (float& left, float& right, float inL, float inR, float peak, const float* p) noexcept;
    void processMidSideShelves (float& left, float& right, float inL, float inR, float peak, const float* p) noexcept;

    // Nonlinear filters (ResonantFilters.cpp): the ladder (19) and the vowel resonators (20).
    void processLadder (float& left, float& right, float inL, float inR, float peak, const float* p) noexcept;
    void processVowelResonators (float& left, float& right, float inL, float inR, float peak, const float* p) noexcept;

    /** Product 4's output curve for both channels: y in, wet out; h is the curve's drive. */
    void variableMuOutputStage (const float* y, double h, float outputGain, float* wet) noexcept;

    // IDs without a product.
    void processPassThrough (float& left, float& right, float inL, float inR, float peak, const float* p) noexcept;

    using Routine = void (DynamicsEngine::*) (float&, float&, float, float, float, const float*) noexcept;
    static Routine routineFor (int productId) noexcept;

    //==============================================================================
    // Span routines: a span of frames in place with the parameters read once for the span
    // (`p` as readParameters gave it, parametersChanged telling whether it differs from the
    // last span's). Over any span each gives the bits of the same routine run on each of its
    // frames as a span of one, which is what process does. A product without one of its own runs
    // processFramesInTurn over its frame routine.
    using SpanRoutine = void (DynamicsEngine::*) (float* left, float* right, int frames, const float* p) noexcept;
    /** `wide`: the AVX2 builds run (setWideLadder). The span forms of 17 and 19 only pay in
        their AVX2 builds: in the plain build their two-channel lanes cost more per frame than
        the frame routine, which runs there instead. */
    static SpanRoutine spanRoutineFor (int productId, bool wide) noexcept;

    /** The frame routine on each frame in turn: the span path of every product without its own. */
    void processFramesInTurn (float* left, float* right, int frames, const float* p) noexcept;

    // Compressors (Compressors.cpp).
    void spanFeedbackCompressor (float* left, float* right, int frames, const float* p) noexcept;
    void spanBusCompressor (float* left, float* right, int frames, const float* p) noexcept;
    void spanVariableMu (float* left, float* right, int frames, const float* p) noexcept;
    void spanParallelCrush (float* left, float* right, int frames, const float* p) noexcept;
    void spanTransientShaper (float* left, float* right, int frames, const float* p) noexcept;

    // Gate, de-esser, limiter and three-band compressor (GateDeesserLimiterMultiband.cpp).
    void spanGate (float* left, float* right, int frames, const float* p) noexcept;
    void spanDeesser (float* left, float* right, int frames, const float* p) noexcept;
    void spanLimiter (float* left, float* right, int frames, const float* p) noexcept;
    void spanThreeBand (float* left, float* right, int frames, const float* p) noexcept;

    // The span routines' bodies: oneFrame for a span of one frame (see SpanCoefficient).
    using SpanBody = void (DynamicsEngine::*) (float*, float*, int, const float*) noexcept;

    /** A span routine over its body's two builds: a span of one frame comes while a parameter
        glides, and its build looks up only what that frame takes; longer spans look everything
        up once. Called where the bodies are defined, so that they are inlined there. */
    template <SpanBody oneFrame, SpanBody manyFrames>
    KIV_DSP_INLINE void oneFrameOrMany (float* left, float* right, int frames, const float* p) noexcept
    {
        if (frames == 1)
            (this->*oneFrame) (left, right, 1, p);
        else
            (this->*manyFrames) (left, right, frames, p);
    }

    template <bool oneFrame>
    void framesGate (float* left, float* right, int frames, const float* p) noexcept;
    template <bool oneFrame>
    void framesDeesser (float* left, float* right, int frames, const float* p) noexcept;
    template <bool oneFrame>
    void framesLimiter (float* left, float* right, int frames, const float* p) noexcept;
    template <bool oneFrame>
    void framesFeedbackCompressor (float* left, float* right, int frames, const float* p) noexcept;
    template <bool oneFrame>
    void framesBusCompressor (float* left, float* right, int frames, const float* p) noexcept;
    template <bool oneFrame>
    void framesVariableMu (float* left, float* right, int frames, const float* p) noexcept;
    template <bool oneFrame>
    void framesParallelCrush (float* left, float* right, int frames, const float* p) noexcept;
    template <bool oneFrame>
    void framesTransientShaper (float* left, float* right, int frames, const float* p) noexcept;

    // The span routines of the equalisers and filters (Equalisers.cpp, ResonantFilters.cpp),
    // each behind ownSpanOrFrames: spans shorter than shortestOwnSpan (one frame each while
    // parameters glide) do not repay a routine's set-up and run the frame routine.
    static constexpr int shortestOwnSpan = 4;

    template <void (DynamicsEngine::*ownSpan) (float*, float*, int, const float*) noexcept>
    void ownSpanOrFrames (float* left, float* right, int frames, const float* p) noexcept
    {
        if (frames >= shortestOwnSpan)
            (this->*ownSpan) (left, right, frames, p);
        else if (frames == 1)
            processFrame (*left, *right, p);
        else
            processFramesInTurn (left, right, frames, p);
    }

    /** The frame routine alone, a span of one without the loop. */
    void processFramesOnly (float* left, float* right, int frames, const float* p) noexcept
    {
        if (frames == 1)
            processFrame (*left, *right, p);
        else
            processFramesInTurn (left, right, frames, p);
    }

    void spanSeriesEqualiser (float* left, float* right, int frames, const float* p) noexcept;
    void spanDynamicBells (float* left, float* right, int frames, const float* p) noexcept;
    void spanMidSideShelves (float* left, float* right, int frames, const float* p) noexcept;
    void spanLadder (float* left, float* right, int frames, const float* p) noexcept;
    void spanVowelResonators (float* left, float* right, int frames, const float* p) noexcept;
    template <bool wide>
    void runVowelSpan (float* left, float* right, int frames, const float* p) noexcept;
    void runVowelSpanWide (float* left, float* right, int frames, const float* p) noexcept; // AVX2 builds only

    // What the equalisers compute when their parameters change.
    void designSeriesEqualiser (const float* p) noexcept;
    void designDynamicBells (const float* p) noexcept;
    /** Product 17's bells for this frame's band gains in dB, and the meter: the deepest cut. */
    float setBellGains (const float* gainDb) noexcept;
    void designMidSideShelves (const float* p) noexcept;
    void setLadderGains (const float* p) noexcept;

    /** Product 19's cutoff for an envelope, limited to the ladder's range, and the coefficients
        of a cutoff and resonance (recomputed only when either changes). */
    double ladderCutoffHz (float cutoffHz, float tracking, double envelope) const noexcept;
    const LadderCoefficients& ladderCoefficients (double cutoffHz, float resonance) noexcept;

    //==============================================================================
    int productId;
    ProductSpec spec;
    Routine routine = nullptr;
    SpanRoutine spanRoutine = nullptr;
    double sampleRate = 44100.0;
    double formantPhase = 0.0;
    int lookaheadSamples = 0;
    int holdCounter = 0;
    bool gateOpen = false;
    std::int64_t sampleCounter = 0;
    float reductionDb = 0.0f;
    float feedbackLevel = 0.0f;
    std::array<float, bandCount> bandReductionDb {};
    std::array<CachedBiquad, filterCount> filters {};
    std::array<float, stateCount> state {};
    // The slots of `state` the design fixes: followers and levels from 0 (reset to silence),
    // linear gains from 8 to 15 (reset to unity), and the multiband crossover's memories from 16
    // (low and mid of the left channel, then of the right).
    static constexpr std::size_t firstGainSlot = 8;
    static constexpr std::size_t lastGainSlot = 15;
    static constexpr std::size_t firstCrossoverSlot = 16;
    static_assert (firstCrossoverSlot + 4 == stateCount, "the crossover memories end the state");
    std::array<double, 8> ladderStages {};
    std::array<float, 2> previousSample {};
    std::array<double, 2> oversampleSmoother {};
    std::vector<std::array<float, 2>> lookaheadRing;
    std::vector<float> peakTree;
    std::size_t treeLeaves = 0;

    // The catalogue ranges and defaults, for the per-frame parameter reading in groups of four;
    // the defaults as limited, for frames without values; the last values read and what they
    // gave.
    dsp::ParameterLimits<maxParameters> limits;
    alignas (16) std::array<float, maxParameters> limitedDefaults {};
    alignas (16) std::array<float, maxParameters> rawParameters {}, parameters {};
    bool parametersKnown = false;
    bool parametersChanged = true; // this frame's parameters differ from the last frame's
    bool wideLadder = false;       // product 19 runs its AVX2 build

    // Coefficients cached against the values they were computed from; each product documents
    // which slots it uses. All are forgotten in prepare because they depend on the rate.
    std::array<SmoothingCache, 8> times {};
    std::array<GainCache, 4> gains {};

    // Product 10: the crossover coefficients, kept with the frequencies they were computed from.
    dsp::Cached<float, float> crossoverLow, crossoverHigh;

    // Product 9: the write slot (sampleCounter modulo the ring size); ceiling, input gain and mix
    // as linear values and the window length, from the parameters; the window's maximum while
    // known; the gain the meter reading was computed from; how many leaves were written since
    // the tree's inner nodes were last refreshed (the last staleCount slots written before
    // writeIndex, the whole ring once it reaches the ring size).
    struct LimiterState
    {
        std::size_t writeIndex = 0;
        float ceiling = 1.0f, inputGain = 1.0f, mix = 1.0f;
        int windowSamples = 1;
        float windowPeak = 0.0f;
        bool windowPeakKnown = false;
        float meteredGain = 1.0f;
        std::size_t staleCount = 0;

        /** Back to an empty ring (a zeroed tree), with the meter at no reduction. */
        void reset() noexcept
        {
            writeIndex = 0;
            meteredGain = 1.0f; // with reductionDb at 0
            staleCount = 0;
        }

        /** The next frame searches the window for its maximum again. */
        void forget() noexcept { windowPeakKnown = false; }
    };
    LimiterState limiter;

    // Product 4: drive, balance and output as linear gains and the output curve's drive H, from
    // the parameters; tanh (H previousSample / 2) per channel, and the H it was computed for.
    struct VariableMuState
    {
        float drive = 1.0f, balance = 1.0f, outputGain = 1.0f;
        double curveDrive = 1.0;
        std::array<double, 2> halfCurve {};
        double halfCurveDrive = 0.0;

        /** The output curve back at silence. */
        void reset() noexcept { halfCurve.fill (0.0); }

        /** The next frame computes the half curve again, whatever its drive. */
        void forget() noexcept { halfCurveDrive = std::numeric_limits<double>::quiet_NaN(); }
    };
    VariableMuState mu;

    // Products 11 to 16 and 18: the number of section pairs in the chain, the output gain and the
    // mix as a share, from the parameters.
    int equaliserSections = 0;
    float equaliserGain = 1.0f, equaliserMix = 1.0f;

    // Product 17: each bell's frequency, q, cos w0 and alpha = sin w0 / (2 q), from the
    // parameters (the gains move every frame).
    std::array<double, bandCount> bellHz {}, bellQ {}, bellCos {}, bellAlpha {};

    // Product 19: drive, make-up and output gain from the parameters; the coefficients at 2 fs,
    // kept with the cutoff and resonance they were computed for.
    double ladderDrive = 1.0, ladderCompensation = 1.0, ladderOutputGain = 1.0;
    dsp::Cached<LadderCoefficients, double, double> ladder;

    // Product 20: 2^(shift / 12), from the parameters.
    double vowelShift = 1.0;
};

} // namespace kivsuite
