#pragma once

#include "../../catalogue/ProductSpec.h"
#include "../dsp/Cached.h"
#include "../dsp/ParameterReader.h"
#include "../dsp/DelayLine.h"
#include "../dsp/InputCeiling.h"
#include "TimeBlocks.h"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace kivsuite
{

/** The engine of the time family (IDs 31 to 48): reverbs, delays, modulation and the
    mid-side width module. One per-frame routine with a branch per product; every product
    shares the same pool of delay lines and scalar state, sized in prepare.

    The frame (construction, prepare, parameter reading, dispatch and the dry/wet mix) lives in
    TimeEngine.cpp; the modules live in files by kind: Reverbs.cpp (31 to 35, 40), Delays.cpp
    (36 to 39), Modulation.cpp (41 to 45, 47, 48) and StereoImage.cpp (46).

    Spans of frames that share their values go through processSpan: the values are read once,
    and a product with a span routine of its own (beside its frame routine, built on runFrames
    or runBlocks below) runs it; every other product runs its frame routine frame by frame.
    Either way each frame gets exactly the operations process gives it.

    Not thread-safe: prepare and process run on the shell's preparation and audio threads,
    never at the same time. */
class TimeEngine
{
public:
    /** Length of the windowed Hilbert kernel. */
    static constexpr int hilbertLength = 129;

    explicit TimeEngine (int productId);

    TimeEngine (const TimeEngine&) = delete;
    TimeEngine& operator= (const TimeEngine&) = delete;
    TimeEngine (TimeEngine&&) noexcept = default;
    TimeEngine& operator= (TimeEngine&&) noexcept = default;

    /** Sizes and clears the whole pool for a rate (non-finite: 48000; limited to
        8000..384000) and starts the engine from silence. Prepare only; allocates. */
    void prepare (double newSampleRate);

    /** One stereo frame in place. `values` holds the product's parameters in catalogue order
        (plain units), or is null for the defaults. Audio thread. */
    void process (float& left, float& right, const float* values) noexcept;

    /** A span of frames in place, each with the same `values` (as process takes them): the
        same bits as calling process on each frame in turn. `left` and `right` are distinct
        arrays of `frames` samples. Audio thread. */
    void processSpan (float* left, float* right, int frames, const float* values) noexcept;

    int latencySamples() const noexcept { return latency; }
    float gainReduction() const noexcept { return 0.0f; }
    float bandReduction (int) const noexcept { return 0.0f; }

    /** Makes every cached coefficient recompute on the next frame. The output does not change:
        caches only skip recomputing a value whose inputs are unchanged. Audio thread. */
    void forgetCachedCoefficients() noexcept;

    /** Runs the flanger's sweep (product 42) four frames to a register in its AVX2 build where
        the processor has AVX2 and this build has one (enable), or in its plain build (disable);
        the two give the same bits. Returns whether the AVX2 build is in use. */
    bool setWideSweep (bool enable) noexcept;

    int getProductId() const noexcept { return productId; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isPrepared() const noexcept { return prepared; }
    const ProductSpec& getSpec() const noexcept { return spec; }
    const std::array<float, hilbertLength>& getHilbertTaps() const noexcept { return hilbertTaps; }

    /** Product 44: the horn's current rotation rate in Hz (0 after prepare). */
    double getRotorSpeed() const noexcept { return modulation.rotorSpeed; }

private:
    /** The parameter vector the modules read: defaults for null or non-finite values, ranges
        clamped; entries beyond the product's count are zero. */
    const float* readParameters (const float* values) noexcept;
    /** The slow path of readParameters: clamps a changed vector afresh. */
    const float* refreshParameters (const float* values) noexcept;

    void resetScalarState() noexcept;
    void buildHilbertKernel() noexcept;

    /** Runs a module's frame routine over a span of frames that share the clamped vector `p`,
        as process does for one frame: each input frame is sanitised into the dry and the wet
        pair, `frame (dryL, dryR, wetL, wetR)` runs the module on them, and the mix blends the
        result back into the span. A module's span routine passes its own frame routine, so that
        the compiler inlines it into the loop; `p` holds for the whole span. */
    template <typename Frame>
    void runFrames (float* left, float* right, int frames, const float* p, Frame&& frame) noexcept;

    /** runFrames for a module that works on several frames at once: `block (dryL, dryR, wetL,
        wetR, count)` gets the sanitised dry frames of a block (which 42 and 48 may replace) and
        writes its `count` wet frames, 1 to 64 of them. Spans of one frame take runFrames. */
    template <typename Block>
    void runBlocks (float* left, float* right, int frames, const float* p, Block&& block) noexcept;

    /** One frame of whichever module the product runs: the switch over the products. */
    void processModuleFrame (const float* p, float& dryL, float& dryR, float& wetL, float& wetR) noexcept;

    /** The most frames runBlocks hands a block routine at once. */
    static constexpr int maximumBlock = 64;

    // Span routines of the products that have one (the others run processModuleFrame frame by
    // frame); each is defined beside its module and takes the span with its clamped vector.
    void processEnsembleSpan (float* left, float* right, int frames, const float* p) noexcept;
    void processFlangerSpan (float* left, float* right, int frames, const float* p) noexcept;
    void processPhaserSpan (float* left, float* right, int frames, const float* p) noexcept;
    void processRotorSpan (float* left, float* right, int frames, const float* p) noexcept;
    void processTremoloSpan (float* left, float* right, int frames, const float* p) noexcept;
    void processWidthSpan (float* left, float* right, int frames, const float* p) noexcept;
    void processDoublerSpan (float* left, float* right, int frames, const float* p) noexcept;
    void processFrequencyShifterSpan (float* left, float* right, int frames, const float* p) noexcept;
    // The reverbs and delays: the module's work on its parameters (taps, cached coefficients)
    // once, its lines read and written a run of frames at a time wherever every read reaches
    // behind the run, else frame by frame. A span of one frame (a parameter gliding) runs the
    // frame routine, which sets nothing up for frames that follow.
    void processChamberSpan (float* left, float* right, int frames, const float* p) noexcept;
    void processPlateSpan (float* left, float* right, int frames, const float* p) noexcept;
    void processSpringSpan (float* left, float* right, int frames, const float* p) noexcept;
    void processRoomSpan (float* left, float* right, int frames, const float* p) noexcept;
    void processHallSpan (float* left, float* right, int frames, const float* p) noexcept;
    void processShimmerSpan (float* left, float* right, int frames, const float* p) noexcept;
    void processTapeEchoSpan (float* left, float* right, int frames, const float* p) noexcept;
    void processBucketDelaySpan (float* left, float* right, int frames, const float* p) noexcept;
    void processCrossedEchoSpan (float* left, float* right, int frames, const float* p) noexcept;
    void processFourTapsSpan (float* left, float* right, int frames, const float* p) noexcept;

    // Modules, one per product; p is the clamped parameter vector. Each yields the wet frame;
    // 42 and 48 also replace the dry frame by their latency-aligned input.
    struct ReverbRoles;
    struct ReverbSpanEntry;
    void enterReverb (ReverbRoles& roles, float dryL, float dryR, float& pdL, float& pdR) noexcept;
    /** The entry stage's work on the parameters for a span; its frames then run from the result. */
    ReverbSpanEntry enterReverbSpan (ReverbRoles& roles) noexcept;
    template <int lineCount>
    struct TankRun;
    static int tankRunBehind (const ReverbSpanEntry& entry, std::initializer_list<dsp::DelayLine::Tap> diffusionTaps, const std::array<dsp::DelayLine::Tap, 8>& lineTaps, int lineCount) noexcept;
    void processChamber (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    void processPlate (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    void processSpring (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    void processRoom (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    void processHall (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    void processShimmer (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;

    void advanceDelayModulation() noexcept;
    void processTapeEcho (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    void processBucketDelay (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    void processCrossedEcho (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    void processFourTaps (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;

    void processEnsemble (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    void processFlanger (const float* p, float& dryL, float& dryR, float& wetL, float& wetR) noexcept;
    void processPhaser (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    /** The flanger's sweep over a block of `count` frames (1 to maximumBlock), as its span
        routine makes it: each frame's taps on both feedback lines and, where every tap of the
        block reaches behind the block's first frame (the result), the reads at them. */
    struct FlangerSweep;
    bool flangerSweep (const FlangerSweep& sweep, int count, dsp::DelayLine::Tap* tapsL, dsp::DelayLine::Tap* tapsR, float* tapL, float* tapR) noexcept;
    bool flangerSweepWide (const FlangerSweep& sweep, int count, dsp::DelayLine::Tap* tapsL, dsp::DelayLine::Tap* tapsR, float* tapL, float* tapR) noexcept; // AVX2 builds only
    // The frame routines of 41 and 43 themselves, inlined into their span routines.
    struct EnsembleSettings
    {
        double increment = 0.0; // the sweep's phase step per frame
        double depth = 0.0;     // ms
        double delay = 0.0;     // ms
        float width = 0.0f;
        int voices = 1;
    };
    /** 41's values made from its parameters (and its voices' gains brought up to date). */
    EnsembleSettings ensembleSettings (const float* p) noexcept;
    void ensembleFrame (const EnsembleSettings& settings, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    void phaserFrame (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    void processRotor (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    /** The rotor's values made from its parameters, and its frame with them. */
    struct RotorSettings;
    RotorSettings rotorSettings (const float* p) noexcept;
    void rotorFrame (const RotorSettings& settings, float x, float& wetL, float& wetR) noexcept;
    struct RotorFrame;
    /** The rotor's frame up to its lines: speed, phases, split and taps. */
    void rotorStep (const RotorSettings& settings, float x, RotorFrame& frame) noexcept;
    void processTremolo (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    void processWidth (float inL, float inR, const float* p, float& wetL, float& wetR) noexcept;
    void processDoubler (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    /** The doubler's geometry afresh for the parameters of this generation. */
    void updateDoublerGeometry (const float* p) noexcept;
    void processFrequencyShifter (const float* p, float& dryL, float& dryR, float& wetL, float& wetR) noexcept;

    /** The recirculating lines' delays in samples and their loop gains for one (size, decay)
        pair; the spring keys its delays on its waveguide scale in place of size. */
    struct LoopTable
    {
        float sizeKey = 0.0f;
        float decayKey = 0.0f;
        bool valid = false;
        std::array<double, 8> delays {};
        std::array<dsp::DelayLine::Tap, 8> taps {};
        std::array<float, 8> gains {};
    };

    /** The doubler's base delay and grain in samples and each voice's phase step per frame,
        made from the parameters of one generation. */
    struct DoublerGeometry
    {
        std::uint64_t generation = 0;
        double base = 0.0;
        double grain = 1.0;
        std::array<double, 2> increments {};
    };

    /** The ensemble's voice gains per side, made from the parameters of one generation. */
    struct EnsembleGains
    {
        std::uint64_t generation = 0;
        std::array<float, 6> left {};
        std::array<float, 6> right {};
    };

    /** The room's early taps for one (size, predelay) pair. */
    struct EarlyTapTable
    {
        float sizeKey = 0.0f;
        float predelayKey = 0.0f;
        bool valid = false;
        std::array<dsp::DelayLine::Tap, 6> left {};
        std::array<dsp::DelayLine::Tap, 6> right {};
    };

    /** The chamber's, room's and shimmer's input all-passes. */
    void diffuseInput (float diffusion, float pdL, float pdR, float& inL, float& inR) noexcept;

    /** Refreshes `loops` when its key (size, or the spring's tension) or decay changed:
        delay k = (base + step k) x scale ms, with the loop gain for that delay. */
    inline void updateLoopTable (float key, double scale, float decay, double baseMs, double stepMs, int lineCount) noexcept;
    void rebuildLoopTable (float key, double scale, float decay, double baseMs, double stepMs, int lineCount) noexcept;

    /** Reads the first `lineCount` tank lines at the table's delays through their damping
        low-passes (their outputs are then in reverb.damp) and returns the sum of the outputs. */
    float readDampedLines (int lineCount, float damp) noexcept;

    int productId;
    ProductSpec spec;
    dsp::ParameterLimits<maxParameters> limits;     // the product's ranges and defaults
    int mixIndex = 0;                               // where the mix sits in the parameter vector
    std::array<float, maxParameters> parameters {}; // the clamped vector of the last change
    std::array<float, maxParameters> lastValues {}; // the shell's values it was made from
    bool parametersValid = false;
    // Counts the changes of the parameter vector (and forgotten caches): a value derived from
    // several parameters is current while the count it was made at still stands.
    std::uint64_t parameterGeneration = 1;
    double sampleRate = 48000.0;
    bool prepared = false;
    bool running = false; // prepared, and the ID is a time product: frames are processed
    int latency = 0;

    // The shared delay pool. The long pair carries the left and the right channel (in the
    // rotary speaker, the horn and the drum); the first auxiliary line is the shimmer's shifter.
    static constexpr std::size_t leftLine = 0, rightLine = 1;
    static constexpr std::size_t hornLine = 0, drumLine = 1;
    static constexpr std::size_t shimmerLine = 0;
    std::array<dsp::DelayLine, 2> longLines;
    std::array<dsp::DelayLine, 2> auxLines;
    std::array<dsp::DelayLine, 8> tankLines;
    std::array<dsp::DelayLine, 12> shortLines;

    double lfoPhase = 0.0;
    std::uint32_t noiseSeed = 0;

    std::array<float, hilbertLength> hilbertTaps {};

    // Product 48's input history per channel, split by sample parity: the odd taps of the
    // kernel (the even ones are zero) only ever meet samples of one parity, so each quadrature
    // sum runs over 64 contiguous samples. Each parity ring stores every sample twice, 64 apart,
    // so that its newest 64 samples are always contiguous. `hilbertIndex` counts frames modulo
    // 128: its low bit is the parity, the rest the ring position.
    static constexpr int hilbertHalf = hilbertLength / 2;
    std::array<float, hilbertHalf> hilbertOddTaps {};                                   // oldest sample first: tap 127, 125, ..., 1
    std::array<std::array<std::array<float, 2 * hilbertHalf>, 2>, 2> hilbertHistory {}; // [channel][parity]
    int hilbertIndex = 0;

    // Reverbs: damping memories per recirculating line and the shimmer's window phase.
    struct ReverbState
    {
        std::array<float, 8> damp {};
        double shimmerPhase = 0.0;

        void reset() noexcept
        {
            damp.fill (0.0f);
            shimmerPhase = 0.0;
        }
    };
    ReverbState reverb;

    // Delays: feedback low-pass memories, the bucket delay's held samples and clock phase.
    struct EchoState
    {
        std::array<float, 2> feedback {};
        std::array<float, 2> bucketHeld {};
        double bucketClock = 0.0;

        void reset() noexcept
        {
            feedback.fill (0.0f);
            bucketHeld.fill (0.0f);
            bucketClock = 0.0;
        }
    };
    EchoState echo;

    // Modulation: phaser all-pass memories and feedback, rotor speed, drum phase and split
    // memory, the doubler's and the shifter's phases, and the rotations of their sines.
    struct ModulationState
    {
        std::array<std::array<float, 2>, 12> phaserStages {}; // [stage][channel]
        std::array<float, 2> phaserFeedback {};
        double rotorSpeed = 0.0;
        double drumPhase = 0.0;
        float crossoverState = 0.0f;
        std::array<double, 2> voicePhase {};
        std::array<timeblocks::RotatingQuadrature, 2> voiceRotations; // 47: the window of each voice
        timeblocks::RotatingQuadrature lfoRotation;                   // the modulation phase's sine
        timeblocks::SmallStepRotation rotorRotation;                  // 44: the horn's and the drum's sines

        void reset() noexcept
        {
            for (auto& stages : phaserStages)
                stages.fill (0.0f);
            phaserFeedback.fill (0.0f);
            rotorSpeed = 0.0;
            drumPhase = 0.0;
            crossoverState = 0.0f;
            voicePhase.fill (0.0);
            for (auto& rotation : voiceRotations)
                rotation.reset();
            lfoRotation.reset();
            rotorRotation.reset();
        }
    };
    ModulationState modulation;

    // Width module (46): memory of the side-channel low-pass, and its pole and output gain
    // cached for the parameter values they were computed from.
    struct WidthState
    {
        float sideLowpass = 0.0f;
        dsp::Cached<double, float> sidePole; // the low-pass pole of the cutoff
        dsp::Cached<float, float> outputGain;

        /** Silence, and the coefficients computed afresh (after a rate change). */
        void reset() noexcept
        {
            sideLowpass = 0.0f;
            sidePole.forget();
            outputGain.forget();
        }
    };
    WidthState widthState;

    // Coefficients recomputed only when their exact inputs change, and read taps at delays
    // fixed for the product and the rate (all-passes, cross taps), made on the first frame.
    LoopTable loops;
    EarlyTapTable earlyTaps;
    std::array<dsp::DelayLine::Tap, 16> fixedTaps {};
    bool fixedTapsReady = false;
    bool wideSweep = false;                                          // product 42 runs its sweep's AVX2 build
    dsp::Cached<dsp::DelayLine::Tap, float> predelayTap;             // reverbs: the predelay read
    std::array<dsp::Cached<dsp::DelayLine::Tap, float>, 4> timeTaps; // 37 to 39: echo and tap times
    dsp::Cached<float, float> dampingCoefficient;                    // reverbs: 1 - k of the damping corner
    dsp::Cached<float, float> echoGain;                              // 36, 38, 39: feedback low-pass 1 - k
    dsp::Cached<float, double> bucketGain;                           // 37: 1 - k of the clock-limited corner
    dsp::Cached<double, float> shimmerRatio;                         // 40: 2^(shift / 12)
    std::array<dsp::Cached<float, float>, 4> tapLeftGains;           // 39: sqrt ((1 - pan) / 2)
    std::array<dsp::Cached<float, float>, 4> tapRightGains;          // 39: sqrt ((1 + pan) / 2)
    dsp::Cached<double, float> rotorSmoothing;                       // 44: 1 - exp (-1 / (acceleration x rate))
    dsp::Cached<float, float> crossoverGain;                         // 44: split low-pass 1 - k
    EnsembleGains ensembleGains;                                     // 41: (1 -+ pan x spread) / voices
    DoublerGeometry doublerGeometry;                                 // 47: grain, delay and phase steps
    dsp::Cached<float, float> shifterGain;                           // 48: output gain
    dsp::Cached<timeblocks::Quadrature, float> phaserOffset;         // 43: sin and cos of the stereo phase
    dsp::Cached<timeblocks::Quadrature, double> tremoloOffset;       // 45: sin and cos of the right channel's offset
};

template <typename Frame>
inline void TimeEngine::runFrames (float* left, float* right, int frames, const float* p, Frame&& frame) noexcept
{
    // A single frame (the shell's spans while a parameter glides) in one pass, both channels
    // side by side in adjacent slots: the passes of runBlocks would cost more than the frame.
    if (frames == 1)
    {
        float dry[2];
        float wet[2];
        const auto input = withinInputCeiling (dsp::Float2 (left[0], right[0]));
        input.store (dry);
        input.store (wet);
        frame (dry[0], dry[1], wet[0], wet[1]);

        const auto d = dsp::Float2::load (dry);
        const auto out = d + (dsp::Float2::load (wet) - d) * dsp::Float2 (p[mixIndex]);
        left[0] = out.first();
        right[0] = out.second();
        return;
    }

    runBlocks (left, right, frames, p, [&frame] (float* dryL, float* dryR, float* wetL, float* wetR, int count) {
        for (int i = 0; i < count; ++i)
        {
            // The wet frame starts as the dry one, as in the single frame above.
            wetL[i] = dryL[i];
            wetR[i] = dryR[i];
            frame (dryL[i], dryR[i], wetL[i], wetR[i]);
        }
    });
}

template <typename Block>
inline void TimeEngine::runBlocks (float* left, float* right, int frames, const float* p, Block&& block) noexcept
{
    using dsp::Float4;
    const float mix = p[mixIndex];

    // The span goes in blocks, each in three passes: the input sanitised into the dry signal,
    // the module (its wet frames in place of the input), then the mix. The first and the last
    // pass work four frames at a time; each frame gets the same operations as process gives it.
    alignas (16) float dryL[maximumBlock];
    alignas (16) float dryR[maximumBlock];
    for (int start = 0; start < frames; start += maximumBlock)
    {
        const int count = frames - start < maximumBlock ? frames - start : maximumBlock;
        float* const l = left + start;
        float* const r = right + start;

        // The dry signal, non-finite and absurd samples (beyond the input ceiling) taken as
        // silence; 42 and 48 replace it by their latency-aligned input.
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            withinInputCeiling (Float4::load (l + i)).store (dryL + i);
            withinInputCeiling (Float4::load (r + i)).store (dryR + i);
        }
        for (; i < count; ++i)
        {
            dryL[i] = withinInputCeiling (l[i]);
            dryR[i] = withinInputCeiling (r[i]);
        }

        block (dryL, dryR, l, r, count);

        for (i = 0; i + 4 <= count; i += 4)
        {
            const auto dL = Float4::loadAligned (dryL + i);
            const auto dR = Float4::loadAligned (dryR + i);
            (dL + (Float4::load (l + i) - dL) * Float4 (mix)).store (l + i);
            (dR + (Float4::load (r + i) - dR) * Float4 (mix)).store (r + i);
        }
        for (; i < count; ++i)
        {
            l[i] = dryL[i] + (l[i] - dryL[i]) * mix;
            r[i] = dryR[i] + (r[i] - dryR[i]) * mix;
        }
    }
}

} // namespace kivsuite
