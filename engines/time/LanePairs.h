#pragma once

#include <cmath>
#include <limits>

// Defining KIV_TIME_SCALAR_LANES builds the scalar form on x86-64 too, to compare the two.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(KIV_TIME_SCALAR_LANES)
#include <emmintrin.h>
#define KIV_TIME_LANE_PAIRS_SSE2 1
#endif

/** Two lanes worked on side by side: the left and right channel of a module, or two
    oscillators that advance together. Every operation is the plain IEEE operation of each lane,
    in SSE2 registers where the processor has them (every x86-64, so every build we ship) and as
    two scalars elsewhere, so both forms give the same bits as the scalar code they replace. */
namespace kivsuite::timeblocks
{

#if KIV_TIME_LANE_PAIRS_SSE2

/** Two doubles. */
struct DoublePair
{
    __m128d v;

    DoublePair() noexcept :
        v (_mm_setzero_pd()) {}
    DoublePair (double both) noexcept :
        v (_mm_set1_pd (both)) {} // NOLINT: broadcasts constants into expressions
    DoublePair (double first, double second) noexcept :
        v (_mm_set_pd (second, first)) {}
    explicit DoublePair (__m128d value) noexcept :
        v (value) {}

    /** Two doubles from a 16-byte aligned address. */
    static DoublePair loadAligned (const double* two) noexcept { return DoublePair (_mm_load_pd (two)); }
    /** Loads or stores two adjacent doubles at any address. */
    static DoublePair load (const double* two) noexcept { return DoublePair (_mm_loadu_pd (two)); }
    void store (double* two) const noexcept { _mm_storeu_pd (two, v); }

    /** The lanes exchanged. */
    DoublePair swapped() const noexcept { return DoublePair (_mm_shuffle_pd (v, v, 1)); }

    double first() const noexcept { return _mm_cvtsd_f64 (v); }
    double second() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_add_pd (a.v, b.v)); }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_sub_pd (a.v, b.v)); }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_mul_pd (a.v, b.v)); }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_div_pd (a.v, b.v)); }
    /** Flips the sign bit, as unary minus does. */
    friend DoublePair operator- (DoublePair a) noexcept { return DoublePair (_mm_xor_pd (a.v, _mm_set1_pd (-0.0))); }
};

/** Per lane: `x > ceiling ? ceiling : x` (for values that are not NaN). */
inline DoublePair lanesAtMost (DoublePair x, DoublePair ceiling) noexcept
{
    return DoublePair (_mm_min_pd (ceiling.v, x.v));
}
/** Per lane: `x < floor ? floor : x`. */
inline DoublePair lanesAtLeast (DoublePair x, DoublePair floor) noexcept
{
    return DoublePair (_mm_max_pd (floor.v, x.v));
}

/** Per lane: `condition ? whenTrue : whenFalse` for a lane mask of all ones or all zeros. */
inline DoublePair lanesSelect (__m128d mask, DoublePair whenTrue, DoublePair whenFalse) noexcept
{
    return DoublePair (_mm_or_pd (_mm_and_pd (mask, whenTrue.v), _mm_andnot_pd (mask, whenFalse.v)));
}

/** Two floats in the low lanes of an SSE register; the upper two carry nothing that counts. */
struct FloatPair
{
    __m128 v;

    FloatPair() noexcept :
        v (_mm_setzero_ps()) {}
    FloatPair (float both) noexcept :
        v (_mm_set1_ps (both)) {} // NOLINT: broadcasts constants
    FloatPair (float first, float second) noexcept :
        v (_mm_setr_ps (first, second, 0.0f, 0.0f)) {}
    explicit FloatPair (__m128 value) noexcept :
        v (value) {}

    /** Loads or stores two adjacent floats. */
    static FloatPair load (const float* two) noexcept
    {
        return FloatPair (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (two))));
    }
    void store (float* two) const noexcept { _mm_storel_epi64 (reinterpret_cast<__m128i*> (two), _mm_castps_si128 (v)); }

    float first() const noexcept { return _mm_cvtss_f32 (v); }
    float second() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }

    friend FloatPair operator+ (FloatPair a, FloatPair b) noexcept { return FloatPair (_mm_add_ps (a.v, b.v)); }
    friend FloatPair operator- (FloatPair a, FloatPair b) noexcept { return FloatPair (_mm_sub_ps (a.v, b.v)); }
    friend FloatPair operator* (FloatPair a, FloatPair b) noexcept { return FloatPair (_mm_mul_ps (a.v, b.v)); }
};

/** Per lane: `fabs (x) < level ? 0 : x` (a NaN lane passes unchanged). */
inline FloatPair lanesZeroBelow (FloatPair x, float level) noexcept
{
    const auto magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x.v);
    return FloatPair (_mm_andnot_ps (_mm_cmplt_ps (magnitude, _mm_set1_ps (level)), x.v));
}

/** Per lane: x, or 0 when |x| is below `level` or x is not finite (flushDenormal's rule). */
inline FloatPair lanesFlushed (FloatPair x, float level) noexcept
{
    const auto magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x.v);
    const auto keep = _mm_and_ps (_mm_cmpge_ps (magnitude, _mm_set1_ps (level)),
                                  _mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max())));
    return FloatPair (_mm_and_ps (keep, x.v));
}

