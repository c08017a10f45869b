// Writes the seed corpus of the fuzz harnesses: a few small, valid inputs for each, made by the
// plug-in's own state writer and JUCE's audio writers. Usage: kiv_fuzz_seeds <corpus folder>
#include "catalogue/ProductIds.h"
#include "FuzzSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace products = kivsuite::products;

namespace
{
// A failed write is reported and skipped over, so the remaining seeds are still written.
void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
}

/** The state seeds double as preset seeds: a preset file holds exactly the state bytes. */
void writeStateSeed (const juce::File& corpus, const juce::String& name, const juce::MemoryBlock& blob)
{
    writeBytes (corpus.getChildFile ("state").getChildFile (name), blob);
    writeBytes (corpus.getChildFile ("preset").getChildFile (name), blob);
}

/** An impulse-response seed: one byte choosing the reader (0 WAV, 1 AIFF, 2 FLAC), then the file. */
void writeAudioSeed (const juce::File& corpus, const juce::String& name, std::uint8_t reader,
                     juce::AudioFormat& format, double rate, const juce::AudioBuffer<float>& frames, int bits)
{
    // The inner scope destroys the writer, and with it the stream, before the block is read: only
    // then is the file's header final and the block cut to the bytes written.
    juce::MemoryBlock bytes;
    {
        auto* out = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, rate, static_cast<unsigned int> (frames.getNumChannels()), bits, {}, 0));
        if (writer == nullptr)
        {
            // createWriterFor takes over the stream only when it succeeds; on failure it still
            // belongs to this function.
            delete out;
            std::cerr << "no writer for " << name << "\n";
            return;
        }
        writer->writeFromAudioSampleBuffer (frames, 0, frames.getNumSamples());
    }

    // The selector byte goes in front of the encoded file, so a FLAC seed is the byte 2 followed
    // by the whole FLAC file.
    juce::MemoryBlock seed (&reader, 1);
    seed.append (bytes.getData(), bytes.getSize());
    writeBytes (corpus.getChildFile ("impulse").getChildFile (name), seed);
}

// Channel 0 runs 1, 0.7, 0.49 and so on, any other channel -0.5, -0.35, -0.245, so a stereo seed
// has two different channels and averaging them does not cancel out.
juce::AudioBuffer<float> decayingImpulse (int channels, int length)
{
    constexpr float decay = 0.7f; // per sample
    juce::AudioBuffer<float> frames (channels, length);
    for (int channel = 0; channel < channels; ++channel)
    {
        float value = channel == 0 ? 1.0f : -0.5f;
        for (int s = 0; s < length; ++s, value *= decay)
            frames.setSample (channel, s, value);
    }
    return frames;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kiv_fuzz_seeds <corpus folder>\n";
        return 2;
    }

    const juce::File corpus (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    for (const auto* folder : { "state", "preset", "impulse" })
        corpus.getChildFile (folder).createDirectory();

    constexpr int parvelId = products::parvel;
    constexpr int cabinetId = products::tamsel;

    // processorFor hands out one long-lived processor, so the default state must be captured
    // before the loop below changes it.
    auto& parvel = kivfuzz::processorFor (parvelId);
    writeStateSeed (corpus, "parvel-default", parvel.createStateBlob());

    // 0.25 is a normalised position: a linear parameter lands a quarter of the way up its range,
    // one with skew 0.45 at about 4.6 % of it (0.25^(1 / 0.45)).
    for (auto* parameter : parvel.getParameters())
        parameter->setValueNotifyingHost (0.25f);
    writeStateSeed (corpus, "parvel-changed", parvel.createStateBlob());

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (parvel.createStateBlob().getData(), static_cast<int> (parvel.createStateBlob().getSize())))
    {
        // Without this attribute loadPreset takes the tree as product 0, so the seed reaches that
        // fallback.
        xml->removeAttribute ("product");
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        writeStateSeed (corpus, "parvel-unnamed", blob);
    }

    constexpr int responseLength = 8;
    auto& cabinet = kivfuzz::processorFor (cabinetId);
    // The fields are set directly, without sending the response to the engine, because only the
    // state blob is needed. All values lie within the +-4 that a stored response may have.
    cabinet.impulseResponse = { 1.0f, 0.5f, -0.25f, 0.125f, 0.0f, -0.0625f, 0.03125f, 0.0f };
    cabinet.impulseResponse.resize (responseLength);
    cabinet.cabinetName = "Small room.wav";
    writeStateSeed (corpus, "cabinet-response", cabinet.createStateBlob());

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    // The reader number must match the format object beside it.
    writeAudioSeed (corpus, "mono-16bit.wav", 0, wav, 48000.0, decayingImpulse (1, 16), 16);
    writeAudioSeed (corpus, "stereo-float.wav", 0, wav, 44100.0, decayingImpulse (2, 8), 32);
    // At the processor's 48 kHz these 8 frames become floor(8 * 48000 / 96000) = 4 samples, which
    // exercises the resampling.
    writeAudioSeed (corpus, "mono-24bit.aiff", 1, aiff, 96000.0, decayingImpulse (1, 8), 24);
    writeAudioSeed (corpus, "stereo-16bit.flac", 2, flac, 48000.0, decayingImpulse (2, 16), 16);
    return 0;
}
