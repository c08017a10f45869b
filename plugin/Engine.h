#pragma once

#include "../engines/colour/ColourEngine.h"
#include "../engines/dynamics/DynamicsEngine.h"
#include "../engines/instrument/InstrumentEngine.h"
#include "../engines/time/TimeEngine.h"

#include <memory>
#include <type_traits>
#include <vector>

namespace kivplugin
{

/** The per-frame interface through which the processor drives the engine of its product.
    prepare runs while no block is processed; everything else on the audio thread, except
    setImpulseResponse, which the processor calls with processing suspended. */
class Engine
{
public:
    virtual ~Engine() = default;

    /** The rate of the coming playback run; the block size is passed on but unused. */
    virtual void prepare (double sampleRate, int maximumBlockSize) = 0;

    /** One stereo frame in place; values holds the 32 smoothed plain parameter values. */
    virtual void process (float& left, float& right, const float* values) noexcept = 0;

    /** A span of frames in place, each with the same values: the same bits as process on each
        frame in turn, which is what this default does. `left` and `right` are distinct arrays. */
    virtual void processSpan (float* left, float* right, int frames, const float* values) noexcept
    {
        for (int i = 0; i < frames; ++i)
            process (left[i], right[i], values);
    }

    /** Reduction of band 0..3 in dB; other band numbers are clamped. */
    virtual float bandReduction (int band) const noexcept = 0;

    /** Delay of the output against the input, fixed between two prepares. */
    virtual int latencySamples() const noexcept = 0;

    /** Overall gain reduction in dB, never negative. */
    virtual float gainReduction() const noexcept = 0;

    virtual void noteOn (int note, float velocity) noexcept = 0;
    virtual void noteOff (int note) noexcept = 0;
    virtual void allNotesOff() noexcept = 0;
    virtual void setPitchBend (float semitones) noexcept = 0;

    /** Mono response already resampled to the current rate. */
    virtual void setImpulseResponse (const std::vector<float>& samples) = 0;
};

/** Adapts one of the four plain engine classes to Engine: it owns the engine by value and
    forwards what that family supports; the rest does nothing or returns 0. */
template <typename T>
class Model final : public Engine
{
public:
    explicit Model (int productId) : engine (productId) {}

    void prepare (double sampleRate, int) override { engine.prepare (sampleRate); }

    void process (float& left, float& right, const float* values) noexcept override
    {
        engine.process (left, right, values);
    }

    void processSpan (float* left, float* right, int frames, const float* values) noexcept override
    {
        engine.processSpan (left, right, frames, values);
    }

    float bandReduction (int band) const noexcept override
    {
        if constexpr (std::is_same_v<T, kivsuite::DynamicsEngine>)
            return engine.bandReduction (band);
        else
            return static_cast<void> (band), 0.0f;
    }

    int latencySamples() const noexcept override
    {
        if constexpr (std::is_same_v<T, kivsuite::InstrumentEngine>)
            return 0;
        else
            return engine.latencySamples();
    }

    float gainReduction() const noexcept override
    {
        if constexpr (std::is_same_v<T, kivsuite::DynamicsEngine>)
            return engine.gainReduction();
        else
            return 0.0f;
    }

    void noteOn (int note, float velocity) noexcept override
    {
        if constexpr (isInstrument)
            engine.noteOn (note, velocity);
        else
            static_cast<void> (note), static_cast<void> (velocity);
    }

    void noteOff (int note) noexcept override
    {
        if constexpr (isInstrument)
            engine.noteOff (note);
        else
            static_cast<void> (note);
    }

    void allNotesOff() noexcept override
    {
        if constexpr (isInstrument)
            engine.allNotesOff();
    }

    void setPitchBend (float semitones) noexcept override
    {
        if constexpr (isInstrument)
            engine.setPitchBend (semitones);
        else
            static_cast<void> (semitones);
    }

    void setImpulseResponse (const std::vector<float>& samples) override
    {
        if constexpr (std::is_same_v<T, kivsuite::ColourEngine>)
            engine.setImpulseResponse (samples);
        else
            static_cast<void> (samples);
    }

    /** The wrapped engine, for tests and tools that inspect it. */
    const T& get() const noexcept { return engine; }

private:
    static constexpr bool isInstrument = std::is_same_v<T, kivsuite::InstrumentEngine>;

    T engine;
};

/** Creates the engine of the family that serves a catalogue ID. */
std::unique_ptr<Engine> createEngine (int productId);

} // namespace kivplugin
