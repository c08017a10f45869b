#pragma once

/** The name the audio device module gives its JACK client, so that a patchbay tells the
    standalone programs apart. Each program sets it to its product's name ("Kiv Parvel") before
    it opens an audio device; anything else that links the module keeps "Kiv". The device
    module's source is compiled with this header forced in (cmake/JuceSettings.cmake). */
namespace kivjack
{
inline const char* clientName = "Kiv";
} // namespace kivjack
