#include "PresetFiles.h"

#include "Processor.h"
#include "StateFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kivplugin
{
namespace
{
    /** Far above any preset of ours (the cabinet product's, with a full response, is about
        12 kB); a larger file is refused before it is read into memory. */
    constexpr juce::int64 maximumPresetBytes = 1 << 20;

    /** Only the start of a response file is used; the rest is cut. */
    constexpr int maximumResponseFrames = 65536;
    constexpr int maximumResponseChannels = 2;

    /** The framework's WAV and AIFF readers loop for ever on frames wider than their fixed read
        buffer (a few kilobytes), which a corrupt header easily claims. Files within these limits
        stay far below it: 64 channels of 64-bit samples make 512 bytes. */
    constexpr unsigned int maximumFileChannels = 64;
    constexpr unsigned int maximumBitsPerSample = 64;
    constexpr unsigned int minimumBitsPerSample = 8; // the readers work in whole bytes per sample

    /** Target lengths above this many samples become the engine's full 2048. */
    constexpr double longestShortResponse = 2047.0;

    /** The framework's WAV and AIFF readers allocate metadata chunks ("cue ", markers, lists) by
        the size their header claims, up to 4 GB, before anything can be checked. Files whose
        metadata chunks claim more bytes than the file holds are damaged; they are refused before
        a reader is made. The audio chunk may claim more (a cut-off file still reads). */
    bool chunkSizesFitFile (const juce::File& file)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return false;

        const auto fileSize = in.getTotalLength();
        char header[12] = {};
        constexpr int headerBytes = 12; // container id, size, form type
        if (in.read (header, headerBytes) != headerBytes)
            return true; // too short for chunks: the readers refuse it themselves

        const bool riff = std::memcmp (header, "RIFF", 4) == 0 || std::memcmp (header, "RF64", 4) == 0;
        const bool form = std::memcmp (header, "FORM", 4) == 0;
        if (! riff && ! form)
            return true;

        constexpr int chunkHeaderBytes = 8; // id, size
        for (auto position = static_cast<juce::int64> (headerBytes); position + chunkHeaderBytes <= fileSize;)
        {
            char chunk[chunkHeaderBytes] = {};
            if (! in.setPosition (position) || in.read (chunk, chunkHeaderBytes) != chunkHeaderBytes)
                return false;

            const auto size = static_cast<juce::int64> (riff ? juce::ByteOrder::littleEndianInt (chunk + 4)
                                                             : juce::ByteOrder::bigEndianInt (chunk + 4));
            const bool audio = std::memcmp (chunk, "data", 4) == 0 || std::memcmp (chunk, "SSND", 4) == 0;
            const auto remaining = fileSize - position - chunkHeaderBytes;

            if (size > remaining)
                return audio;

            position += chunkHeaderBytes + size + (size & 1); // chunks are padded to even sizes
        }

        return true;
    }

    bool isUsableRate (double rate) noexcept
    {
        return std::isfinite (rate) && rate > 0.0;
    }

    /** The response of a reader at `sampleRate`: at most 65536 frames of at most two channels,
        averaged and linearly resampled, at most 2048 samples. Empty when the file holds nothing
        usable. */
    std::vector<float> readResponse (juce::AudioFormatReader& reader, double sampleRate)
    {
        // A header claiming under a byte per sample makes a zero-byte frame, which the readers
        // divide by.
        if (reader.numChannels > maximumFileChannels || reader.bitsPerSample > maximumBitsPerSample
            || reader.bitsPerSample < minimumBitsPerSample)
            return {};

        const auto length = static_cast<int> (std::min (reader.lengthInSamples, static_cast<juce::int64> (maximumResponseFrames)));
        const auto channels = static_cast<int> (std::min (reader.numChannels, static_cast<unsigned int> (maximumResponseChannels)));
        const double fileRate = reader.sampleRate;

        if (length < 1 || channels < 1 || ! isUsableRate (fileRate) || ! isUsableRate (sampleRate))
            return {};

        juce::AudioBuffer<float> frames (channels, length);
        if (! reader.read (frames.getArrayOfWritePointers(), channels, 0, length))
            return {};

        const auto target = std::floor (static_cast<double> (length) * sampleRate / fileRate);
        if (! (target >= 1.0))
            return {};

        const auto count = target > longestShortResponse ? static_cast<std::size_t> (stateformat::maximumImpulseSamples)
                                                         : static_cast<std::size_t> (target);

        std::vector<float> samples (count);
        const auto last = length - 1;

        for (std::size_t i = 0; i < count; ++i)
        {
            const double p = static_cast<double> (i) * fileRate / sampleRate;
            const int k = p < static_cast<double> (last) ? static_cast<int> (p) : last;
            const int k2 = std::min (k + 1, last);
            const auto f = static_cast<float> (p - static_cast<double> (k));

            float sum = 0.0f;
            for (int channel = 0; channel < channels; ++channel)
            {
                const auto* x = frames.getReadPointer (channel);
                sum += x[k] * (1.0f - f) + x[k2] * f;
            }

            const auto value = sum / static_cast<float> (channels);
            samples[i] = std::isfinite (value) ? value : 0.0f;
        }

        return samples;
    }

    /** A response the saved state could not carry back (beyond +-4) would be lost when the
        project is reopened, so it is refused up front. */
    bool isStorable (const std::vector<float>& samples) noexcept
    {
        return std::all_of (samples.begin(), samples.end(), [] (float x) { return std::fabs (x) <= stateformat::maximumImpulseMagnitude; });
    }
} // namespace

