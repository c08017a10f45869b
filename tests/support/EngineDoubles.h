#pragma once

#include "plugin/Engine.h"

#include <array>
#include <vector>

namespace kivtest
{
/** An engine double for processor tests: the wet frame is gain x input + offset (an echo of
    its input by default), and it records what the processor asked of it. The processor owns it;
    keep a plain pointer to read the records. */
class EchoEngine final : public kivplugin::Engine
{
public:
    EchoEngine (float gainToUse = 1.0f, float offsetToUse = 0.0f, int latencyToReport = 0)
        : gain (gainToUse), offset (offsetToUse), latency (latencyToReport) {}

    void prepare (double, int) override { ++prepares; }

    void process (float& left, float& right, const float* values) noexcept override
    {
        ++frames;
        lastLeftInput = left;
        lastRightInput = right;
        lastValue = values[0];
        left = gain * left + offset;
        right = gain * right + offset;
    }

    float bandReduction (int) const noexcept override { return 0.0f; }
    int latencySamples() const noexcept override { return latency; }
    float gainReduction() const noexcept override { return 0.0f; }
    void noteOn (int note, float) noexcept override { notesOn.push_back (note); }
    void noteOff (int note) noexcept override { notesOff.push_back (note); }
    void allNotesOff() noexcept override { ++allOffs; }
    void setPitchBend (float) noexcept override {}
    void setImpulseResponse (const std::vector<float>&) override {}

    float gain, offset;
    int latency;
    int prepares = 0;
    long frames = 0;
    float lastLeftInput = 0.0f, lastRightInput = 0.0f, lastValue = 0.0f;
    std::vector<int> notesOn, notesOff;
    int allOffs = 0;
};
} // namespace kivtest
