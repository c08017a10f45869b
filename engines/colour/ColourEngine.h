#pragma once

#include "ColourBlocks.h"
#include "FixedRingRead.h"
#include "PartitionedConvolution.h"
#include "../dsp/Cached.h"
#include "../dsp/FastMaths.h"

#include "../../catalogue/ProductSpec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kivsuite
{

/** The engine of the colour family (IDs 21 to 30 and 49 to 54): tape, saturation, clipping,
    folding and lo-fi colour around a fourfold oversampled waveshaper, the vocal presence
    module, pitch correction and harmony, the guitar and bass preamps and the convolution
    cabinet. A span of frames that share their values runs one product's routine, chosen once:
    what the frames derive from the values is derived once for the span. Parameter values are
    used as delivered; the last two are always "output" (dB) and "mix".

    The code is split by kind: the frame and the shaper here and in ColourEngine.cpp,
    saturation, tape and lo-fi in Saturation.cpp, the preamps and the cabinet in
    AmpsAndCabinet.cpp, vocal presence and the pitch products in VocalAndPitch.cpp.

    Not thread-safe: prepare, process and setImpulseResponse never overlap. */
class ColourEngine
{
public:
    /** Longest cabinet response the convolution keeps, in samples. */
    static constexpr std::size_t maximumImpulseLength = 2048;

    /** Length of the procedural cabinet response, in samples. */
    static constexpr std::size_t proceduralImpulseLength = 256;

    /** Delay of the cabinet's latest room reflection, which repeats the whole response. */
    static constexpr double latestReflectionSeconds = 0.047;

    /** Time the low cut's one-pole needs at its lowest corner (20 Hz) to fall by 120 dB:
        ln (10^6) / (2 pi 20 Hz). */
    static constexpr double lowCutSettleSeconds = 0.11;

    /** How long the cabinet sounds after an impulse with a response of this many samples at
        this rate: the response (one more sample for the reflections' interpolated read),
        repeated by the latest reflection, and the low cut's ring-out. */
    static constexpr double cabinetTailSeconds (std::size_t responseSamples, double sampleRate) noexcept
    {
        return (static_cast<double> (responseSamples) + 1.0) / sampleRate + latestReflectionSeconds + lowCutSettleSeconds;
    }

    /** Decimated samples kept for the pitch detector, and how many of them one analysis reads. */
    static constexpr std::size_t detectorRingLength = 1024;
    static constexpr std::size_t detectorWindow = 512;

    explicit ColourEngine (int productId);

    ColourEngine (const ColourEngine&) = delete;
    ColourEngine& operator= (const ColourEngine&) = delete;

    /** Sizes and clears every line and memory for a rate (non-finite: 48000; limited to
        8000..384000) and sets the latency; the noise generator keeps running. Builds the
        procedural cabinet for this rate unless a response has been set. Prepare only;
        allocates. */
    void prepare (double newSampleRate);

    /** One stereo frame in place. `values` holds the product's plain parameter values in
        catalogue order. Input samples that are not finite or lie beyond the input ceiling
        (+60 dBFS) are replaced by 0 and written back. Before the first prepare, or without
        values, the sanitised input passes unchanged. Audio thread. */
    void process (float& left, float& right, const float* values) noexcept;

    /** A span of frames in place, each with the same `values` (as process takes them): the
        same bits as calling process on each frame in turn. `left` and `right` are distinct
        arrays of `frames` samples. Audio thread. */
    void processSpan (float* left, float* right, int frames, const float* values) noexcept;

    /** Replaces the cabinet response with at most its first 2048 samples (an empty response
        becomes a unit impulse, a non-finite sample 0) and clears the convolution history. The
        response then survives every later prepare. Never while process runs; does not
        allocate. */
    void setImpulseResponse (const std::vector<float>& samples);

    /** Delay of the output against the input in samples, fixed between two prepares. */
    int latencySamples() const noexcept { return latency; }

    /** Chooses between the routines built for AVX2 (the shaper, the pitch detector, the pitch
        products and the cabinet; the default where the processor has it) and the plain ones; both give the same
        bits. Returns whether the wide ones are now used. */
    bool setWideShaping (bool enable) noexcept;

    int getProductId() const noexcept { return productId; }
    int getParamCount() const noexcept { return paramCount; }
    double getSampleRate() const noexcept { return sampleRate; }
    const std::vector<float>& getImpulseResponse() const noexcept { return irSamples; }

    /** The pitch products' last detected fundamental in Hz (0: none) and smoothed ratios. */
    float getDetectedPitch() const noexcept { return detectedPitch; }
    float getCorrectionRatio() const noexcept { return correctionRatio; }
    float getHarmonyRatio (int voice) const noexcept { return harmonyRatio[voice == 0 ? 0u : 1u]; }

    /** The note of `target` (a fractional MIDI note) snapped to a scale: "key" 0..11 (C = 0)
        and "scale" 0 chromatic, 1 major, anything else minor, both taken to the nearest
        integer. The nearest admitted note wins, the lower one on a tie. */
    static double snapToScale (double target, float key, float scale) noexcept;

    /** Pitch analysis of the newest 512 of a ring of decimated samples at `rate`: the
        fundamental in Hz, or 0 when the window is quiet or unpitched or outside the lag range.
        `newest` is the index of the most recent sample. `wideLanes` correlates four lags per
        vector, built for AVX2 (only where the processor has it); both give the same bits. */
    static float detectPitch (const float* ring, std::size_t newest, double rate, bool wideLanes = false) noexcept;

private:
    // Left and right in lanes 0 and 1 of one vector: both channels run through every filter at
    // once, each lane with exactly the float operations of one channel.
    using Stereo = dsp::Float4;

    //==============================================================================
    // Span and output stage (ColourEngine.cpp).
    void resetMemories() noexcept;

    /** The output stage of a span: "output" as a gain and "mix", read once. */
    struct OutputStage
    {
        float gain = 1.0f;
        float mix = 1.0f;
    };
    OutputStage outputStageOf (const float* values) noexcept { return { parameterGain (values, paramCount - 2), values[paramCount - 1] }; }

    /** Runs `frame` (dry, blend) -> wet on each sanitised frame of a span and blends its result
        with the output stage; `clocked` advances the modulation clock first. */
    template <bool clocked, typename Frame>
    void runFrames (float* left, float* right, int frames, const float* values, Frame&& frame) noexcept;

    /** Advances the clock the tape's wow and flutter read by one frame. */
    void advanceClock() noexcept;
    static constexpr double clockWrapSeconds = 1000.0;

    //==============================================================================
    // Saturation, tape and lo-fi (Saturation.cpp).
    void updateShapeCoefficients (const float* values) noexcept;

    /** The memories of the shaper products, held in locals over a span. */
    struct ShaperMemories
    {
        Stereo split, mid, post;
        Stereo previous;
        Stereo lowPasses; // the shaper's two one-poles: [first L, first R, second L, second R]
        Stereo dcIn, dcOut;
    };

    /** What a saturation product's frames derive from the span's values: a one-pole gain, two
        shelf lifts (a dB gain less one), a level, the tone stack's band gains and the tape's wow
        depth in samples. */
    struct SaturationSpan
    {
        float pole = 0.0f;
        float lift = 0.0f, otherLift = 0.0f;
        float level = 0.0f;
        float high = 0.0f, middle = 0.0f, low = 0.0f; // the preamps' tone stack gains
        double depthSamples = 0.0;
    };
    template <int product>
    SaturationSpan saturationSpanOf (const float* values) noexcept;

    /** The shared saturation branch over a span, for product `product` (0: an ID without a
        product of its own); `wide` shapes with eight lanes (see wideShaper). */
    template <int product, bool wide>
    void saturationSpan (float* left, float* right, int frames, const float* values) noexcept;
    template <int product>
    void saturationSpanNarrow (float* left, float* right, int frames, const float* values) noexcept;
    template <int product>
    void saturationSpanWide (float* left, float* right, int frames, const float* values) noexcept;
    template <int product>
    void runSaturation (float* left, float* right, int frames, const float* values) noexcept;
    void saturationSpanOfProduct (float* left, float* right, int frames, const float* values) noexcept;

    /** A saturation product's stages around the shape: what the shaper takes from the frame
        (`blend` receives the dry signal of the output stage), and what follows the anti-alias
        poles, the DC blocker included. */
    template <int product>
    Stereo shaperInput (Stereo dry, Stereo& blend, const SaturationSpan& span, ShaperMemories& m) noexcept;
    template <int product>
    Stereo shaperOutput (Stereo shaped, const SaturationSpan& span, ShaperMemories& m) noexcept;

    /** The fourfold oversampled waveshaper S: the product's shape of one frame's eight steps in
        place (no memory), and the two anti-alias one-poles over the shaped steps. */
    template <int product, bool wide>
    void shapeSteps (float* steps) const noexcept;
    Stereo antiAlias (const float* steps, ShaperMemories& m) const noexcept;

    Stereo readTape (Stereo dry, double depthSamples, Stereo& blend) noexcept;
    void prepareTapeWow() noexcept;
    void degradationSpan (float* left, float* right, int frames, const float* values) noexcept;

    //==============================================================================
    // Cabinet (AmpsAndCabinet.cpp).
    void cabinetSpan (float* left, float* right, int frames, const float* values) noexcept;
    void buildProceduralCabinet();
    void loadConvolutionTaps() noexcept;
    void clearConvolutionHistory() noexcept;

    //==============================================================================
    // Vocal presence and pitch (VocalAndPitch.cpp).
    void vocalSpan (float* left, float* right, int frames, const float* values) noexcept;
    void updatePitchDetector (float dryL, float dryR) noexcept;
    /** Writes a frame to the pitch lines and returns it as the latency has delayed it. */
    Stereo writePitchRings (Stereo dry) noexcept;
    void advancePitchRings() noexcept;
    Stereo readPitchRings (const colourblocks::RingPosition& at) const noexcept;
    /** Both channels of the two-tap window shifter at a phase, tap A weighted by `weight`. */
    Stereo shiftPitch (double phase, float weight) const noexcept;
    void correctionSpan (float* left, float* right, int frames, const float* values) noexcept;
    void harmonySpan (float* left, float* right, int frames, const float* values) noexcept;
    void correctionFrames (float* left, float* right, int frames, const float* values) noexcept;
    void harmonyFrames (float* left, float* right, int frames, const float* values) noexcept;
    void correctionSpanWide (float* left, float* right, int frames, const float* values) noexcept;
    void harmonySpanWide (float* left, float* right, int frames, const float* values) noexcept;

    //==============================================================================
    int productId;
    int paramCount;
    double sampleRate = 48000.0;
    int latency = 0;
    bool prepared = false;

    double clockSeconds = 0.0;
    double secondsPerFrame = 1.0 / 48000.0;
    static constexpr std::uint32_t noiseSeed = 73919;
    std::uint32_t noiseState = noiseSeed; // never reset by prepare

    Stereo splitState {}, midState {}, postState {};
    Stereo shaperPrev {};
    Stereo shaperLowPasses {}; // the shaper's anti-alias one-poles: [first L, first R, second L, second R]
    Stereo dcIn {}, dcOut {};
    Stereo heldSample {};
    double decimPhase = 0.0;

    std::array<std::vector<float>, 2> wowLines;
    std::size_t wowIndex = 0;
    colourblocks::ClockSine wowSine, flutterSine; // the tape's wow and flutter of the clock

    // Cabinet: the response and its convolution (the cabinet product only).
    std::vector<float> irSamples;
    std::unique_ptr<PartitionedConvolution> convolution;
    bool responseSet = false;

    // The reflection lines of both channels in one, each frame [L R] stored twice, one line
    // length apart, so that a read behind the write index never wraps.
    std::vector<float> roomLines;
    std::size_t roomIndex = 0;
    float roomDelayLeft = 0.0f, roomDelayRight = 0.0f, roomDelayLate = 0.0f;
    std::array<colourblocks::FixedRingRead, 3> roomReads {}; // left early, right early, late

    float vocalEnvelope = 0.0f;
    dsp::Cached<float, float> vocalGain; // the compressor's gain, from its dB value

    std::array<std::vector<float>, 2> pitchRings;
    std::size_t pitchIndex = 0;
    std::array<float, detectorRingLength> detectorRing {};
    std::size_t detectorWrite = 0;
    int decimation = 6;
    int decimCount = 0;
    int hopCount = 0;
    float detectedPitch = 0.0f;
    double detectedNote = 60.0;
    float correctionRatio = 1.0f;
    double correctionPhase = 0.0;
    std::array<float, 2> harmonyRatio { 1.0f, 1.0f };
    std::array<double, 2> harmonyPhase {};
    double shifterWindow = 1920.0; // 0.04 s in samples
    double shifterBase = 480.0;    // 0.01 s in samples

    //==============================================================================
    // Coefficients that depend only on the rate (set by prepare) or that are recomputed only
    // when the parameter values they come from change.
    float shaperGain = 0.0f;
    float vocalAttackGain = 0.0f, vocalReleaseGain = 0.0f;
    float harmonyGain = 0.0f, harmonyUnisonGain = 0.0f;
    float fixedSplitGain = 0.0f, fixedMidGain = 0.0f, fixedPostGain = 0.0f;
    colourblocks::CachedPole postPole, splitPole;

    /** 10^(0.05 x) of parameter `index`, recomputed only when that parameter changes. */
    float parameterGain (const float* values, int index) noexcept { return parameterGains[static_cast<std::size_t> (index)].get (values[index]); }
    std::array<colourblocks::CachedGain, maxParameters> parameterGains;

    /** What the shapes need, in all four lanes, recomputed when the parameters they come from
        change. The constants sit here too, so the shapes read them as whole vectors. */
    struct ShapeCoefficients
    {
        float drive = NAN;            // the dB value G was computed from
        float offset = NAN;           // the bias the shape's value at silence was computed from
        float g = 1.0f, sqrtG = 1.0f; // G = 10^(0.05 drive) and its square root

        dsp::Float4 gain {};      // G; "fold" for the folder
        dsp::Float4 divisor {};   // sqrt(G); s sqrt(G) for the master tape
        dsp::Float4 bias {};      // the bias inside the shape; "offset" for the folder
        dsp::Float4 biasShape {}; // the shape's value at silence, subtracted
        dsp::Float4 factor {};    // softness s, 1 + age, "symmetry", or 0.4 G for the guitar preamp

        dsp::Float4 zero { 0.0f, 0.0f, 0.0f, 0.0f };
        dsp::Float4 one { 1.0f, 1.0f, 1.0f, 1.0f };
        dsp::Float4 fuzzStage { 3.0f, 3.0f, 3.0f, 3.0f };
        dsp::Float4 outputScale { 0.55f, 0.55f, 0.55f, 0.55f }; // the fuzz and guitar preamp outputs
        dsp::Float4 preampStage { 2.0f, 2.0f, 2.0f, 2.0f };
        dsp::Float4 preampBias { 0.08f, 0.08f, 0.08f, 0.08f };
        dsp::Float4 preampBiasShape { 0.07982977f, 0.07982977f, 0.07982977f, 0.07982977f }; // tanh(0.08)
        dsp::Float4 preampDrive { 1.5f, 1.5f, 1.5f, 1.5f };
    };
    ShapeCoefficients shapeCoefficients;

    /** The shape of a product on any lane type, with the coefficients widened to it. */
    template <typename Lanes>
    static Lanes shapeOf (int productId, const ShapeCoefficients& c, Lanes in) noexcept;

    /** Whether the saturation spans are built for AVX2 and shape all four steps of both
        channels in one vector, with exactly the operations of the four-lane form. Only set when
        the processor has AVX2. */
    bool wideShaper = false;

    // Product 50: the follower's gain, from "retune".
    dsp::Cached<float, float> retuneGain;
    // Products 50 and 51: the target ratios and the keys they were computed from. Kept by hand:
    // as a Cached of four or five keys the comparison costs the frame four to nine more
    // instructions.
    struct RatioTargets
    {
        double note = NAN;
        float key = NAN, scale = NAN, first = NAN, second = NAN;
        float ratio[2] { 1.0f, 1.0f };
    };
    RatioTargets ratioTargets;
};

} // namespace kivsuite
