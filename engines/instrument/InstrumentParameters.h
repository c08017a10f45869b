#pragma once

#include "catalogue/ProductIds.h"

/** Positions of the instrument products' parameters in their catalogue entries. Every product
    starts with output and the envelope; the drum product has body and tail in the places of
    sustain and release. */
namespace kivsuite::instrumentparams
{

inline constexpr int output = 0, attack = 1, decay = 2, sustain = 3, release = 4;

namespace imbrel
{
    inline constexpr int id = products::imbrel;
    inline constexpr int shape = 5, detune = 6, pulse = 7, cutoff = 8, resonance = 9, filterenv = 10,
                         tracking = 11, lforate = 12, lfodepth = 13, spread = 14;
} // namespace imbrel

namespace jastel
{
    inline constexpr int id = products::jastel;
    inline constexpr int shape = 5, pulse = 6, sub = 7, cutoff = 8, resonance = 9, filterenv = 10,
                         glide = 11, drive = 12;
} // namespace jastel

namespace korvel
{
    inline constexpr int id = products::korvel;
    inline constexpr int ratio1 = 5, ratio2 = 6, ratio3 = 7, ratio4 = 8, index2 = 9, index3 = 10,
                         index4 = 11, feedback = 12, algorithm = 13, moddecay = 14, modsustain = 15;
} // namespace korvel

namespace lemvar
{
    inline constexpr int id = products::lemvar;
    inline constexpr int table = 5, position = 6, warp = 7, cutoff = 8, resonance = 9, scanrate = 10,
                         scandepth = 11;
} // namespace lemvar

namespace morvaine
{
    inline constexpr int id = products::morvaine;
    inline constexpr int tone = 5, tine = 6, inharmonic = 7, tremrate = 8, tremdepth = 9, drive = 10;
} // namespace morvaine

namespace nalder
{
    inline constexpr int id = products::nalder;
    inline constexpr int draw16 = 5; // the nine drawbars follow in order, 16 ft to 1 ft
    inline constexpr int drawbarCount = 9;
    inline constexpr int percussion = 14, percharm = 15, percdecay = 16, leakage = 17, rotary = 18, depth = 19;
} // namespace nalder

namespace orsel
{
    inline constexpr int id = products::orsel;
    inline constexpr int body = 3, tail = 4, pitch = 5, tone = 6, kick = 7, snare = 8, hat = 9, clap = 10,
                         tom = 11, metal = 12;
} // namespace orsel

namespace pivrel
{
    inline constexpr int id = products::pivrel;
    inline constexpr int pitch = 5, drop = 6, dropdecay = 7, glide = 8, drive = 9, click = 10;
} // namespace pivrel

} // namespace kivsuite::instrumentparams
