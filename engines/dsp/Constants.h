#pragma once

/** Numbers that every engine family uses, written once. */
namespace kivsuite::dsp
{

inline constexpr double pi = 3.14159265358979323846264338327950288;
inline constexpr double twoPi = 6.283185307179586476925286766559;
inline constexpr double halfPi = 1.57079632679489661923132169163975144;

inline constexpr double ln2 = 0.69314718055994530942;
/** 1 / ln 2: e^x = 2^(x log2e). */
inline constexpr double log2e = 1.4426950408889634;

/** The highest corner a one-pole may take, as a fraction of its sample rate: well below
    Nyquist, where the matched pole still behaves like an analogue one. */
inline constexpr double maximumCornerRatio = 0.45;

} // namespace kivsuite::dsp
