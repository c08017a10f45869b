#pragma once

/** The standalone program of a product: the product's editor in a window, played through the
    computer's audio device (ALSA, or JACK where it runs) with MIDI input for instruments. The
    application itself is compiled once; each product's program only names its catalogue ID. */
namespace kivstandalone
{

/** The catalogue ID of this program, defined by each product's program. */
int productId() noexcept;

} // namespace kivstandalone
