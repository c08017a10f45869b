#pragma once

#include <cstdint>
#include <vector>

namespace kivsuite
{

/** The engine of the colour family (IDs 21 to 30 and 49 to 54): tape, saturation, lo-fi,
    amplifiers, the convolution cabinet, vocal and pitch products. Parameter values are used
    as delivered; the last two are always "output" (dB) and "mix".

    Not thread-safe: prepare, process and setImpulseResponse never overlap. */
class ColourEngine
{
public:
    /** Longest cabinet response the convolution keeps, in samples. */
    static constexpr std::size_t maximumImpulseLength = 2048;

    explicit ColourEngine (int productId);

    ColourEngine (const ColourEngine&) = delete;
    ColourEngine& operator= (const ColourEngine&) = delete;

    /** Stores the rate and clears every memory. Prepare only. */
    void prepare (double newSampleRate);

    /** One stereo frame in place. Audio thread. */
    void process (float& left, float& right, const float* values) noexcept;

    /** Replaces the cabinet response with at most its first 2048 samples (an empty response
        becomes a unit impulse) and clears the convolution history. Never on the audio thread
        while it runs. */
    void setImpulseResponse (const std::vector<float>& samples);

    int latencySamples() const noexcept { return latency; }

    int getProductId() const noexcept { return productId; }
    int getParamCount() const noexcept { return paramCount; }
    double getSampleRate() const noexcept { return sampleRate; }
    const std::vector<float>& getImpulseResponse() const noexcept { return impulse; }

private:
    static constexpr double initialSampleRate = 48000.0;

    int productId;
    int paramCount;
    double sampleRate = initialSampleRate;
    int latency = 0;

    float cachedOutputDb = 0.0f;
    float cachedOutputGain = 1.0f; // 10^(0.05 * 0 dB)

    std::vector<float> impulse;
    std::vector<float> historyLeft, historyRight;
    std::size_t historyIndex = 0;
};

} // namespace kivsuite
