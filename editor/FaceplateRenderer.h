#pragma once

#include <juce_graphics/juce_graphics.h>

#include "catalogue/ProductFacts.h"
#include "catalogue/ProductSpec.h"

#include <array>

namespace kivplugin
{

/** Number of output samples the oscilloscope shows (the processor's waveform ring). */
inline constexpr int faceplateWaveformSize = 256;

/** Draws everything on the faceplate that is neither a control nor the panel: the
    section plates with their titles, the meter bay with the gain-reduction panel or the output
    oscilloscope, the input and output meters and the product illustration; for the products
    with a spectrum view only the plates and one line of level text under it.

    Coordinates are design units (1100 wide, designHeight high): call it with the editor's scale
    transform in force. Text keeps the typeface and style of the context's current font and
    only changes its height. inputDb and outputDb are levels in dBFS (the editor clamps them to
    -90 and above), reductionDb the smoothed gain reduction in dB, waveform the output samples,
    oldest first. Draws only; message thread (or any thread drawing into an image). */
void drawFaceplate (juce::Graphics& g,
                    int productId,
                    const kivsuite::ProductSpec& spec,
                    int designHeight,
                    float inputDb,
                    float outputDb,
                    float reductionDb,
                    const std::array<float, faceplateWaveformSize>& waveform);

/** Draws a product's illustration and its caption inside the meter bay (design units):
    a detector diagram, tape reels, a room, a plate, springs, a grille, drum pads or a
    three-box signal path, as its facts say. */
void drawIllustration (juce::Graphics& g, const kivsuite::IllustrationFacts& illustration);

} // namespace kivplugin