juce::File presetFileFor (const juce::File& file)
{
    return file.withFileExtension (presetExtension);
}

FileOutcome loadPreset (Processor& processor, const juce::File& file)
{
    if (! file.existsAsFile())
        return FileOutcome::nothingHappened;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return FileOutcome::nothingHappened;

    // Reads one byte past the limit, so that a file larger than any preset is recognised without
    // being read whole (even if it grows while it is read).
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, maximumPresetBytes + 1);
    if (static_cast<juce::int64> (bytes.getSize()) > maximumPresetBytes)
        return FileOutcome::wrongPreset;

    // A preset must name its product; only product 0 takes a tree without one.
    constexpr int productOfUnnamedPreset = 0;
    const auto xml = stateformat::readStateXml (bytes.getData(), bytes.getSize());
    if (xml == nullptr || stateformat::productOf (*xml, productOfUnnamedPreset) != processor.productId)
        return FileOutcome::wrongPreset;

    // The restore applies the same checks, so it takes this preset.
    processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
    return FileOutcome::success;
}

FileOutcome savePreset (Processor& processor, const juce::File& file)
{
    const auto blob = processor.createStateBlob();

    // Writing no bytes would delete an existing file instead of replacing it.
    if (blob.isEmpty())
        return FileOutcome::saveFailed;

    const auto target = presetFileFor (file);
    if (target.isDirectory() || ! target.replaceWithData (blob.getData(), blob.getSize()))
        return FileOutcome::saveFailed;

    return FileOutcome::success;
}

FileOutcome loadImpulseResponse (Processor& processor, const juce::File& file)
{
    if (! chunkSizesFitFile (file))
        return FileOutcome::irLoadFailed;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return FileOutcome::irLoadFailed;

    const double sampleRate = processor.hostSampleRate.load();
    auto samples = readResponse (*reader, sampleRate);
    if (samples.empty() || ! isStorable (samples))
        return FileOutcome::irLoadFailed;

    const auto name = file.getFileName();

    processor.suspendProcessing (true);
    {
        const juce::ScopedLock lock (processor.getCallbackLock());
        processor.impulseResponse = std::move (samples);
        processor.impulseRate = sampleRate;
        processor.sendImpulseResponseToEngine();
        processor.setCabinetName (name);
    }
    processor.suspendProcessing (false);

    return FileOutcome::success;
}

} // namespace kivplugin
