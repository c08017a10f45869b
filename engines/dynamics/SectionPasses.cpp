#include "SectionPasses.h"

#include "FlushByBits.h"

#include <immintrin.h>

namespace kivsuite
{
namespace
{
    using dsp::Double2;
    using dsp::Double4;
    using dsp::Float2;
    using dsp::Float4;

    constexpr auto flushLevel = static_cast<double> (dynamicsFlushLevel);

    /** One frame through a section pair: processBiquadPair with the coefficients given. */
    KIV_DSP_INLINE Double2 sectionStep (Double2 x, Double2 b0, Double2 b1, Double2 b2, Double2 a1, Double2 a2, Double2& z1, Double2& z2) noexcept
    {
        const Double2 y = b0 * x + z1;
        z1 = dsp::flushed (b1 * x - a1 * y + z2, flushLevel);
        z2 = dsp::flushed (b2 * x - a2 * y, flushLevel);
        return y;
    }

    /** One section pair over the span: processBiquadPair on each frame, in frame order. */
    KIV_DSP_INLINE void runSection (CachedBiquad& first, CachedBiquad& second, float* samples, int frames) noexcept
    {
        const Double2 b0 (first.b0, second.b0), b1 (first.b1, second.b1), b2 (first.b2, second.b2);
        const Double2 a1 (first.a1, second.a1), a2 (first.a2, second.a2);
        Double2 z1 (first.z1, second.z1), z2 (first.z2, second.z2);

        for (int t = 0; t < frames; ++t)
        {
            const Double2 x = dsp::toDoubles (Float2::load (samples + 2 * t));
            dsp::toFloats (sectionStep (x, b0, b1, b2, a1, a2, z1, z2)).store (samples + 2 * t);
        }

        keepMemories (first, second, z1, z2);
    }

#if KIV_WIDE_LANES
    /** One frame through a section pair, from and to registers. */
    KIV_DSP_INLINE Float2 runSectionOnce (CachedBiquad& first, CachedBiquad& second, Float2 in) noexcept
    {
        Double2 z1 (first.z1, second.z1), z2 (first.z2, second.z2);
        const Double2 y = sectionStep (dsp::toDoubles (in), Double2 (first.b0, second.b0), Double2 (first.b1, second.b1),
                                       Double2 (first.b2, second.b2), Double2 (first.a1, second.a1), Double2 (first.a2, second.a2), z1, z2);
        keepMemories (first, second, z1, z2);
        return dsp::toFloats (y);
    }

// Inlined only into code built for AVX2, as the intrinsics in it need.
#define KIV_WIDE_INLINE inline __attribute__ ((always_inline, target ("avx2")))

    KIV_DSP_INLINE Double4 joined (Double2 low, Double2 high) noexcept
    {
        return Double4 (__builtin_shufflevector (low.v, high.v, 0, 1, 2, 3));
    }

    KIV_DSP_INLINE Double4 joinedPairs (double CachedBiquad::*member, const CachedBiquad* a, const CachedBiquad* b) noexcept
    {
        return joined (Double2 (a[0].*member, a[1].*member), Double2 (b[0].*member, b[1].*member));
    }

    KIV_DSP_INLINE void storePairs (Double4 x, double CachedBiquad::*member, CachedBiquad* a, CachedBiquad* b) noexcept
    {
        a[0].*member = x[0];
        a[1].*member = x[1];
        b[0].*member = x[2];
        b[1].*member = x[3];
    }

    /** Two section pairs in series over the span in one register: lanes 0 and 1 run pair `a` on
        frame t while lanes 2 and 3 run pair `b` on frame t - 1, which `a` finished one step
        before. The first frame through `a` and the last through `b` run alone. */
    KIV_WIDE_INLINE void runSectionPairs (CachedBiquad* a, CachedBiquad* b, float* samples, int frames) noexcept
    {
        // a's output of the frame b takes next, kept in a register (valgrind, which counts our
        // instructions, decodes no VEX register-to-register movq that a reload would become).
        Float2 ahead = runSectionOnce (a[0], a[1], Float2::load (samples));

        const Double4 b0 = joinedPairs (&CachedBiquad::b0, a, b), b1 = joinedPairs (&CachedBiquad::b1, a, b);
        const Double4 b2 = joinedPairs (&CachedBiquad::b2, a, b), a1 = joinedPairs (&CachedBiquad::a1, a, b);
        const Double4 a2 = joinedPairs (&CachedBiquad::a2, a, b);
        Double4 z1 = joinedPairs (&CachedBiquad::z1, a, b), z2 = joinedPairs (&CachedBiquad::z2, a, b);

        for (int t = 1; t < frames; ++t)
        {
            const Float2 next = Float2::load (samples + 2 * t);
            const Double4 x = Double4 (reinterpret_cast<Double4::Vector> (_mm256_cvtps_pd (_mm_movelh_ps (next.v, ahead.v))));
            const Double4 y = b0 * x + z1;
            z1 = flushedByBits (b1 * x - a1 * y + z2);
            z2 = flushedByBits (b2 * x - a2 * y);
            const auto rounded = __builtin_convertvector(y.v, Float4::Vector);
            _mm_storeh_pi (reinterpret_cast<__m64*> (samples + 2 * (t - 1)), rounded);
            ahead = Float2 (rounded);
        }

        storePairs (z1, &CachedBiquad::z1, a, b);
        storePairs (z2, &CachedBiquad::z2, a, b);
        runSectionOnce (b[0], b[1], ahead).store (samples + 2 * (frames - 1));
    }
#endif

    void runChainPlain (CachedBiquad* sections, int count, float* samples, int frames) noexcept
    {
        for (int k = 0; k < count; ++k)
            runSection (sections[2 * k], sections[2 * k + 1], samples, frames);
    }

#if KIV_WIDE_LANES
    __attribute__ ((target ("avx2"))) void runChainWide (CachedBiquad* sections, int count, float* samples, int frames) noexcept
    {
        int k = 0;
        for (; k + 1 < count; k += 2)
            runSectionPairs (sections + 2 * k, sections + 2 * k + 2, samples, frames);
        if (k < count)
            runSection (sections[2 * k], sections[2 * k + 1], samples, frames);
    }
#endif
} // namespace

void runSectionChain (CachedBiquad* sections, int count, float* samples, int frames, bool wide) noexcept
{
    if (frames <= 0 || count <= 0)
        return;
#if KIV_WIDE_LANES
    if (wide)
    {
        runChainWide (sections, count, samples, frames);
        return;
    }
#else
    (void)wide;
#endif
    runChainPlain (sections, count, samples, frames);
}

} // namespace kivsuite
