#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

// Every build we make is x86-64 with GCC or Clang (Linux natively, Windows through MinGW-w64):
// the lanes are the compilers' vector extensions, which are SSE2 registers there.
#if ! (defined(__SSE2__) && defined(__GNUC__))
#error "The lane types need GCC or Clang on an SSE2 target"
#endif

#include <emmintrin.h>

/** Forces a function inline, so that code built for AVX2 gets its own copy of everything it
    calls on eight lanes. */
#define KIV_DSP_INLINE inline __attribute__ ((always_inline))

// Whether hot loops may also be built for AVX2 and chosen at run time: with GCC on x86 outside
// Windows (where the compiler does not align the stack for 32-byte spills). Clang refuses
// eight-lane arguments to shared functions from an AVX2 function, so its builds keep four lanes.
// The wide build runs the same operations in the three-operand encoding, with no fused
// multiply-add, so both builds give the same bits.
#if (defined(__x86_64__) || defined(__i386__)) && ! defined(_WIN32) && ! defined(__clang__)
#define KIV_WIDE_LANES 1
#else
#define KIV_WIDE_LANES 0
#endif

// Eight-lane vectors pass by value only between forced-inline functions inside code built for
// AVX2; the compiler's note that they would pass differently without it does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

/** Values worked on side by side: the left and right channel of a module, two oscillators
    that advance together, or a block of oversampled steps. Every operation is the plain IEEE
    operation of each lane (no fused multiply-add), so a lane holds exactly the bits the scalar
    code would give, and functions written as templates run unchanged on a scalar or on lanes. */
namespace kivsuite::dsp
{

namespace lanesdetail
{
    /** The vector types of `bytes` bytes of Scalar: the values, their bit patterns and the
        masks that comparisons give. */
    template <typename Scalar, std::size_t bytes>
    struct Registers
    {
        using SignedInteger = std::conditional_t<sizeof (Scalar) == 4, std::int32_t, std::int64_t>;
        using UnsignedInteger = std::make_unsigned_t<SignedInteger>;
        // The typedef form: the compilers take a dependent vector size only there.
        typedef Scalar Vector __attribute__ ((vector_size (bytes)));
        typedef Scalar AliasingVector __attribute__ ((vector_size (bytes), may_alias));
        typedef UnsignedInteger Bits __attribute__ ((vector_size (bytes)));
        typedef SignedInteger Mask __attribute__ ((vector_size (bytes)));
    };

    /** Lanes held in a register: at least the 16 bytes of an SSE register. */
    template <typename Scalar, int count>
    inline constexpr int registerLanes = static_cast<int> (sizeof (Scalar)) * count < 16 ? 16 / static_cast<int> (sizeof (Scalar)) : count;
} // namespace lanesdetail

/** `count` lanes of float or double (2, 4 or 8). Two floats sit in the low half of an SSE
    register; the upper lanes go through the same operations and carry nothing that counts.
    Eight floats or four doubles are meant for code built for AVX2 (see KIV_WIDE_LANES); eight
    doubles run as four SSE registers. */
template <typename Scalar, int count>
struct Lanes
{
    static_assert (std::is_same_v<Scalar, float> || std::is_same_v<Scalar, double>, "lanes hold float or double");
    static_assert (count == 2 || count == 4 || count == 8, "lanes come in 2, 4 or 8");

    static constexpr int lanes = count;
    static constexpr int registerLanes = lanesdetail::registerLanes<Scalar, count>;
    using Registers = lanesdetail::Registers<Scalar, sizeof (Scalar) * registerLanes>;
    using Value = Scalar;
    using Vector = typename Registers::Vector;
    /** The bit pattern of each lane. */
    using Bits = typename Registers::Bits;
    /** A comparison's result: all ones in a lane where it holds, all zeros elsewhere. */
    using Mask = typename Registers::Mask;

    Vector v;

