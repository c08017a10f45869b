#pragma once

#include "../../catalogue/ProductSpec.h"

#include <array>

namespace kivsuite
{

/** The engine of the dynamics family (IDs 2 to 20): compressors, transient shaper, gate,
    de-esser, limiter, equalisers and filters. IDs it has no product for pass audio through.

    Not thread-safe: prepare and process never overlap (shell's preparation and audio threads). */
class DynamicsEngine
{
public:
    static constexpr int bandCount = 4;

    explicit DynamicsEngine (int productId);

    DynamicsEngine (const DynamicsEngine&) = delete;
    DynamicsEngine& operator= (const DynamicsEngine&) = delete;

    /** Stores the rate and clears every memory and meter. Prepare only. */
    void prepare (double newSampleRate);

    /** One stereo frame in place; `values` are the product's plain parameter values. Audio thread. */
    void process (float& left, float& right, const float* values) noexcept;

    int latencySamples() const noexcept { return latency; }

    /** Overall gain reduction in dB, never negative. */
    float gainReduction() const noexcept { return reductionDb; }

    /** Reduction of band 0..3 in dB; other band numbers are clamped into that range. */
    float bandReduction (int band) const noexcept;

    int getProductId() const noexcept { return productId; }
    double getSampleRate() const noexcept { return sampleRate; }
    const ProductSpec& getSpec() const noexcept { return spec; }

private:
    static constexpr double initialSampleRate = 44100.0;

    int productId;
    ProductSpec spec;
    double sampleRate = initialSampleRate;
    int latency = 0;
    float reductionDb = 0.0f;
    std::array<float, bandCount> bandReductionsDb {};
};

} // namespace kivsuite
