#pragma once

#include "catalogue/ProductIds.h"

/** The catalogue IDs of the colour family's products, and the corners of the one-poles that do
    not follow a parameter. */
namespace kivsuite::colourproducts
{

inline constexpr int multitrackTape = products::xandel;
inline constexpr int masterTape = products::yorvel;
inline constexpr int cassette = products::zelmar;
inline constexpr int tubeColour = products::aubrel;
inline constexpr int bandSaturation = products::belmic;
inline constexpr int consoleColour = products::quessel;
inline constexpr int diodeClipper = products::sorvel;
inline constexpr int cascadedFuzz = products::epsel;
inline constexpr int wavefolder = products::yallim;
inline constexpr int degradation = products::grelby;
inline constexpr int vocalPresence = products::sevrin;
inline constexpr int pitchCorrection = products::wemral;
inline constexpr int harmony = products::varnel;
inline constexpr int guitarPreamp = products::ulvane;
inline constexpr int cabinet = products::tamsel;
inline constexpr int bassPreamp = products::hathel;

/** Fixed corners in Hz of a product's split, mid and post one-poles (0 where unused). */
struct FixedCorners
{
    double split = 0.0;
    double mid = 0.0;
    double post = 0.0;
};

constexpr FixedCorners fixedCorners (int id) noexcept
{
    switch (id)
    {
        case masterTape: return { 90.0, 0.0, 6500.0 };    // head bump band, and the air shelf's split
        case tubeColour: return { 0.0, 0.0, 3000.0 };     // tone tilt split
        case bandSaturation: return { 180.0, 0.0, 0.0 };  // low band driven harder
        case consoleColour: return { 1500.0, 0.0, 0.0 };  // pre-emphasis split
        case vocalPresence: return { 0.0, 3500.0, 0.0 };  // clarity split
        case guitarPreamp: return { 180.0, 2200.0, 0.0 }; // tone stack bands
        case bassPreamp: return { 120.0, 2200.0, 0.0 };
        default: return {};
    }
}

} // namespace kivsuite::colourproducts
