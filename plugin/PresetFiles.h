#pragma once

#include <juce_core/juce_core.h>

namespace kivplugin
{

class Processor;

/** How one of the three file flows ended. Every outcome other than success leaves the
    processor exactly as it was. */
enum class FileOutcome
{
    success,
    nothingHappened, // the preset file could not be read at all: no message
    saveFailed,      // "Save failed"
    wrongPreset,     // "Wrong preset"
    irLoadFailed     // "IR load failed"
};

/** The warning box the editor shows for an outcome: a short title and one line of text. */
struct FileMessage
{
    const char* title = nullptr;
    const char* text = nullptr;

    bool shouldShow() const noexcept { return title != nullptr; }
};

inline constexpr FileMessage saveFailedMessage { "Save failed", "Cannot write this preset." };
inline constexpr FileMessage wrongPresetMessage { "Wrong preset", "Choose a preset for this Kiv product." };
inline constexpr FileMessage irLoadFailedMessage { "IR load failed", "Choose a valid WAV, AIFF or FLAC impulse response." };

/** The message for an outcome; an empty message (shouldShow false) for success and for a
    preset file that could not be read. */
constexpr FileMessage messageFor (FileOutcome outcome) noexcept
{
    switch (outcome)
    {
        case FileOutcome::saveFailed: return saveFailedMessage;
        case FileOutcome::wrongPreset: return wrongPresetMessage;
        case FileOutcome::irLoadFailed: return irLoadFailedMessage;
        case FileOutcome::success:
        case FileOutcome::nothingHappened:
        default: return {};
    }
}

/** File chooser settings of the three flows. */
inline constexpr const char* presetExtension = ".kivpreset";
inline constexpr const char* presetPattern = "*.kivpreset";
inline constexpr const char* impulseResponsePattern = "*.wav;*.aiff;*.flac";
inline constexpr const char* loadPresetTitle = "Load Kiv preset";
inline constexpr const char* savePresetTitle = "Save Kiv preset";
inline constexpr const char* loadImpulseResponseTitle = "Load cabinet impulse response";

/** Restores a preset file into the processor. The file must hold the state container of this
    very product (a tree without "product" counts as product 0); anything else is refused with
    wrongPreset and changes nothing. Message thread. */
FileOutcome loadPreset (Processor& processor, const juce::File& file);

/** Writes the processor's current state, exactly the bytes the host would store, to the file
    with its extension replaced by ".kivpreset", replacing any existing file. Message thread. */
FileOutcome savePreset (Processor& processor, const juce::File& file);

/** Loads a WAV, AIFF or FLAC file as the cabinet response: at most its first 65536 frames and
    two channels, averaged to mono and resampled to the processor's current rate (at most 2048
    samples). Replaces the response with processing suspended. Message thread. */
FileOutcome loadImpulseResponse (Processor& processor, const juce::File& file);

/** The file a preset chosen as `file` is written to. */
juce::File presetFileFor (const juce::File& file);

} // namespace kivplugin
