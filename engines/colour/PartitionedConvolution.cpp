// The cabinet's convolution: a direct head and a uniformly partitioned FFT tail.
//
// The transforms come from FFTW (Debian's libfftw3-dev, single precision, linked statically).
// It was chosen over the other packaged FFTs for its speed at the short lengths used here (64
// and 128 points, where its SIMD codelets are several times faster than plain C transforms) and
// because it is well kept and builds for every target we ship. Its plans are made with
// FFTW_ESTIMATE, which chooses from operation counts rather than timings, so the same machine
// always computes the same bits.
#include "PartitionedConvolution.h"

#include "CabinetConvolution.h"

#include "../dsp/Lanes.h"
#include "../dsp/WideLanes.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <type_traits>

namespace kivsuite
{

namespace
{
    // Blocks of 32 frames for responses up to this length, of 64 beyond: a longer block halves
    // the partitions to multiply but doubles the direct head.
    constexpr std::size_t shortBlockLimit = 1024;
    constexpr std::size_t shortBlock = 32;
    constexpr std::size_t longBlock = 64;
    constexpr std::size_t longestTransform = 2 * longBlock;

    // Partition spectra at the largest count either block length needs: (2048 - 32) / 32 = 63
    // partitions of 64 bins, or 31 of 128.
    constexpr std::size_t spectrumCapacity = std::max (((PartitionedConvolution::maximumLength - shortBlock + shortBlock - 1) / shortBlock) * 2 * shortBlock,
                                                       ((PartitionedConvolution::maximumLength - longBlock + longBlock - 1) / longBlock) * 2 * longBlock);

    // FFTW's planner keeps global state: plans are made and destroyed one at a time, whichever
    // instance (and thread) asks.
    std::mutex& plannerLock()
    {
        static std::mutex lock;
        return lock;
    }

    fftwf_complex* complexView (float* interleaved) noexcept { return reinterpret_cast<fftwf_complex*> (interleaved); }

    // Complex values between FFTW's interleaved form and split real and imaginary parts, four
    // at a time (every count here is a multiple of four).
    void deinterleave (const float* complex, std::size_t count, float* re, float* im) noexcept
    {
        for (std::size_t b = 0; b < count; b += 4)
        {
            const auto first = dsp::Float4::load (complex + 2 * b).v;
            const auto second = dsp::Float4::load (complex + 2 * b + 4).v;
            dsp::Float4 (__builtin_shufflevector (first, second, 0, 2, 4, 6)).store (re + b);
            dsp::Float4 (__builtin_shufflevector (first, second, 1, 3, 5, 7)).store (im + b);
        }
    }

    void interleave (const float* re, const float* im, std::size_t count, float* complex) noexcept
    {
        for (std::size_t b = 0; b < count; b += 4)
        {
            const auto real = dsp::Float4::load (re + b).v;
            const auto imaginary = dsp::Float4::load (im + b).v;
            dsp::Float4 (__builtin_shufflevector (real, imaginary, 0, 4, 1, 5)).store (complex + 2 * b);
            dsp::Float4 (__builtin_shufflevector (real, imaginary, 2, 6, 3, 7)).store (complex + 2 * b + 4);
        }
    }

    // The direct head in front of the transforms sums its even and its odd taps separately, each
    // in increasing order, and adds the two at the end. Two neighbouring frames of the history,
    // [L R] of frame j + 1 and [L R] of frame j, are four consecutive doubles, so one AVX2
    // register takes a pair of taps for both channels; the SSE form splits the same lanes over
    // two registers. Same operations per lane, same bits. `pairTaps` holds per pair
    // [h(j + 1) h(j + 1) h(j) h(j)].
    template <std::size_t taps>
    KIV_DSP_INLINE dsp::Double2 sumHeadNarrow (const double* newest, const double* pairTaps) noexcept
    {
        dsp::Double2 odd, even;
#pragma GCC unroll 32
        for (std::size_t p = 0; p < taps / 2; ++p)
        {
            const double* frames = newest - 2 * (2 * p + 1);
            odd += dsp::Double2::load (frames) * dsp::Double2::load (pairTaps + 4 * p);
            even += dsp::Double2::load (frames + 2) * dsp::Double2::load (pairTaps + 4 * p + 2);
        }
        return even + odd;
    }

