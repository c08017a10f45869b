#pragma once

/** Catalogue IDs of the time family, named after what each product's module is. */
namespace kivsuite::timeproducts
{

enum : int
{
    chamber = 31,          // Alvern: eight-line feedback network
    plate = 32,            // Brisel: two cross-coupled tanks
    spring = 33,           // Corwyl: three dispersive waveguides
    room = 34,             // Delvane: image taps and a four-line tank
    hall = 35,             // Elmora: modulated combs and output diffusion
    tapeEcho = 36,         // Faruel
    bucketDelay = 37,      // Gisbel
    crossedEcho = 38,      // Hovrel
    fourTaps = 39,         // Istrel
    shimmer = 40,          // Jovane: the chamber with a pitch-shifted feedback path
    ensemble = 41,         // Kelmar
    flanger = 42,          // Lorvic
    phaser = 43,           // Marnel
    rotor = 44,            // Nevrin
    tremolo = 45,          // Ombrel
    stereoWidth = 46,      // Parvel
    doubler = 47,          // Quorin
    frequencyShifter = 48, // Rasmel
};

} // namespace kivsuite::timeproducts
