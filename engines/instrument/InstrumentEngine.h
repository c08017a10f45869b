#pragma once

#include "../../catalogue/ProductSpec.h"
#include "InstrumentParameters.h"
#include "InstrumentVoice.h"
#include "../dsp/Cached.h"
#include "../dsp/Noise.h"
#include "../dsp/ParameterReader.h"
#include "SynthBlocks.h"

#include <array>
#include <cstdint>
#include <limits>

namespace kivsuite
{

/** The engine of the instrument family (IDs 55 to 62): MIDI-played synthesisers and drums.
    It renders spans of frames that share their parameter values from a pool of 16 voices (mono
    products use the first only); each product is a synthesis model inside the shared voice
    frame (glide, frequency limit, envelope, velocity, panning). The polyphonic models but the
    drums gather the voices sounding at a span's start into lanes and run four voices at a time
    (VoiceLanes.h), each voice with the same operations in the same order as on its own, summed
    in voice order: a span gives the same bits as its frames one by one. A silent span only
    turns the LFO and the tonewheels. An ID without a product, or an engine that was never
    prepared, outputs silence.

    The class is split over several files: this header and InstrumentEngine.cpp hold the span
    and the frame, NoteHandling.cpp the note calls and voice allocation, VoiceFrame.cpp the
    per-voice frame and the lanes' shared steps, SynthBlocks.h the shared oscillators and
    filter, and one file per synthesis model.

    Not thread-safe: prepare, process and the note calls never overlap. Nothing allocates after
    construction; every table lives inside the object. */
class InstrumentEngine
{
public:
    static constexpr int voiceCount = 16;
    static constexpr int noteCount = 128;
    static constexpr int wheelCount = 176;

    /** Wavetable layout of the spectral product: family, frame, mip level, samples. */
    static constexpr int tableFamilies = 3;
    static constexpr int tableFrames = 3;
    static constexpr int mipLevels = 8;
    static constexpr int tableLength = 1024;

    /** Pitch bend is limited to this many semitones either way. */
    static constexpr double maximumBendSemitones = 48.0;

    /** Seed of the shared xorshift noise generator, set at construction and by every prepare. */
    static constexpr std::uint32_t noiseSeed = 6464791u;

    explicit InstrumentEngine (int productId);

    InstrumentEngine (const InstrumentEngine&) = delete;
    InstrumentEngine& operator= (const InstrumentEngine&) = delete;

    /** Takes the rate (non-finite or below 8000 Hz: 48000), frees every voice, clears held keys,
        bend, LFO and tonewheels, and builds the wavetables of the spectral product. Prepare only. */
    void prepare (double newSampleRate) noexcept;

    /** Writes one stereo output frame into left and right, whatever they held. `values` holds
        the product's parameters in catalogue order (plain units) or is null for the defaults.
        Audio thread. */
    void process (float& left, float& right, const float* values) noexcept;

    /** A span of frames in place, each with the same `values` (as process takes them): the
        same bits as calling process on each frame in turn. `left` and `right` are distinct
        arrays of `frames` samples. Audio thread. */
    void processSpan (float* left, float* right, int frames, const float* values) noexcept;

    /** Note number 0..127 (others ignored), velocity 0..1 (above 1 counts as 1, 0 or less is a
        note-off, non-finite is ignored). Audio thread. */
    void noteOn (int note, float velocity) noexcept;

    /** Releases a note (mono products hand the voice back to the latest key still held); the
        drum product ignores note-offs. Audio thread. */
    void noteOff (int note) noexcept;

    /** Frees every voice at once (no release) and forgets every held key. Audio thread. */
    void allNotesOff() noexcept;

    /** Stores the bend in semitones: non-finite as 0, limited to +-48. Audio thread. */
    void setPitchBend (float semitones) noexcept;

