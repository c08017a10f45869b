#pragma once

/** Householder mixing of a feedback network's lines: H = I - (2 / N) 1 1^T. H is orthogonal
    (it neither gains nor loses energy) and couples every line to every other one with the same
    weight, for one subtraction a line. */
namespace kivsuite::dsp
{

/** What each of `lines` lines gives up to the others: 2 / N of the sum of their outputs. */
template <int lines>
inline float householderShare (float sum) noexcept
{
    return 2.0f * sum / static_cast<float> (lines);
}

/** The mixed outputs H x of `lines` line outputs whose sum is `sum`: each line keeps its own
    output minus 2 / N of the sum. `sum` is taken as given, so that the caller can add the lines
    in the order its design fixes. */
template <int lines>
inline void householderMix (const float* x, float sum, float* mixed) noexcept
{
    const float share = householderShare<lines> (sum);
    for (int k = 0; k < lines; ++k)
        mixed[k] = x[k] - share;
}

} // namespace kivsuite::dsp