    // Partition k (0 = the taps right after the head) meets the block k steps older than the
    // newest, whose spectra lie `points` floats apart; per bin the partitions are summed in
    // increasing k. Two vectors of bins per step.
    template <typename Lanes>
    KIV_DSP_INLINE void accumulateLanes (const float* newestRe, const float* newestIm, const float* responseRe, const float* responseIm, float* sumRe, float* sumIm, std::size_t points, std::size_t partitions) noexcept
    {
        constexpr std::size_t width = Lanes::lanes;
        for (std::size_t b = 0; b < points; b += 2 * width)
        {
            Lanes accRe0 {}, accIm0 {}, accRe1 {}, accIm1 {};
            const float* xRe = newestRe + b;
            const float* xIm = newestIm + b;
            const float* hRe = responseRe + b;
            const float* hIm = responseIm + b;
            for (std::size_t k = 0; k < partitions; ++k, xRe += points, xIm += points, hRe += points, hIm += points)
            {
                const auto xr0 = Lanes::load (xRe), xi0 = Lanes::load (xIm);
                const auto hr0 = Lanes::load (hRe), hi0 = Lanes::load (hIm);
                const auto xr1 = Lanes::load (xRe + width), xi1 = Lanes::load (xIm + width);
                const auto hr1 = Lanes::load (hRe + width), hi1 = Lanes::load (hIm + width);
                accRe0 += xr0 * hr0 - xi0 * hi0;
                accIm0 += xr0 * hi0 + xi0 * hr0;
                accRe1 += xr1 * hr1 - xi1 * hi1;
                accIm1 += xr1 * hi1 + xi1 * hr1;
            }
            accRe0.store (sumRe + b);
            accIm0.store (sumIm + b);
            accRe1.store (sumRe + b + width);
            accIm1.store (sumIm + b + width);
        }
    }

#if KIV_WIDE_LANES
    // Only ever inlined into code built for AVX2.
    template <std::size_t taps>
    KIV_DSP_INLINE dsp::Double2 sumHeadWide (const double* newest, const double* pairTaps) noexcept
    {
        dsp::Double4 sum; // odd L, odd R, even L, even R
#pragma GCC unroll 32
        for (std::size_t p = 0; p < taps / 2; ++p)
            sum += dsp::Double4::load (newest - 2 * (2 * p + 1)) * dsp::Double4::load (pairTaps + 4 * p);
        const dsp::Double2 odd (__builtin_shufflevector (sum.v, sum.v, 0, 1));
        const dsp::Double2 even (__builtin_shufflevector (sum.v, sum.v, 2, 3));
        return even + odd;
    }

    // The heads of `frames` consecutive frames at once (2 or 4), `first` the earliest one's
    // newest history: each frame's sum runs through the pairs in the same order as
    // sumHeadWide's, so each gives sumHeadWide's bits. The pair of frames that one frame's
    // taps p meet are the ones that the frame two later meets with taps p + 1, so each such
    // load serves both. The heads come out as [L R] per frame, consecutive.
    template <std::size_t taps, int frames>
    KIV_DSP_INLINE void sumHeadsWide (const double* first, const double* pairTaps, double* heads) noexcept
    {
        dsp::Double4 sums[frames];
#pragma GCC unroll 32
        for (std::size_t p = 0; p < taps / 2; ++p)
        {
            const auto pair = dsp::Double4::load (pairTaps + 4 * p);
            for (int f = 0; f < frames; ++f)
                sums[f] += dsp::Double4::load (first + 2 * f - 2 * (2 * p + 1)) * pair;
        }
        for (int f = 0; f < frames; ++f)
        {
            const dsp::Double2 odd (__builtin_shufflevector (sums[f].v, sums[f].v, 0, 1));
            const dsp::Double2 even (__builtin_shufflevector (sums[f].v, sums[f].v, 2, 3));
            (even + odd).store (heads + 2 * f);
        }
    }

    __attribute__ ((target ("avx2"))) void accumulateWide (const float* newestRe, const float* newestIm, const float* responseRe, const float* responseIm, float* sumRe, float* sumIm, std::size_t points, std::size_t partitions) noexcept
    {
        accumulateLanes<dsp::Float8> (newestRe, newestIm, responseRe, responseIm, sumRe, sumIm, points, partitions);
    }

