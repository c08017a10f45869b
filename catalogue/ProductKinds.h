#pragma once

namespace kivsuite
{

/** What a product is, in the words a host's plug-in browser sorts by. Each plug-in format maps
    these to its own categories. */
enum class ProductKind
{
    compressor,
    dynamics, ///< transient shaping, de-essing: level-driven, but neither squeezing nor gating
    gate,
    limiter,
    equaliser, ///< shelves and a few fixed curves
    parametricEq,
    multibandEq, ///< many bands on a fixed or shared frequency grid
    filter,
    tapeSimulator,
    distortion,
    waveshaper,
    reverb,
    delay,
    chorus,
    flanger,
    phaser,
    modulator,
    stereoImage,
    pitch,
    amplifier,
    cabinetSimulator,
    instrument
};

/** The kind of a catalogue ID; fallback IDs count as utilities of their family's first kind. */
ProductKind productKindOf (int id) noexcept;

} // namespace kivsuite