    constexpr KIV_DSP_INLINE Lanes() noexcept : v {} {}
    /** The value in every lane. */
    constexpr KIV_DSP_INLINE Lanes (Scalar all) noexcept : // NOLINT: broadcasts constants into expressions
                                                           v (splat (all, std::make_integer_sequence<int, registerLanes> {}))
    {
    }
    /** One value per lane, first lane first; lanes beyond `count` are zero. */
    template <typename... Rest, typename = std::enable_if_t<sizeof...(Rest) + 2 == count>>
    constexpr KIV_DSP_INLINE Lanes (Scalar first, Scalar second, Rest... rest) noexcept : v (Vector { first, second, static_cast<Scalar> (rest)... })
    {
    }
    constexpr KIV_DSP_INLINE explicit Lanes (Vector value) noexcept : v (value) {}

    /** `count` values from any address. */
    static KIV_DSP_INLINE Lanes load (const Scalar* values) noexcept
    {
        if constexpr (registerLanes != count)
            return Lanes (reinterpret_cast<Vector> (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (values))));
        else if constexpr (sizeof (Vector) == 16 && std::is_same_v<Scalar, double>)
            return Lanes (_mm_loadu_pd (values));
        else if constexpr (sizeof (Vector) == 16)
            return Lanes (_mm_loadu_ps (values));
        else
        {
            Vector x;
            std::memcpy (&x, values, sizeof x);
            return Lanes (x);
        }
    }

    /** `count` values from an address aligned to the register's size: an operand the
        compiler may take straight from memory. */
    static KIV_DSP_INLINE Lanes loadAligned (const Scalar* values) noexcept
    {
        static_assert (registerLanes == count, "two floats have no aligned load");
        return Lanes (*reinterpret_cast<const AliasingVector*> (values));
    }

    /** Stores the `count` lanes at any address. */
    KIV_DSP_INLINE void store (Scalar* values) const noexcept
    {
        if constexpr (registerLanes != count)
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (values), reinterpret_cast<__m128i> (v));
        else if constexpr (sizeof (Vector) == 16 && std::is_same_v<Scalar, double>)
            _mm_storeu_pd (values, v);
        else if constexpr (sizeof (Vector) == 16)
            _mm_storeu_ps (values, v);
        else
            std::memcpy (values, &v, sizeof v);
    }

    KIV_DSP_INLINE Scalar operator[] (int lane) const noexcept { return v[lane]; }
    KIV_DSP_INLINE Scalar first() const noexcept { return v[0]; }
    KIV_DSP_INLINE Scalar second() const noexcept { return v[1]; }

    /** The two lanes exchanged. */
    KIV_DSP_INLINE Lanes swapped() const noexcept
    {
        static_assert (count == 2 && registerLanes == 2, "swaps two doubles");
        return Lanes (__builtin_shufflevector (v, v, 1, 0));
    }

    friend KIV_DSP_INLINE Lanes operator+ (Lanes a, Lanes b) noexcept { return Lanes (a.v + b.v); }
    friend KIV_DSP_INLINE Lanes operator- (Lanes a, Lanes b) noexcept { return Lanes (a.v - b.v); }
    friend KIV_DSP_INLINE Lanes operator* (Lanes a, Lanes b) noexcept { return Lanes (a.v * b.v); }
    friend KIV_DSP_INLINE Lanes operator/ (Lanes a, Lanes b) noexcept { return Lanes (a.v / b.v); }
    /** Flips the sign bit, as unary minus does. */
    friend KIV_DSP_INLINE Lanes operator- (Lanes a) noexcept { return Lanes (-a.v); }

    KIV_DSP_INLINE Lanes& operator+= (Lanes b) noexcept { return *this = *this + b; }
    KIV_DSP_INLINE Lanes& operator-= (Lanes b) noexcept { return *this = *this - b; }
    KIV_DSP_INLINE Lanes& operator*= (Lanes b) noexcept { return *this = *this * b; }

    // Comparisons in one SSE register use the SSE comparisons themselves: the compilers' generic
    // vector comparisons of doubles do not always map onto one instruction.
