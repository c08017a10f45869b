#pragma once

// kivrender run as a child process, and the WAV files the render tests write and read.

#include "ChildCommand.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kivtest
{
/** Runs kivrender with the arguments and collects its stdout and stderr. */
inline CommandResult runRender (const juce::StringArray& arguments)
{
    juce::StringArray command { KIV_RENDER_TOOL };
    command.addArray (arguments);
    return runCommand (command);
}

/** A fresh, empty folder for one test's files, under the tree's test output folder. */
inline juce::File freshFolder (const juce::String& group, const juce::String& name)
{
    auto folder = juce::File (KIV_TEST_OUTPUT_DIR).getChildFile (group).getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

/** Writes a WAV file of the buffer's channels (32-bit float unless `bits` says otherwise). */
inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits = 32)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr) << file.getFullPathName();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          static_cast<unsigned int> (audio.getNumChannels()),
                                                                          bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

struct WavContents
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bits = 0;
    bool floatingPoint = false;
};

/** A WAV file's audio and format; empty audio when it cannot be read. */
inline WavContents readWav (const juce::File& file)
{
    WavContents contents;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return contents;

    contents.sampleRate = reader->sampleRate;
    contents.bits = static_cast<int> (reader->bitsPerSample);
    contents.floatingPoint = reader->usesFloatingPointData;
    contents.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&contents.audio, 0, static_cast<int> (reader->lengthInSamples), 0, true, true);
    return contents;
}
} // namespace kivtest
