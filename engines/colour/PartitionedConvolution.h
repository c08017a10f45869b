#pragma once

#include "../dsp/Lanes.h"

#include <cstddef>
#include <vector>

struct fftwf_plan_s;

namespace kivsuite
{

/** The cabinet's stereo convolution with one response of up to 2048 taps, without latency.

    Responses of up to 64 taps are convolved directly. Longer ones run a short direct head (the
    first `blockLength()` taps, summed in double, the even and the odd taps apart) and convolve the rest
    with a uniformly partitioned FFT: the input is cut into blocks of that length, each block
    (with the one before it) is transformed once, and the spectra of the newest blocks are
    multiplied by the spectra of the response's partitions and summed, so that one inverse
    transform per block gives the tail of the next block's output. Both channels share every
    transform as the real and imaginary parts of one complex signal, which the real response
    keeps apart.

    The blocks are counted from the last clear, never from the caller's grouping of frames, so
    the output depends only on the input: frame by frame or in any spans, the same bits. The
    work of a block runs inside the frame that completes it.

    The transforms are FFTW's, in single precision. FFTW's planner is not thread-safe, so
    construction and destruction plan under one lock; everything else is lock-free and never
    allocates. */
class PartitionedConvolution
{
public:
    static constexpr std::size_t maximumLength = 2048;

    /** Responses of up to this many taps are convolved directly. */
    static constexpr std::size_t directLength = 64;

    /** Allocates every buffer and plans the transforms. Starts with an empty response (silence). */
    PartitionedConvolution();
    ~PartitionedConvolution();

    PartitionedConvolution (const PartitionedConvolution&) = delete;
    PartitionedConvolution& operator= (const PartitionedConvolution&) = delete;

    /** Takes at most the first 2048 of `count` taps (finite ones) and clears the history. Does
        not allocate. */
    void setResponse (const float* taps, std::size_t count) noexcept;

    /** Forgets all input. */
    void clear() noexcept;

    /** One stereo frame: the newest input sample of each channel in lanes 0 (left) and 1
        (right), the convolution out in the same lanes, the others 0. */
    dsp::Float4 process (dsp::Float4 frame) noexcept;

    /** `count` stereo frames, left and right interleaved, in and out: the same bits as process
        on each frame in turn. `in` and `out` do not overlap. */
    void processSpan (const float* in, float* out, int count) noexcept;

    std::size_t responseLength() const noexcept { return length; }
    bool usesTransforms() const noexcept { return partitions > 0; }

    /** Taps of the direct head, which is also the block length of the transforms. */
    std::size_t blockLength() const noexcept { return headLength; }

    /** Chooses between the head and spectrum sums built for AVX2 (the default where the
        processor has it) and the SSE ones; both give the same bits. Returns whether the wide
        ones are now used. */
    bool setWide (bool enable) noexcept;

private:
    const double* writeHistory (dsp::Float4 frame) noexcept;
    template <bool wideSums>
    dsp::Float4 processWithTail (dsp::Float4 frame) noexcept;
    dsp::Float2 directFrame (dsp::Float4 frame) noexcept;
    dsp::Float4 frameWide (dsp::Float4 frame) noexcept;
    template <bool wideSums, std::size_t taps>
    void spanLoop (const float* in, float* out, int count) noexcept;
    void spanWithTail (const float* in, float* out, int count) noexcept;
    void spanWide (const float* in, float* out, int count) noexcept;
    void runBlock() noexcept;
    void accumulateSpectra() noexcept;

    std::size_t length = 0;
    std::size_t headLength = 0; // taps summed directly
    std::size_t block = 0;      // block length of the transforms (0: direct only)
    std::size_t partitions = 0; // partitions of the tail

    // Direct head: each tap twice (one per channel) in double, and a doubled ring of
    // interleaved left/right input frames in double so that the newest 2048 frames are always
    // contiguous behind `irIndex` + 2048.
    std::vector<double> irTaps;
    std::vector<double> headTaps; // the head's taps in pairs, [h1 h1 h0 h0 h3 h3 h2 h2 ...]
    std::vector<double> irHistory;
    std::size_t irIndex = 0;

    // Transforms: the current and the previous block of input (left + i right), the input
    // spectra of the newest blocks and the response's partition spectra, split into real and
    // imaginary parts, one transform length apart.
    std::vector<float> currentBlock, previousBlock; // interleaved complex, `block` each
    std::vector<float> inputRe, inputIm;            // 2 x `partitions` slots of one transform each
    std::vector<float> responseRe, responseIm;
    std::vector<float> sumRe, sumIm;
    std::size_t position = 0;   // frames of the current block so far
    std::size_t newestSlot = 0; // slot of the newest block's spectrum

    bool wide = false;

    // Aligned, FFTW's own allocation. The second half of the last inverse transform stays in
    // transformOut as the tail of the current block's output.
    float* transformIn = nullptr;
    float* transformOut = nullptr;
    fftwf_plan_s* forward64 = nullptr;
    fftwf_plan_s* inverse64 = nullptr;
    fftwf_plan_s* forward128 = nullptr;
    fftwf_plan_s* inverse128 = nullptr;
    fftwf_plan_s* forwardPlan = nullptr; // those of the current block length
    fftwf_plan_s* inversePlan = nullptr;
};

} // namespace kivsuite