/** Per lane: x when finite, else 0. */
inline FloatPair lanesFiniteOrZero (FloatPair x) noexcept
{
    const auto magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x.v);
    return FloatPair (_mm_and_ps (_mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max())), x.v));
}

/** Per lane: x when |x| <= ceiling, else 0 (NaN included). */
inline FloatPair lanesWithinOrZero (FloatPair x, float ceiling) noexcept
{
    const auto magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x.v);
    return FloatPair (_mm_and_ps (_mm_cmple_ps (magnitude, _mm_set1_ps (ceiling)), x.v));
}

/** True when both lanes are finite. */
inline bool lanesFinite (FloatPair x) noexcept
{
    const auto magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x.v);
    return (_mm_movemask_ps (_mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max()))) & 3) == 3;
}

/** Each double lane rounded to float. */
inline FloatPair toFloats (DoublePair x) noexcept
{
    return FloatPair (_mm_cvtpd_ps (x.v));
}

#else

struct DoublePair
{
    double lane[2]{};

    DoublePair() noexcept = default;
    DoublePair (double both) noexcept :
        lane{both, both} {} // NOLINT: broadcasts constants into expressions
    DoublePair (double a, double b) noexcept :
        lane{a, b} {}

    static DoublePair loadAligned (const double* two) noexcept { return {two[0], two[1]}; }
    static DoublePair load (const double* two) noexcept { return {two[0], two[1]}; }
    void store (double* two) const noexcept
    {
        two[0] = lane[0];
        two[1] = lane[1];
    }

    DoublePair swapped() const noexcept { return {lane[1], lane[0]}; }

    double first() const noexcept { return lane[0]; }
    double second() const noexcept { return lane[1]; }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return {a.lane[0] + b.lane[0], a.lane[1] + b.lane[1]}; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return {a.lane[0] - b.lane[0], a.lane[1] - b.lane[1]}; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return {a.lane[0] * b.lane[0], a.lane[1] * b.lane[1]}; }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return {a.lane[0] / b.lane[0], a.lane[1] / b.lane[1]}; }
    friend DoublePair operator- (DoublePair a) noexcept { return {-a.lane[0], -a.lane[1]}; }
};

inline DoublePair lanesAtMost (DoublePair x, DoublePair c) noexcept
{
    return {x.lane[0] > c.lane[0] ? c.lane[0] : x.lane[0], x.lane[1] > c.lane[1] ? c.lane[1] : x.lane[1]};
}

inline DoublePair lanesAtLeast (DoublePair x, DoublePair f) noexcept
{
    return {x.lane[0] < f.lane[0] ? f.lane[0] : x.lane[0], x.lane[1] < f.lane[1] ? f.lane[1] : x.lane[1]};
}

struct FloatPair
{
    float lane[2]{};

    FloatPair() noexcept = default;
    FloatPair (float both) noexcept :
        lane{both, both} {} // NOLINT: broadcasts constants
    FloatPair (float a, float b) noexcept :
        lane{a, b} {}

    static FloatPair load (const float* two) noexcept { return {two[0], two[1]}; }
    void store (float* two) const noexcept
    {
        two[0] = lane[0];
        two[1] = lane[1];
    }

    float first() const noexcept { return lane[0]; }
    float second() const noexcept { return lane[1]; }

    friend FloatPair operator+ (FloatPair a, FloatPair b) noexcept { return {a.lane[0] + b.lane[0], a.lane[1] + b.lane[1]}; }
    friend FloatPair operator- (FloatPair a, FloatPair b) noexcept { return {a.lane[0] - b.lane[0], a.lane[1] - b.lane[1]}; }
    friend FloatPair operator* (FloatPair a, FloatPair b) noexcept { return {a.lane[0] * b.lane[0], a.lane[1] * b.lane[1]}; }
};

inline FloatPair lanesZeroBelow (FloatPair x, float level) noexcept
{
    const auto zeroBelow = [level] (float v)
    { return std::fabs (v) < level ? 0.0f : v; };
    return {zeroBelow (x.lane[0]), zeroBelow (x.lane[1])};
}

inline FloatPair lanesFlushed (FloatPair x, float level) noexcept
{
    const auto flushed = [level] (float v)
    {
        const float magnitude = std::fabs (v);
        return magnitude >= level && magnitude <= std::numeric_limits<float>::max() ? v : 0.0f;
    };
    return {flushed (x.lane[0]), flushed (x.lane[1])};
}

inline FloatPair lanesFiniteOrZero (FloatPair x) noexcept
{
    return {std::isfinite (x.lane[0]) ? x.lane[0] : 0.0f, std::isfinite (x.lane[1]) ? x.lane[1] : 0.0f};
}

inline FloatPair lanesWithinOrZero (FloatPair x, float ceiling) noexcept
{
    const auto within = [ceiling] (float v)
    { return std::fabs (v) <= ceiling ? v : 0.0f; };
    return {within (x.lane[0]), within (x.lane[1])};
}

inline bool lanesFinite (FloatPair x) noexcept
{
    return std::isfinite (x.lane[0]) && std::isfinite (x.lane[1]);
}

inline FloatPair toFloats (DoublePair x) noexcept
{
    return {static_cast<float> (x.lane[0]), static_cast<float> (x.lane[1])};
}

#endif

} // namespace kivsuite::timeblocks