    bool processorHasAvx2() noexcept
    {
        return dsp::wideLanesAvailable();
    }
#endif
} // namespace

PartitionedConvolution::PartitionedConvolution()
    : irTaps (2 * maximumLength, 0.0),
      headTaps (2 * longBlock, 0.0),
      irHistory (2 * 2 * maximumLength, 0.0),
      currentBlock (2 * longBlock, 0.0f),
      previousBlock (2 * longBlock, 0.0f),
      inputRe (2 * spectrumCapacity, 0.0f),
      inputIm (2 * spectrumCapacity, 0.0f),
      responseRe (spectrumCapacity, 0.0f),
      responseIm (spectrumCapacity, 0.0f),
      sumRe (longestTransform, 0.0f),
      sumIm (longestTransform, 0.0f)
{
#if KIV_WIDE_LANES
    wide = processorHasAvx2();
#endif

    const std::lock_guard<std::mutex> guard (plannerLock());
    transformIn = static_cast<float*> (fftwf_malloc (2 * longestTransform * sizeof (float)));
    transformOut = static_cast<float*> (fftwf_malloc (2 * longestTransform * sizeof (float)));
    std::fill (transformIn, transformIn + 2 * longestTransform, 0.0f);
    std::fill (transformOut, transformOut + 2 * longestTransform, 0.0f);

    const auto plan = [this] (std::size_t points, int direction) { return fftwf_plan_dft_1d (static_cast<int> (points), complexView (transformIn), complexView (transformOut), direction, FFTW_ESTIMATE); };
    forward64 = plan (2 * shortBlock, FFTW_FORWARD);
    inverse64 = plan (2 * shortBlock, FFTW_BACKWARD);
    forward128 = plan (2 * longBlock, FFTW_FORWARD);
    inverse128 = plan (2 * longBlock, FFTW_BACKWARD);
}

PartitionedConvolution::~PartitionedConvolution()
{
    const std::lock_guard<std::mutex> guard (plannerLock());
    for (auto* plan : { forward64, inverse64, forward128, inverse128 })
        if (plan != nullptr)
            fftwf_destroy_plan (plan);
    fftwf_free (transformIn);
    fftwf_free (transformOut);
}

//==============================================================================
void PartitionedConvolution::setResponse (const float* taps, std::size_t count) noexcept
{
    length = taps == nullptr ? 0 : std::min (count, maximumLength);
    for (std::size_t j = 0; j < length; ++j)
        irTaps[2 * j] = irTaps[2 * j + 1] = taps[j];
    for (std::size_t p = 0; 2 * p + 1 < std::min (length, longBlock); ++p)
    {
        headTaps[4 * p] = headTaps[4 * p + 1] = taps[2 * p + 1];
        headTaps[4 * p + 2] = headTaps[4 * p + 3] = taps[2 * p];
    }

    const bool plansReady = forward64 != nullptr && inverse64 != nullptr && forward128 != nullptr && inverse128 != nullptr;
    block = length > directLength && plansReady ? (length <= shortBlockLimit ? shortBlock : longBlock) : 0;
    headLength = block > 0 ? block : length;
    partitions = block > 0 ? (length - block + block - 1) / block : 0;
    forwardPlan = block == shortBlock ? forward64 : forward128;
    inversePlan = block == shortBlock ? inverse64 : inverse128;

    // Each partition's spectrum, of its taps followed by as many zeros. The inverse transform's
    // 1 / points is folded into the taps, which a power of two scales exactly; it also keeps
    // every spectrum finite, as no bin can exceed half the largest tap.
    const std::size_t points = 2 * block;
    const float scale = block > 0 ? 1.0f / static_cast<float> (points) : 0.0f;
    for (std::size_t k = 0; k < partitions; ++k)
    {
        std::fill (transformIn, transformIn + 2 * points, 0.0f);
        for (std::size_t i = 0; i < block; ++i)
        {
            const std::size_t j = (k + 1) * block + i;
            if (j < length)
                transformIn[2 * i] = taps[j] * scale;
        }
        fftwf_execute (forwardPlan);
        for (std::size_t b = 0; b < points; ++b)
        {
            responseRe[k * points + b] = transformOut[2 * b];
            responseIm[k * points + b] = transformOut[2 * b + 1];
        }
    }

    clear();
}

void PartitionedConvolution::clear() noexcept
{
    std::fill (irHistory.begin(), irHistory.end(), 0.0);
    irIndex = 0;
    for (auto* buffer : { &currentBlock, &previousBlock, &inputRe, &inputIm })
        std::fill (buffer->begin(), buffer->end(), 0.0f);
    std::fill (transformOut, transformOut + 2 * longestTransform, 0.0f); // the tail of the first block
    position = 0;
    newestSlot = 0;
}

//==============================================================================
dsp::Float4 PartitionedConvolution::process (dsp::Float4 frame) noexcept
{
    if (block == 0)
        return dsp::Float4 (directFrame (frame).v);
#if KIV_WIDE_LANES
    if (wide)
        return frameWide (frame);
#endif
    return processWithTail<false> (frame);
}

KIV_DSP_INLINE dsp::Float2 PartitionedConvolution::directFrame (dsp::Float4 frame) noexcept
{
    const double* newest = writeHistory (frame);
    double sumL = 0.0, sumR = 0.0;
    convolveStereo (newest, irTaps.data(), headLength, sumL, sumR);
    return dsp::toFloats (dsp::Double2 (sumL, sumR));
}

void PartitionedConvolution::processSpan (const float* in, float* out, int count) noexcept
{
    if (block == 0)
    {
        for (int i = 0; i < count; ++i)
            directFrame (dsp::Float4 (dsp::Float2::load (in + 2 * i).v)).store (out + 2 * i);
        return;
    }
#if KIV_WIDE_LANES
    if (wide)
    {
        spanWide (in, out, count);
        return;
    }
#endif
    spanWithTail (in, out, count);
}

KIV_DSP_INLINE const double* PartitionedConvolution::writeHistory (dsp::Float4 frame) noexcept
{
    // Each frame goes into the ring twice, 2048 frames apart, so the newest 2048 frames always
    // lie contiguously behind the second copy.
    const auto widened = dsp::toDoubles (dsp::Float2 (frame.v));
    double* newest = irHistory.data() + 2 * (irIndex + maximumLength);
    widened.store (irHistory.data() + 2 * irIndex);
    widened.store (newest);
    irIndex = irIndex + 1 < maximumLength ? irIndex + 1 : 0;
    return newest;
}

template <bool wideSums>
KIV_DSP_INLINE dsp::Float4 PartitionedConvolution::processWithTail (dsp::Float4 frame) noexcept
{
    const double* newest = writeHistory (frame);
    dsp::Double2 head;
#if KIV_WIDE_LANES
    if constexpr (wideSums)
        head = block == shortBlock ? sumHeadWide<shortBlock> (newest, headTaps.data()) : sumHeadWide<longBlock> (newest, headTaps.data());
    else
#endif
        head = block == shortBlock ? sumHeadNarrow<shortBlock> (newest, headTaps.data()) : sumHeadNarrow<longBlock> (newest, headTaps.data());

    // The last inverse transform's second half, left and right interleaved, is this block's tail.
    const auto tail = dsp::Float2::load (transformOut + 2 * (block + position));
    const auto out = dsp::toFloats (head + dsp::toDoubles (tail));

    dsp::Float2 (frame.v).store (currentBlock.data() + 2 * position);
    if (++position == block)
    {
        position = 0;
        runBlock();
    }
    return dsp::Float4 (out.v);
}

template <bool wideSums, std::size_t taps>
KIV_DSP_INLINE void PartitionedConvolution::spanLoop (const float* in, float* out, int count) noexcept
{
    // processWithTail frame by frame, with the block length known and the ring positions and
    // buffers held in locals (written back before each block's transforms, which read them).
    double* history = irHistory.data();
    const double* pairTaps = headTaps.data();
    const float* tails = transformOut + 2 * taps;
    float* current = currentBlock.data();
    std::size_t index = irIndex, at = position;
    for (int i = 0; i < count; ++i)
    {
#if KIV_WIDE_LANES
        if constexpr (wideSums)
        {
            // Four or two frames together where neither the history nor the block wraps
            // between them.
            const auto group = [&](auto framesConstant) __attribute__ ((always_inline))
            {
                constexpr int frames = decltype (framesConstant)::value;
                double* first = history + 2 * (index + maximumLength);
                for (int f = 0; f < frames; f += 2)
                {
                    const auto pair = dsp::Float4::load (in + 2 * (i + f));
                    const dsp::Double4 widened (__builtin_convertvector(pair.v, dsp::Double4::Vector));
                    widened.store (history + 2 * (index + static_cast<std::size_t> (f)));
                    widened.store (first + 2 * f);
                    pair.store (current + 2 * (at + static_cast<std::size_t> (f)));
                }
                index = index + frames < maximumLength ? index + frames : 0;

                alignas (32) double heads[2 * frames];
                sumHeadsWide<taps, frames> (first, pairTaps, heads);
                for (int f = 0; f < frames; f += 2)
                {
                    const auto tailPair = dsp::Float4::load (tails + 2 * (at + static_cast<std::size_t> (f)));
                    const dsp::Double4 sums = dsp::Double4::load (heads + 2 * f) + dsp::Double4 (__builtin_convertvector(tailPair.v, dsp::Double4::Vector));
                    dsp::Float4 (__builtin_convertvector(sums.v, dsp::Float4::Vector)).store (out + 2 * (i + f));
                }
                at += frames;
                i += frames - 1;
                if (at == taps)
                {
                    at = 0;
                    irIndex = index;
                    position = 0;
                    runBlock();
                    current = currentBlock.data(); // the blocks trade places
                }
            };
            if (i + 3 < count && at + 3 < taps && index + 3 < maximumLength)
            {
                group (std::integral_constant<int, 4> {});
                continue;
            }
            if (i + 1 < count && at + 1 < taps && index + 1 < maximumLength)
            {
                group (std::integral_constant<int, 2> {});
                continue;
            }
        }
#endif
        const auto frame = dsp::Float2::load (in + 2 * i);
        const auto widened = dsp::toDoubles (frame);
        double* newest = history + 2 * (index + maximumLength);
        widened.store (history + 2 * index);
        widened.store (newest);
        index = index + 1 < maximumLength ? index + 1 : 0;

        dsp::Double2 head;
#if KIV_WIDE_LANES
        if constexpr (wideSums)
            head = sumHeadWide<taps> (newest, pairTaps);
        else
#endif
            head = sumHeadNarrow<taps> (newest, pairTaps);
        dsp::toFloats (head + dsp::toDoubles (dsp::Float2::load (tails + 2 * at))).store (out + 2 * i);

        frame.store (current + 2 * at);
        if (++at == taps)
        {
            at = 0;
            irIndex = index;
            position = 0;
            runBlock();
            current = currentBlock.data(); // the blocks trade places
        }
    }
    irIndex = index;
    position = at;
}

void PartitionedConvolution::spanWithTail (const float* in, float* out, int count) noexcept
{
    if (block == shortBlock)
        spanLoop<false, shortBlock> (in, out, count);
    else
        spanLoop<false, longBlock> (in, out, count);
}

#if KIV_WIDE_LANES
__attribute__ ((target ("avx2"))) void PartitionedConvolution::spanWide (const float* in, float* out, int count) noexcept
{
    if (block == shortBlock)
        spanLoop<true, shortBlock> (in, out, count);
    else
        spanLoop<true, longBlock> (in, out, count);
}

__attribute__ ((target ("avx2"))) dsp::Float4 PartitionedConvolution::frameWide (dsp::Float4 frame) noexcept
{
    return processWithTail<true> (frame);
}
#else
void PartitionedConvolution::spanWide (const float* in, float* out, int count) noexcept
{
    spanWithTail (in, out, count);
}

dsp::Float4 PartitionedConvolution::frameWide (dsp::Float4 frame) noexcept
{
    return processWithTail<false> (frame);
}
#endif

void PartitionedConvolution::runBlock() noexcept
{
    // The spectrum of the previous and the just completed block, as the newest slot.
    const std::size_t points = 2 * block;
    std::copy (previousBlock.begin(), previousBlock.begin() + static_cast<std::ptrdiff_t> (2 * block), transformIn);
    std::copy (currentBlock.begin(), currentBlock.begin() + static_cast<std::ptrdiff_t> (2 * block), transformIn + 2 * block);
    fftwf_execute (forwardPlan);

    // Each spectrum goes in twice, `partitions` slots apart, and each new one a slot below the
    // last: the newest block and the ones before it then lie in consecutive slots.
    newestSlot = newestSlot > 0 ? newestSlot - 1 : partitions - 1;
    float* re = inputRe.data() + newestSlot * points;
    float* im = inputIm.data() + newestSlot * points;
    deinterleave (transformOut, points, re, im);
    std::copy (re, re + points, re + partitions * points);
    std::copy (im, im + points, im + partitions * points);
    previousBlock.swap (currentBlock);

    accumulateSpectra();

    // Back to time; the second half of the result is the tail of the next block's frames.
    interleave (sumRe.data(), sumIm.data(), points, transformIn);
    fftwf_execute (inversePlan);
}

void PartitionedConvolution::accumulateSpectra() noexcept
{
    const std::size_t points = 2 * block;
    const float* newestRe = inputRe.data() + newestSlot * points;
    const float* newestIm = inputIm.data() + newestSlot * points;
#if KIV_WIDE_LANES
    if (wide)
    {
        accumulateWide (newestRe, newestIm, responseRe.data(), responseIm.data(), sumRe.data(), sumIm.data(), points, partitions);
        return;
    }
#endif
    accumulateLanes<dsp::Float4> (newestRe, newestIm, responseRe.data(), responseIm.data(), sumRe.data(), sumIm.data(), points, partitions);
}

bool PartitionedConvolution::setWide (bool enable) noexcept
{
#if KIV_WIDE_LANES
    wide = enable && processorHasAvx2();
#else
    static_cast<void> (enable);
    wide = false;
#endif
    return wide;
}

} // namespace kivsuite
