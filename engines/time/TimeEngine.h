#pragma once

#include "../../catalogue/ProductSpec.h"
#include "DelayLine.h"

#include <array>
#include <cstdint>

namespace kivsuite
{

/** The engine of the time family (IDs 31 to 48): reverbs, delays, modulation and the
    mid-side width module. One per-frame routine with a branch per product; every product
    shares the same pool of delay lines and scalar state, sized in prepare.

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

    int latencySamples() const noexcept { return latency; }
    float gainReduction() const noexcept { return 0.0f; }
    float bandReduction (int) const noexcept { return 0.0f; }

    int getProductId() const noexcept { return productId; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isPrepared() const noexcept { return prepared; }
    const ProductSpec& getSpec() const noexcept { return spec; }
    const std::array<float, hilbertLength>& getHilbertTaps() const noexcept { return hilbertTaps; }

private:
    /** Fills the local parameter vector: defaults for null or non-finite values, ranges clamped. */
    void readParameters (const float* values, float* p) const noexcept;

    void processWidth (float inL, float inR, const float* p, float& wetL, float& wetR) noexcept;

    void resetScalarState() noexcept;
    void buildHilbertKernel() noexcept;

    int productId;
    ProductSpec spec;
    double sampleRate = 48000.0;
    bool prepared = false;
    int latency = 0;

    std::array<DelayLine, 2> longLines;
    std::array<DelayLine, 2> auxLines;
    std::array<DelayLine, 8> tankLines;
    std::array<DelayLine, 12> shortLines;

    double lfoPhase = 0.0;
    std::uint32_t noiseSeed = 0;

    std::array<float, hilbertLength> hilbertTaps {};
    std::array<std::array<float, hilbertLength>, 2> hilbertRings {};
    int hilbertIndex = 0;

    // Width module: memory of the side-channel low-pass, and its pole and output gain cached
    // for the parameter values they were computed from (recomputed only when those change).
    float sideLowpass = 0.0f;
    float cachedCutoff = -1.0f;
    double cachedSidePole = 0.0;
    float cachedOutputDb = 0.0f;
    float cachedOutputGain = 1.0f;
};

} // namespace kivsuite