#define KIV_DSP_LANE_COMPARISON(op, sse)                                       \
    friend KIV_DSP_INLINE Mask operator op (Lanes a, Lanes b) noexcept         \
    {                                                                          \
        if constexpr (sizeof (Vector) == 16 && std::is_same_v<Scalar, double>) \
            return reinterpret_cast<Mask> (_mm_##sse##_pd (a.v, b.v));         \
        else if constexpr (sizeof (Vector) == 16)                              \
            return reinterpret_cast<Mask> (_mm_##sse##_ps (a.v, b.v));         \
        else                                                                   \
            return a.v op b.v;                                                 \
    }
    KIV_DSP_LANE_COMPARISON (<, cmplt)
    KIV_DSP_LANE_COMPARISON (<=, cmple)
    KIV_DSP_LANE_COMPARISON (>, cmpgt)
    KIV_DSP_LANE_COMPARISON (>=, cmpge)
    KIV_DSP_LANE_COMPARISON (==, cmpeq)
    KIV_DSP_LANE_COMPARISON (!=, cmpneq)
#undef KIV_DSP_LANE_COMPARISON

private:
    using AliasingVector = typename Registers::AliasingVector;

    template <int... lane>
    static constexpr KIV_DSP_INLINE Vector splat (Scalar x, std::integer_sequence<int, lane...>) noexcept
    {
        return Vector { ((void)lane, x)... };
    }
};

using Float2 = Lanes<float, 2>;
using Float4 = Lanes<float, 4>;
using Float8 = Lanes<float, 8>;
using Double2 = Lanes<double, 2>;
using Double4 = Lanes<double, 4>;
using Double8 = Lanes<double, 8>;

/** Whether a type is a lane type (as opposed to a float or double). */
template <typename T>
inline constexpr bool isLanes = false;
template <typename Scalar, int count>
inline constexpr bool isLanes<Lanes<Scalar, count>> = true;

//==============================================================================
/** The element type of a scalar or a lane type. */
template <typename T>
struct ScalarOfType
{
    using Type = T;
};
template <typename Scalar, int count>
struct ScalarOfType<Lanes<Scalar, count>>
{
    using Type = Scalar;
};
template <typename T>
using ScalarOf = typename ScalarOfType<T>::Type;

/** The bit pattern of a scalar or of each lane. */
template <typename T>
struct BitsOfType
{
    using Type = std::conditional_t<std::is_same_v<T, float>, std::uint32_t, std::uint64_t>;
};
template <typename Scalar, int count>
struct BitsOfType<Lanes<Scalar, count>>
{
    using Type = typename Lanes<Scalar, count>::Bits;
};
template <typename T>
using BitsOf = typename BitsOfType<T>::Type;

/** What a comparison gives: a bool for a scalar, a lane mask for lanes. */
template <typename T>
using MaskOf = std::conditional_t<isLanes<T>, decltype (std::declval<T>() < std::declval<T>()), bool>;

template <typename T>
KIV_DSP_INLINE BitsOf<T> toBits (T x) noexcept
{
    if constexpr (isLanes<T>)
        return reinterpret_cast<BitsOf<T>> (x.v);
    else
    {
        BitsOf<T> bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }
}

template <typename T>
KIV_DSP_INLINE T fromBits (BitsOf<T> bits) noexcept
{
    if constexpr (isLanes<T>)
        return T (reinterpret_cast<typename T::Vector> (bits));
    else
    {
        T x;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    }
}

//==============================================================================
namespace lanesdetail
{
    /** Whether a type is lanes held in one SSE register. */
    template <typename T>
    inline constexpr bool inOneRegister = false;
    template <typename Scalar, int count>
    inline constexpr bool inOneRegister<Lanes<Scalar, count>> = sizeof (typename Lanes<Scalar, count>::Vector) == 16;

    /** The mask and the lanes as the SSE register type of the lanes' element. */
    template <typename L>
    KIV_DSP_INLINE auto sse (typename L::Mask mask) noexcept
    {
        if constexpr (std::is_same_v<typename L::Value, double>)
            return reinterpret_cast<__m128d> (mask);
        else
            return reinterpret_cast<__m128> (mask);
    }
} // namespace lanesdetail

namespace lanesdetail
{
    /** x in the lanes where the mask holds (or, with keepWhereHolds false, where it does not),
        0 in the others: one and or and-not. */
    template <bool keepWhereHolds, typename Scalar, int count>
    KIV_DSP_INLINE Lanes<Scalar, count> masked (typename Lanes<Scalar, count>::Mask mask, Lanes<Scalar, count> x) noexcept
    {
        using L = Lanes<Scalar, count>;
        if constexpr (! inOneRegister<L>)
        {
            const auto bits = reinterpret_cast<typename L::Bits> (mask);
            return L (reinterpret_cast<typename L::Vector> ((keepWhereHolds ? bits : ~bits) & reinterpret_cast<typename L::Bits> (x.v)));
        }
        else if constexpr (std::is_same_v<Scalar, double>)
            return L (keepWhereHolds ? _mm_and_pd (sse<L> (mask), x.v) : _mm_andnot_pd (sse<L> (mask), x.v));
        else
            return L (keepWhereHolds ? _mm_and_ps (sse<L> (mask), x.v) : _mm_andnot_ps (sse<L> (mask), x.v));
    }
} // namespace lanesdetail

/** Per lane: x where the mask holds, else 0. */
template <typename Scalar, int count>
KIV_DSP_INLINE Lanes<Scalar, count> keepWhere (typename Lanes<Scalar, count>::Mask mask, Lanes<Scalar, count> x) noexcept
{
    return lanesdetail::masked<true, Scalar, count> (mask, x);
}

/** Per lane: 0 where the mask holds, else x. */
template <typename Scalar, int count>
KIV_DSP_INLINE Lanes<Scalar, count> zeroWhere (typename Lanes<Scalar, count>::Mask mask, Lanes<Scalar, count> x) noexcept
{
    return lanesdetail::masked<false, Scalar, count> (mask, x);
}

/** Per lane: `mask ? whenTrue : whenFalse`, for masks from a comparison. */
template <typename Scalar, int count>
KIV_DSP_INLINE Lanes<Scalar, count> select (typename Lanes<Scalar, count>::Mask mask, Lanes<Scalar, count> whenTrue, Lanes<Scalar, count> whenFalse) noexcept
{
    using L = Lanes<Scalar, count>;
    if constexpr (! lanesdetail::inOneRegister<L>)
        return L (mask ? whenTrue.v : whenFalse.v);
    else if constexpr (std::is_same_v<Scalar, double>)
        return L (_mm_or_pd (_mm_and_pd (lanesdetail::sse<L> (mask), whenTrue.v), _mm_andnot_pd (lanesdetail::sse<L> (mask), whenFalse.v)));
    else
        return L (_mm_or_ps (_mm_and_ps (lanesdetail::sse<L> (mask), whenTrue.v), _mm_andnot_ps (lanesdetail::sse<L> (mask), whenFalse.v)));
}

KIV_DSP_INLINE float select (bool condition, float whenTrue, float whenFalse) noexcept { return condition ? whenTrue : whenFalse; }
KIV_DSP_INLINE double select (bool condition, double whenTrue, double whenFalse) noexcept { return condition ? whenTrue : whenFalse; }

/** Per lane: `a < b ? a : b`, which is b when either is NaN (the SSE minimum). */
template <typename T>
KIV_DSP_INLINE T minimum (T a, T b) noexcept
{
    if constexpr (lanesdetail::inOneRegister<T> && std::is_same_v<ScalarOf<T>, double>)
        return T (_mm_min_pd (a.v, b.v));
    else if constexpr (lanesdetail::inOneRegister<T>)
        return T (_mm_min_ps (a.v, b.v));
    else
        return select (a < b, a, b);
}

/** Per lane: `a > b ? a : b`, which is b when either is NaN (the SSE maximum). */
template <typename T>
KIV_DSP_INLINE T maximum (T a, T b) noexcept
{
    if constexpr (lanesdetail::inOneRegister<T> && std::is_same_v<ScalarOf<T>, double>)
        return T (_mm_max_pd (a.v, b.v));
    else if constexpr (lanesdetail::inOneRegister<T>)
        return T (_mm_max_ps (a.v, b.v));
    else
        return select (a > b, a, b);
}

/** |x| per lane: the sign bit cleared (NaN stays NaN). */
template <typename T>
KIV_DSP_INLINE T absolute (T x) noexcept
{
    if constexpr (lanesdetail::inOneRegister<T> && std::is_same_v<ScalarOf<T>, double>)
        return T (_mm_andnot_pd (_mm_set1_pd (-0.0), x.v));
    else if constexpr (lanesdetail::inOneRegister<T>)
        return T (_mm_andnot_ps (_mm_set1_ps (-0.0f), x.v));
    else
    {
        using ScalarBits = BitsOf<ScalarOf<T>>;
        constexpr auto magnitudeBits = static_cast<ScalarBits> (~(ScalarBits { 1 } << (8 * sizeof (ScalarBits) - 1)));
        return fromBits<T> (toBits (x) & magnitudeBits);
    }
}

/** Per lane: whether x is finite (false for infinities and NaN). */
template <typename T>
KIV_DSP_INLINE MaskOf<T> isFinite (T x) noexcept
{
    return absolute (x) <= T (std::numeric_limits<ScalarOf<T>>::max());
}

/** Per lane: whether a and b are the same bits. Unlike ==, a NaN equals itself and -0
    differs from +0. */
template <typename Scalar, int count>
KIV_DSP_INLINE typename Lanes<Scalar, count>::Mask sameBits (Lanes<Scalar, count> a, Lanes<Scalar, count> b) noexcept
{
    return reinterpret_cast<typename Lanes<Scalar, count>::Mask> (toBits (a) == toBits (b));
}

//==============================================================================
namespace lanesdetail
{
    /** One bit a lane of a comparison's result, only the `count` lanes that count. */
    template <typename Scalar, int count>
    KIV_DSP_INLINE int laneBits (typename Lanes<Scalar, count>::Mask mask) noexcept
    {
        constexpr int used = (1 << count) - 1;
        static_assert (Lanes<Scalar, count>::registerLanes * sizeof (Scalar) == 16, "movemask of one SSE register");
        if constexpr (std::is_same_v<Scalar, double>)
            return _mm_movemask_pd (reinterpret_cast<__m128d> (mask)) & used;
        else
            return _mm_movemask_ps (reinterpret_cast<__m128> (mask)) & used;
    }
} // namespace lanesdetail

/** Whether a comparison held in every lane (only the `count` lanes that count are read). */
template <typename Scalar, int count>
KIV_DSP_INLINE bool allOf (typename Lanes<Scalar, count>::Mask mask) noexcept
{
    return lanesdetail::laneBits<Scalar, count> (mask) == (1 << count) - 1;
}

/** Whether a comparison held in any lane that counts. */
template <typename Scalar, int count>
KIV_DSP_INLINE bool anyOf (typename Lanes<Scalar, count>::Mask mask) noexcept
{
    return lanesdetail::laneBits<Scalar, count> (mask) != 0;
}

/** Lanes 0 and 1 of a, then lanes 0 and 1 of b. */
KIV_DSP_INLINE Float4 joinLowerHalves (Float4 a, Float4 b) noexcept
{
    return Float4 (__builtin_shufflevector (a.v, b.v, 0, 1, 4, 5));
}

/** Lanes 2 and 3 of x, in lanes 0 and 1 (and again in 2 and 3). */
KIV_DSP_INLINE Float4 upperHalf (Float4 x) noexcept
{
    return Float4 (__builtin_shufflevector (x.v, x.v, 2, 3, 2, 3));
}

/** Lanes 0 and 1 of x, twice over. */
KIV_DSP_INLINE Float4 lowerHalfTwice (Float4 x) noexcept
{
    return Float4 (__builtin_shufflevector (x.v, x.v, 0, 1, 0, 1));
}

/** Four lanes, then four more: one eight-lane value (for code built for AVX2). */
KIV_DSP_INLINE Float8 joined (Float4 low, Float4 high) noexcept
{
    return Float8 (__builtin_shufflevector (low.v, high.v, 0, 1, 2, 3, 4, 5, 6, 7));
}

/** Lanes 0 to 3 and lanes 4 to 7 of eight. */
KIV_DSP_INLINE Float4 lowerFour (Float8 x) noexcept
{
    return Float4 (__builtin_shufflevector (x.v, x.v, 0, 1, 2, 3));
}

KIV_DSP_INLINE Float4 upperFour (Float8 x) noexcept
{
    return Float4 (__builtin_shufflevector (x.v, x.v, 4, 5, 6, 7));
}

/** Each double rounded to float (the IEEE conversion, to nearest). */
KIV_DSP_INLINE Float2 toFloats (Double2 x) noexcept
{
    return Float2 (reinterpret_cast<Float2::Vector> (_mm_cvtpd_ps (reinterpret_cast<__m128d> (x.v))));
}

/** Each double rounded to float, lane by lane into two floats. */
KIV_DSP_INLINE void toFloats (Double2 x, float& first, float& second) noexcept
{
    const __m128 rounded = _mm_cvtpd_ps (x.v);
    first = _mm_cvtss_f32 (rounded);
    second = _mm_cvtss_f32 (_mm_shuffle_ps (rounded, rounded, 1));
}

/** Each float widened to double (exact). */
KIV_DSP_INLINE Double2 toDoubles (Float2 x) noexcept
{
    return Double2 (reinterpret_cast<Double2::Vector> (_mm_cvtps_pd (reinterpret_cast<__m128> (x.v))));
}

//==============================================================================
/** Two 32-bit integers side by side, in the low half of an SSE register: the whole parts of a
    Double2, as delay positions and table indices need them. */
struct Int2
{
    __m128i v;

    KIV_DSP_INLINE std::int32_t first() const noexcept { return _mm_cvtsi128_si32 (v); }
    KIV_DSP_INLINE std::int32_t second() const noexcept { return _mm_cvtsi128_si32 (_mm_shuffle_epi32 (v, _MM_SHUFFLE (1, 1, 1, 1))); }

    friend KIV_DSP_INLINE Int2 operator+ (Int2 a, Int2 b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
    friend KIV_DSP_INLINE Int2 operator- (Int2 a, Int2 b) noexcept { return { _mm_sub_epi32 (a.v, b.v) }; }
};

/** Each double truncated toward zero to a 32-bit integer: for magnitudes below 2^31. */
KIV_DSP_INLINE Int2 truncatedToInts (Double2 x) noexcept
{
    return { _mm_cvttpd_epi32 (reinterpret_cast<__m128d> (x.v)) };
}

/** Each integer as a double (exact). */
KIV_DSP_INLINE Double2 toDoubles (Int2 x) noexcept
{
    return Double2 (reinterpret_cast<Double2::Vector> (_mm_cvtepi32_pd (x.v)));
}

/** A Double2 comparison's result as two integers: -1 where it holds, 0 elsewhere. */
KIV_DSP_INLINE Int2 asInts (Double2::Mask mask) noexcept
{
    return { _mm_shuffle_epi32 (reinterpret_cast<__m128i> (mask), _MM_SHUFFLE (2, 0, 2, 0)) };
}

/** Each double truncated toward zero to a whole number, as a double: for magnitudes below
    2^31 (the conversion goes through 32-bit integers). */
KIV_DSP_INLINE Double2 truncatedToWhole (Double2 x) noexcept
{
    return toDoubles (truncatedToInts (x));
}

} // namespace kivsuite::dsp
