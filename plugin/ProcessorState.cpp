// Saved state of the processor: the "KivState" tree in the framework's binary XML container,
// with the cabinet response of product 53 carried as text attributes.
#include "Processor.h"

#include <cmath>
#include <cstring>

namespace kivplugin
{
namespace
{
    constexpr int cabinetId = 53;
    constexpr int maximumEngineImpulse = 2048;
    constexpr int maximumStoredImpulseBytes = maximumEngineImpulse * 4;
    constexpr float maximumImpulseMagnitude = 4.0f;
    constexpr double minimumImpulseRate = 8000.0;
    constexpr double maximumImpulseRate = 384000.0;

    const juce::Identifier productAttribute ("product");
    const juce::Identifier cabinetIrAttribute ("cabinetIR");
    const juce::Identifier cabinetNameAttribute ("cabinetName");
    const juce::Identifier cabinetRateAttribute ("cabinetRate");

    /** Decodes a stored response; empty when it is not a plausible one (undecodable, not whole
        floats, more than 2048 samples, non-finite or beyond +-4). */
    std::vector<float> decodeImpulse (const juce::String& text)
    {
        juce::MemoryBlock bytes;
        if (! bytes.fromBase64Encoding (text))
            return {};

        const auto size = bytes.getSize();
        if (size < 4 || size > static_cast<std::size_t> (maximumStoredImpulseBytes) || size % 4 != 0)
            return {};

        std::vector<float> samples (size / 4);
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            const auto bits = juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + 4 * i);
            float value;
            std::memcpy (&value, &bits, sizeof (value));
            if (! std::isfinite (value) || std::fabs (value) > maximumImpulseMagnitude)
                return {};
            samples[i] = value;
        }
        return samples;
    }

    juce::String encodeImpulse (const std::vector<float>& samples)
    {
        juce::MemoryBlock bytes (samples.size() * 4);
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &samples[i], sizeof (bits));
            juce::ByteOrder::writeLittleEndianInt (static_cast<char*> (bytes.getData()) + 4 * i, bits);
        }
        return bytes.toBase64Encoding();
    }
} // namespace

juce::MemoryBlock Processor::createStateBlob()
{
    auto state = parameters.copyState();
    state.setProperty (productAttribute, productId, nullptr);

    if (productId == cabinetId && ! impulseResponse.empty())
    {
        state.setProperty (cabinetIrAttribute, encodeImpulse (impulseResponse), nullptr);
        state.setProperty (cabinetNameAttribute, cabinetName, nullptr);
        state.setProperty (cabinetRateAttribute, impulseRate, nullptr);
    }

    juce::MemoryBlock blob;
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, blob);
    return blob;
}

void Processor::getStateInformation (juce::MemoryBlock& destData)
{
    destData = createStateBlob();
}

void Processor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    if (xml->getIntAttribute (productAttribute, productId) != productId)
        return;

    if (productId == cabinetId && xml->hasAttribute (cabinetIrAttribute))
    {
        auto samples = decodeImpulse (xml->getStringAttribute (cabinetIrAttribute));
        if (! samples.empty())
        {
            const auto rate = xml->getDoubleAttribute (cabinetRateAttribute, sampleRate);

            suspendProcessing (true);
            {
                const juce::ScopedLock lock (getCallbackLock());
                impulseResponse = std::move (samples);
                impulseRate = juce::jlimit (minimumImpulseRate, maximumImpulseRate, std::isfinite (rate) ? rate : sampleRate);
                sendImpulseResponseToEngine();
                cabinetName = xml->getStringAttribute (cabinetNameAttribute);
            }
            suspendProcessing (false);
        }
    }

    parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

void Processor::sendImpulseResponseToEngine()
{
    const auto n = impulseResponse.size();
    if (n == 0)
        return;

    const double rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    const auto target = std::floor (static_cast<double> (n) * rate / impulseRate);
    const auto m = static_cast<std::size_t> (juce::jlimit (1.0, static_cast<double> (maximumEngineImpulse), std::isfinite (target) ? target : 1.0));

    std::vector<float> resampled (m);
    const auto last = n - 1;
    for (std::size_t i = 0; i < m; ++i)
    {
        const double p = static_cast<double> (i) * impulseRate / rate;
        const auto k = std::min (static_cast<std::size_t> (p), last);
        const auto k2 = std::min (k + 1, last);
        const auto f = static_cast<float> (p - std::floor (p));
        resampled[i] = impulseResponse[k] + f * (impulseResponse[k2] - impulseResponse[k]);
    }

    engine->setImpulseResponse (resampled);
}

} // namespace kivplugin
