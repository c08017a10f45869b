#pragma once

#include "catalogue/ProductIds.h"

/** Catalogue IDs of the time family, named after what each product's module is. */
namespace kivsuite::timeproducts
{

enum : int
{
    chamber = products::alvern,          // Alvern: eight-line feedback network
    plate = products::brisel,            // Brisel: two cross-coupled tanks
    spring = products::corwyl,           // Corwyl: three dispersive waveguides
    room = products::delvane,            // Delvane: image taps and a four-line tank
    hall = products::elmora,             // Elmora: modulated combs and output diffusion
    tapeEcho = products::faruel,         // Faruel
    bucketDelay = products::gisbel,      // Gisbel
    crossedEcho = products::hovrel,      // Hovrel
    fourTaps = products::istrel,         // Istrel
    shimmer = products::jovane,          // Jovane: the chamber with a pitch-shifted feedback path
    ensemble = products::kelmar,         // Kelmar
    flanger = products::lorvic,          // Lorvic
    phaser = products::marnel,           // Marnel
    rotor = products::nevrin,            // Nevrin
    tremolo = products::ombrel,          // Ombrel
    stereoWidth = products::parvel,      // Parvel
    doubler = products::quorin,          // Quorin
    frequencyShifter = products::rasmel, // Rasmel
};

} // namespace kivsuite::timeproducts
