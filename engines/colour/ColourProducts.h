#pragma once

/** The catalogue IDs of the colour family's products, and the corners of the one-poles that do
    not follow a parameter. */
namespace kivsuite::colourproducts
{

inline constexpr int multitrackTape = 21;
inline constexpr int masterTape = 22;
inline constexpr int cassette = 23;
inline constexpr int tubeColour = 24;
inline constexpr int bandSaturation = 25;
inline constexpr int consoleColour = 26;
inline constexpr int diodeClipper = 27;
inline constexpr int cascadedFuzz = 28;
inline constexpr int wavefolder = 29;
inline constexpr int degradation = 30;
inline constexpr int vocalPresence = 49;
inline constexpr int pitchCorrection = 50;
inline constexpr int harmony = 51;
inline constexpr int guitarPreamp = 52;
inline constexpr int cabinet = 53;
inline constexpr int bassPreamp = 54;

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
        case masterTape:     return { 90.0, 0.0, 6500.0 };   // head bump band, and the air shelf's split
        case tubeColour:     return { 0.0, 0.0, 3000.0 };    // tone tilt split
        case bandSaturation: return { 180.0, 0.0, 0.0 };     // low band driven harder
        case consoleColour:  return { 1500.0, 0.0, 0.0 };    // pre-emphasis split
        case vocalPresence:  return { 0.0, 3500.0, 0.0 };    // clarity split
        case guitarPreamp:   return { 180.0, 2200.0, 0.0 };  // tone stack bands
        case bassPreamp:     return { 120.0, 2200.0, 0.0 };
        default:             return {};
    }
}

} // namespace kivsuite::colourproducts