    //==============================================================================
    int getProductId() const noexcept { return productId; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isPrepared() const noexcept { return prepared; }
    double getPitchBend() const noexcept { return pitchBend; }
    double getLfoPhase() const noexcept { return lfoPhase; }
    std::uint64_t getNoteCounter() const noexcept { return noteCounter; }
    const ProductSpec& getSpec() const noexcept { return spec; }
    const InstrumentVoice& getVoice (int index) const noexcept { return voices[static_cast<std::size_t> (index & (voiceCount - 1))]; }

    /** Voices currently sounding (not free). */
    int activeVoiceCount() const noexcept { return soundingVoices; }

    /** True while a key is down for the note: for mono products a held key, for the others a
        voice that plays the note and has not been released. */
    bool isNoteHeld (int note) const noexcept;

    /** One stored wavetable sample (index 0..1024, the last repeating the first). */
    float wavetableSample (int family, int frame, int level, int index) const noexcept;

    /** Mip levels and the fraction between them that the spectral product reads for a
        frequency: the level with at most 128 >> level harmonics under 0.45 of the rate, never
        level 0 (so even the lowest note keeps its top harmonic well below that limit). */
    struct MipChoice
    {
        int level = 1;
        int next = 2;
        double fraction = 0.0;
    };
    static MipChoice chooseMipLevel (double frequency, double sampleRate) noexcept;

    /** The parameter that sets the shared LFO's rate in Hz, or -1 for products without one. */
    static int lfoRateIndex (int id) noexcept;

    /** Runs the voices' lanes in the processor's AVX2 build when it has one and enable is set;
        returns whether it does. Both builds give the same bits. */
    bool setWideVoices (bool enable) noexcept;

    /** The sounding voices of a span side by side, in voice order, for the products whose
        voices run in lanes (the lanes after `count` are padding that nobody hears). */
    struct SpanLanes
    {
        int count = 0;
        std::array<int, voiceCount> voice {};
        std::array<bool, voiceCount> active {}; // not freed since the span began
        alignas (32) double phases[4][voiceCount] {};
        alignas (32) double increments[4][voiceCount] {};
        alignas (32) double feedback[voiceCount] {}; // 57: operator 4's memory
        alignas (32) double time[voiceCount] {};
        alignas (32) double velocity[voiceCount] {};
        alignas (32) double panLeft[voiceCount] {}, panRight[voiceCount] {};
        alignas (32) std::uint64_t audible[4][voiceCount] {}; // 59: all ones where a mode sounds
        alignas (32) double frequency[voiceCount] {};         // 55
        alignas (32) double tracking[voiceCount] {};          // 55: the key's cutoff offset in octaves
        alignas (32) double envelope[voiceCount] {};          // the voice's envelope during the span
        alignas (32) double stage[voiceCount] {};             // and its stage
        alignas (32) std::uint64_t activeMask[voiceCount] {}; // all ones where active
        alignas (32) double filter[2][voiceCount] {};         // the voice filter's two float memories
        alignas (32) double filterGain[voiceCount] {};        // this frame's g of the voice filter
        alignas (32) double levelFraction[voiceCount] {};     // 58: between its two mip levels
        std::array<int, voiceCount> level {}, nextLevel {};   // 58: its two mip levels
        std::array<int, voiceCount> note {};                  // 60: the key, as its wheels' index
        alignas (32) double samples[voiceCount] {};

        // 57 runs its operators over up to operatorFrames frames at a time before the frames
        // themselves; frame i of that stretch reads its samples from row i.
        static constexpr int operatorFrames = 64;
        int operatorFrame = 0;
        alignas (32) double operatorSamples[operatorFrames][voiceCount] {};

        /** Whether a voice of the group of four from lane `first` still sounds: a group whose
            voices have all been freed in the span is left out, its lanes heard no more. */
        bool groupActive (std::size_t first) const noexcept
        {
            return active[first] || active[first + 1] || active[first + 2] || active[first + 3];
        }
        bool pairActive (std::size_t first) const noexcept { return active[first] || active[first + 1]; }
    };

private:
    using Parameters = std::array<float, maxParameters>;

    //==============================================================================
    // InstrumentEngine.cpp: the frame.
    bool isSilent() const noexcept { return soundingVoices == 0 && outputSmoother[0] == 0.0f && outputSmoother[1] == 0.0f; }
    void renderSilence (int frames) noexcept;
    void renderFrame (float& left, float& right, double lfoIncrement) noexcept;
    void advanceLfo (double increment) noexcept;
    void readParameters (const float* values) noexcept;
    void readParameter (const float* values, int index) noexcept;
    void updateFrameValues() noexcept;
    void invalidateCaches() noexcept;

    // NoteHandling.cpp
    bool isMono() const noexcept { return productId == instrumentparams::jastel::id || productId == instrumentparams::pivrel::id; }
    void startVoice (InstrumentVoice& voice, int note, float velocity, int drumType) noexcept;
    void freeVoice (InstrumentVoice& voice) noexcept;
    InstrumentVoice& chooseVoice (int note) noexcept;

    // VoiceFrame.cpp
    struct PanGains
    {
        double left = InstrumentVoice::centreGain;
        double right = InstrumentVoice::centreGain;
    };
    void renderVoices (double& left, double& right) noexcept;
    template <typename Model, typename Pan>
    void renderPitched (bool mono, Model&& model, Pan&& pan, double& left, double& right) noexcept;
    PanGains panFor (InstrumentVoice& voice, double position) noexcept;
    bool advanceEnvelope (InstrumentVoice& voice) noexcept;
    double voiceFrequency (InstrumentVoice& voice) const noexcept;

    // VoiceFrame.cpp: the lanes' shared steps. A lane product gathers its voices with addLane at
    // a span's start (padSpanLanes fills its last group of four), runs advanceLaneEnvelopes,
    // its model and sumLanes each frame, and hands the voices back with finishLanes.
    void padSpanLanes() noexcept;
    std::size_t addLane (int voiceIndex, double panLeft, double panRight) noexcept;
    void advanceLaneEnvelopes() noexcept;
    void sumLanes (double& left, double& right) noexcept;
    void sumLanes (double& left, double& right, const double* samples) noexcept;
    void finishLanes() noexcept;

    /** A lane model's span start: every sounding voice in voice order, its pitch set to its
        note, goes to gather (index, voice), which adds its lane; then the last group is padded. */
    template <typename Gather>
    void gatherSpanLanes (Gather&& gather) noexcept
    {
        spanLanes.count = 0;
        for (int index = 0; index < voiceCount; ++index)
        {
            auto& voice = voices[static_cast<std::size_t> (index)];
            if (voice.isFree())
                continue;
            voice.pitch = voice.note;
            gather (index, voice);
        }
        padSpanLanes();
    }

    /** A lane model's span end: store (voice, lane) takes its state back into every voice still
        sounding (one freed in the span keeps the record that freeing left it); then the shared
        voice state goes back as well. */
    template <typename Store>
    void returnSpanLanes (Store&& store) noexcept
    {
        const auto& o = spanLanes;
        for (int lane = 0; lane < o.count; ++lane)
        {
            const auto at = static_cast<std::size_t> (lane);
            if (o.active[at])
                store (voices[static_cast<std::size_t> (o.voice[at])], at);
        }
        finishLanes();
    }
    template <typename Voices>
    static void advanceEnvelopeGroups (InstrumentEngine& engine) noexcept;
    static void advanceEnvelopesNarrow (InstrumentEngine& engine) noexcept;
    static void advanceEnvelopesWide (InstrumentEngine& engine) noexcept;
    template <typename Voices>
    static void sumLaneGroups (InstrumentEngine& engine, double& left, double& right, const double* samples) noexcept;
    static void sumLanesNarrow (InstrumentEngine& engine, double& left, double& right, const double* samples) noexcept;
    static void sumLanesWide (InstrumentEngine& engine, double& left, double& right, const double* samples) noexcept;

    // One file per synthesis model. The mono models and the drums return one voice's sample
    // before envelope, velocity and panning (the drum voices apply their own shape and free
    // themselves); the lane models run the whole voice loop of a frame between the begin and
    // end of their span. The Narrow and Wide pairs are one routine built twice, the second for
    // AVX2 where the machine has it (see setWideVoices).
    double renderImbrel (InstrumentVoice& voice, double frequency) noexcept;
    double renderJastel (InstrumentVoice& voice, double frequency) noexcept;
    double renderPivrel (InstrumentVoice& voice, double frequency) noexcept;
    double renderOrsel (InstrumentVoice& voice) noexcept;
    void updateDrumIncrements() noexcept;
    void renderOrselVoices (double& left, double& right) noexcept;
    static void renderDrumVoices (InstrumentEngine& engine, double& left, double& right) noexcept;
    static void renderDrumsNarrow (InstrumentEngine& engine, double& left, double& right) noexcept;
    static void renderDrumsWide (InstrumentEngine& engine, double& left, double& right) noexcept;

    __attribute__ ((noinline)) void renderImbrelOneByOne (double& left, double& right) noexcept;
    void beginImbrelSpan() noexcept;
    void renderImbrelVoices (double& left, double& right) noexcept;
    void endImbrelSpan() noexcept;

    void beginKorvelSpan() noexcept;
    void renderKorvelOperators (int frames) noexcept;
    void renderKorvelVoices (double& left, double& right) noexcept;
    void endKorvelSpan() noexcept;

    void updateTableChoice (InstrumentVoice& voice, double frequency) noexcept;
    double renderLemvar (InstrumentVoice& voice, double frequency) noexcept;
    __attribute__ ((noinline)) void renderLemvarOneByOne (double& left, double& right) noexcept;
    void beginLemvarSpan() noexcept;
    void renderLemvarVoices (double& left, double& right) noexcept;
    void endLemvarSpan() noexcept;
    struct TableReading;
    static void renderTablesNarrow (InstrumentEngine& engine) noexcept;
    static void renderTablesWide (InstrumentEngine& engine) noexcept;

    void updateTineModes (InstrumentVoice& voice, double frequency) noexcept;
    void beginMorvaineSpan() noexcept;
    void renderMorvaineVoices (double& left, double& right) noexcept;
    void endMorvaineSpan() noexcept;

    void markReadWheels() noexcept;
    void beginNalderSpan() noexcept;
    void renderNalderVoices (double& left, double& right) noexcept;
    struct KeyMixing;
    static void mixKeysNarrow (InstrumentEngine& engine) noexcept;
    static void mixKeysWide (InstrumentEngine& engine) noexcept;
    template <typename Voices>
    static void readWheels (InstrumentEngine& engine) noexcept;
    static void turnWheelsNarrow (InstrumentEngine& engine) noexcept;
    static void turnWheelsWide (InstrumentEngine& engine) noexcept;

    void buildWavetables() noexcept;
    void advanceTonewheels() noexcept;

    //==============================================================================
    int productId;
    int lfoParameter = -1; // lfoRateIndex (productId), looked up once
    double sampleRate = 48000.0;
    double pitchBend = 0.0;
    double lfoPhase = 0.0;
    bool prepared = false;
    std::uint64_t noteCounter = 0;
    std::uint32_t noiseState = noiseSeed;
    std::array<InstrumentVoice, voiceCount> voices {};
    std::array<std::uint64_t, noteCount> keyStamps {};
    std::array<float, noteCount> keyVelocities {};
    ProductSpec spec;
    dsp::ParameterLimits<maxParameters> limits; // the product's ranges and defaults
    std::array<std::array<std::array<std::array<float, tableLength + 1>, mipLevels>, tableFrames>, tableFamilies> wavetables {};
    alignas (32) std::array<double, wheelCount> wheelPhases {};
    std::array<double, wheelCount> noteFrequencies {};
    std::array<float, wheelCount> wheelOutputs {};
    std::array<float, 2> outputSmoother {};
    SpanLanes spanLanes;

    /** The drum kit's fixed-pitch oscillator increments, for the kit pitch they were formed for. */
    struct DrumIncrements
    {
        double kitPitch = std::numeric_limits<double>::quiet_NaN();
        double snare[2] {};
        double hat[6] {};
        double cymbal[6] {};
        double cowbell[3] {};
    } drumIncrements;
    bool wideVoices = false;
    /** The voice loop renderVoices runs: the product's own, or for a span whose voices run one
        by one rather than gathered into lanes (the plain build's one-frame spans, where
        gathering costs more than the lanes save) one of the values below. */
    int voiceRoutine = 0;
    static constexpr int imbrelOneByOne = 0;
    static constexpr int lemvarOneByOne = 1;

    //==============================================================================
    // Working values of the current frame and caches of derived coefficients. None of them is
    // state of the sound: each follows from the parameters, the rate and the bend.
    Parameters params {};
    double inverseRate = 1.0 / 48000.0;
    int soundingVoices = 0; // voices not free, so that silence skips the voice loop

    dsp::Cached<double, double> attackStep, decayCoefficient, releaseCoefficient, glideCoefficient, outputGain;
    dsp::Cached<double, double> detuneRatio, kitPitchRatio, noiseLowpassCoefficient, lemvarFilterGain;
    std::array<dsp::Cached<double, double>, 9> drawbarGains {};

    // Tonewheel increments for the bend they were computed from; the wheels below
    // audibleWheels lie under 0.45 of the rate and sound, the others only turn.
    dsp::Cached<double, double> tonewheelBend;
    alignas (32) std::array<double, wheelCount> wheelIncrements {};
    int audibleWheels = 0;
    std::array<bool, wheelCount> wheelsRead {}; // wheels a key sounding at the span's start reads
    static_assert (wheelCount % 4 == 0, "the wheels turn in groups of four");

    /** Values derived from the parameters and shared by every voice of one frame. */
    struct FrameValues
    {
        double attackStep = 0.0;       // envelope rise per sample
        double decayCoefficient = 0.0; // share of the distance to sustain closed per sample
        double releaseFactor = 0.0;    // envelope factor per sample in release
        bool gliding = false;          // mono products: a glide time above 0 is set
        double glideCoefficient = 1.0; // share of the distance to the note closed per sample
        double lfoSine = 0.0;          // sin(2 pi lfoPhase)
        double vibratoRatio = 1.0;     // 55: frequency factor of the vibrato
        double detuneRatio = 1.0;      // 55: 2^(detune / 2400)
        double filterDamping = 2.0;    // k of the voice filter for this frame's resonance
        double lemvarFilterGain = 0.0; // 58: g of its fixed filter
        int tableFamily = 0;           // 58: lower family and frame with their fractions
        double tableFamilyFraction = 0.0;
        int tableFrame = 0;
        double tableFrameFraction = 0.0;
        double tremolo = 1.0;                  // 59: amplitude factor of the tremolo
        std::array<double, 9> drawbarGains {}; // 60
        double panLeft = 0.0, panRight = 0.0;  // 60: the rotor's pan gains, shared by every key
        double kitPitch = 1.0;                 // 61: 2^(pitch / 12)
        double drumDecay = 1.0;                // 61: D = (tail + 0.5) decay
        double drumLength = 0.1;               // 61: a drum voice ends after this many seconds
        double noiseLowpassCoefficient = 0.0;  // 61
    } frame;
};

} // namespace kivsuite
