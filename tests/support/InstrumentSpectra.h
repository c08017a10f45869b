#pragma once

// The held notes whose spectra the instrument tests measure, shared by the engine tests and the
// rendering tests through the built bundles, so that both guard the same figures.

#include "catalogue/ProductIds.h"

#include <utility>
#include <vector>

namespace kivtest
{

struct InstrumentCase
{
    int productId = 0;
    int note = 69;

    /** Parameters that make the pitch or the spectrum well defined (no vibrato, no detuning,
        no scanning, a sustained level), by catalogue id. */
    std::vector<std::pair<const char*, float>> settings;

    /** Frequencies of the partials to measure, as ratios to the note's frequency; the first is
        the spacing of the harmonic series (0.5 where a sub oscillator sounds an octave down). */
    std::vector<double> partialRatios;

    /** For band-limited models: the strongest aliased component may be at most this many dB
        relative to the fundamental. */
    double aliasLimitDb = 0.0;
};

/** Every pitched product holding A4; its fundamental is measured from the listed partials. */
inline std::vector<InstrumentCase> pitchedInstrumentCases()
{
    return {
        { kivsuite::products::imbrel, 69, { { "detune", 0.0f }, { "lfodepth", 0.0f } }, { 1, 2, 3, 4, 5, 6 } },
        { kivsuite::products::jastel, 69, {}, { 0.5, 1, 1.5, 2, 3, 4 } },
        { kivsuite::products::korvel, 69, { { "sustain", 1.0f } }, { 1, 2, 3, 4, 5 } },
        { kivsuite::products::lemvar, 69, { { "scandepth", 0.0f } }, { 1, 2, 3, 4, 5, 6 } },
        { kivsuite::products::morvaine, 69, { { "sustain", 0.5f } }, { 1 } }, // the higher tine modes are inharmonic
        { kivsuite::products::nalder, 69, {}, { 0.5, 1, 2, 4 } },             // the octave drawbars; the others are tempered
        { kivsuite::products::pivrel, 69, { { "sustain", 1.0f } }, { 1, 3, 5 } },
    };
}

/** A high note of every band-limited model: PolyBLEP oscillators (55, 56) and mip-mapped
    wavetables (58). */
inline std::vector<InstrumentCase> bandLimitedInstrumentCases()
{
    return {
        // Measured -27.9 dB (18.7 kHz): the default shape 0.25 mixes a quarter of pulse into the
        // saw, which cancels most of the fundamental; the aliases lie above 15 kHz.
        { kivsuite::products::imbrel, 96, { { "detune", 0.0f }, { "lfodepth", 0.0f } }, { 1 }, -25.0 },
        // Measured -45.0 dB (5.1 kHz): the drive's tanh adds harmonics past Nyquist.
        { kivsuite::products::jastel, 96, {}, { 0.5 }, -42.0 },
        // Measured -116.6 dB, the measurement's own floor: the mip levels leave nothing to fold.
        { kivsuite::products::lemvar, 96, { { "scandepth", 0.0f } }, { 1 }, -100.0 },
    };
}

} // namespace kivtest
