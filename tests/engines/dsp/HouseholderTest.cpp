// Householder mixing: a reflection that keeps the energy of the lines and undoes itself.

#include "engines/dsp/Householder.h"

#include <gtest/gtest.h>

#include <array>

namespace dsp = kivsuite::dsp;

namespace
{
template <int lines>
std::array<float, lines> mix (const std::array<float, lines>& x)
{
    float sum = 0.0f;
    for (const float v : x)
        sum += v;
    std::array<float, lines> mixed {};
    dsp::householderMix<lines> (x.data(), sum, mixed.data());
    return mixed;
}

template <int lines>
float energy (const std::array<float, lines>& x)
{
    float e = 0.0f;
    for (const float v : x)
        e += v * v;
    return e;
}
} // namespace

TEST (Householder, EachLineGivesUpTwoNthsOfTheSum)
{
    EXPECT_EQ (dsp::householderShare<8> (4.0f), 1.0f);
    EXPECT_EQ (dsp::householderShare<4> (4.0f), 2.0f);

    // One line alone is spread over all: it keeps 1 - 2/N, every other line takes -2/N.
    const auto impulse = mix<4> ({ 1.0f, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ (impulse[0], 0.5f);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ (impulse[static_cast<std::size_t> (k)], -0.5f);

    // The common mode is reflected: all lines equal come back negated.
    for (const float v : mix<8> ({ 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f }))
        EXPECT_EQ (v, -0.25f);
}

TEST (Householder, KeepsTheEnergyAndUndoesItself)
{
    const std::array<float, 8> x { 0.9f, -0.3f, 0.15f, 0.6f, -0.75f, 0.05f, 0.4f, -0.2f };
    const auto once = mix<8> (x);
    EXPECT_NEAR (energy<8> (once), energy<8> (x), 1.0e-6f) << "the matrix is orthogonal";

    const auto twice = mix<8> (once);
    for (std::size_t k = 0; k < x.size(); ++k)
        EXPECT_NEAR (twice[k], x[k], 1.0e-6f) << "a reflection applied twice is the identity";
}
