#pragma once

/** Mid/side coding and the balance law of a stereo pair. */
namespace kivsuite::dsp
{

struct MidSide
{
    float mid = 0.0f;
    float side = 0.0f;
};

/** mid = (left + right) x scale, side = (left - right) x scale. A scale of 0.5 gives the mean
    and half the difference, which leftRightOf undoes exactly; 1 / sqrt (2) gives the orthonormal
    pair, which leftRightOf followed by the same scale undoes. */
inline MidSide midSideOf (float left, float right, float scale) noexcept
{
    return { (left + right) * scale, (left - right) * scale };
}

/** The channels of a mid/side pair: mid + side on the left, mid - side on the right. */
inline void leftRightOf (float mid, float side, float& left, float& right) noexcept
{
    left = mid + side;
    right = mid - side;
}

/** Balance in [-1, 1]: a positive value turns the left channel down by that fraction, a negative
    one the right; 0 leaves both untouched (no multiply at all). */
inline void applyBalance (float balance, float& left, float& right) noexcept
{
    if (balance > 0.0f)
        left *= 1.0f - balance;
    else if (balance < 0.0f)
        right *= 1.0f + balance;
}

} // namespace kivsuite::dsp
