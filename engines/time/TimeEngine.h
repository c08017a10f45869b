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

    /** One frame of whichever module the product runs: the switch over the products. */
    void processModuleFrame (const float* p, float& dryL, float& dryR, float& wetL, float& wetR) noexcept;

    // Span routines of the products that have one (the others run processModuleFrame frame by
    // frame); each is defined beside its module and takes the span with its clamped vector.
    void processWidthSpan (float* left, float* right, int frames, const float* p) noexcept;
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
    void processRotor (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    void processTremolo (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
    void processWidth (float inL, float inR, const float* p, float& wetL, float& wetR) noexcept;
    void processDoubler (const float* p, float dryL, float dryR, float& wetL, float& wetR) noexcept;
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
    const float mix = p[mixIndex];
    for (int i = 0; i < frames; ++i)
    {
        // The dry signal, non-finite and absurd samples (beyond the input ceiling) taken as
        // silence; 42 and 48 replace it by their latency-aligned input. Both channels are worked
        // side by side in adjacent slots.
        float dry[2];
        float wet[2];
        const auto input = withinInputCeiling (dsp::Float2 (left[i], right[i]));
        input.store (dry);
        input.store (wet);
        frame (dry[0], dry[1], wet[0], wet[1]);

        const auto d = dsp::Float2::load (dry);
        const auto out = d + (dsp::Float2::load (wet) - d) * dsp::Float2 (mix);
        left[i] = out.first();
        right[i] = out.second();
    }
}

} // namespace kivsuite
