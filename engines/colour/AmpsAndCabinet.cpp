// The cabinet: its procedural response, the convolution, the low and high cut and the early
// reflections. (The guitar and bass preamps run in the shared saturation branch.)
#include "ColourEngine.h"

#include "ColourSpan.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kivsuite
{
using namespace colourblocks;

namespace
{
    // The procedural cabinet: a resonance at 2400 Hz and a weaker one at 420 Hz, decaying with a
    // time constant of 1 / 1800 s.
    constexpr double cabinetPeakHz = 2400.0;
    constexpr double cabinetBodyHz = 420.0;
    constexpr double cabinetBodyLevel = 0.35;
    constexpr float cabinetDecayPerSecond = 1800.0f;
    constexpr double cabinetNormalisation = 0.45; // sum of magnitudes after normalising: 1 / 0.45

    constexpr float earlyReflectionLevel = 0.4f;
    constexpr float lateReflectionLevel = 0.2f;
} // namespace

//==============================================================================
void ColourEngine::buildProceduralCabinet()
{
    irSamples.assign (proceduralImpulseLength, 0.0f);

    const auto rate = static_cast<float> (sampleRate);
    double magnitudeSum = 0.0;
    for (std::size_t i = 0; i < proceduralImpulseLength; ++i)
    {
        const float t = static_cast<float> (i) / rate;
        const double tone = std::sin (twoPi * cabinetPeakHz * t) + cabinetBodyLevel * std::sin (twoPi * cabinetBodyHz * t);
        const float decay = std::exp (-cabinetDecayPerSecond * t);
        irSamples[i] = static_cast<float> (tone * decay);
        magnitudeSum += std::fabs (irSamples[i]);
    }

    if (magnitudeSum > 0.0)
        for (auto& sample : irSamples)
            sample = static_cast<float> (sample / (cabinetNormalisation * magnitudeSum));

    loadConvolutionTaps();
}

void ColourEngine::loadConvolutionTaps() noexcept
{
    if (convolution != nullptr)
        convolution->setResponse (irSamples.data(), irSamples.size());
}

void ColourEngine::clearConvolutionHistory() noexcept
{
    if (convolution != nullptr)
        convolution->clear();
}

//==============================================================================
namespace
{
    using Stereo = Float4;
    using dsp::Float8;

    /** Everything after the convolution for one frame: the low and high cut, the reflections
        (written to and read from the doubled line) and the output stage. */
    KIV_DSP_INLINE void cabinetFrame (float& outLeft, float& outRight, Stereo dry, Stereo conv, Stereo& lowCut, Stereo& highCut, std::size_t& index, float* line, std::size_t length, const std::array<FixedRingRead, 3>& reads,
                                      float lowCutGain, float highCutGain, float room, float gain, float mix) noexcept
    {
        const Stereo highPassed = conv - onePoleStep (lowCut, conv, lowCutGain);
        const Stereo y = onePoleStep (highCut, highPassed, highCutGain);

        const dsp::Float2 frame (y.v); // lanes 0 and 1
        frame.store (line + 2 * index);
        frame.store (line + 2 * (index + length));
        const Stereo early = FixedRingRead::fromStereoDoubled (line, index, length, reads[0], reads[1]);
        const Stereo late = FixedRingRead::fromStereoDoubled (line, index, length, reads[2], reads[2]);
        const Stereo reflections = earlyReflectionLevel * early + lateReflectionLevel * late;
        index = index + 1 < length ? index + 1 : 0;

        const Stereo wet = y + room * dsp::joinLowerHalves (reflections, Stereo {});
        storeFrame (outLeft, outRight, dry, wet, gain, mix);
    }

    /** What the cabinet's stages after the convolution keep and read over a span: the values
        (read once), the reflections' line and its reads, and both one-pole memories with the
        line's write index, in and out. */
    struct CabinetStages
    {
        float lowCutGain, highCutGain, room, gain, mix;
        float* line;
        std::size_t length;                 // frames of one copy of the doubled line
        std::array<FixedRingRead, 3> reads; // a copy, which the line's stores cannot touch
        Stereo lowCut, highCut;
        std::size_t index;

        KIV_DSP_INLINE void finishFrame (float& outLeft, float& outRight, Stereo dry, Stereo conv) noexcept
        {
            cabinetFrame (outLeft, outRight, dry, conv, lowCut, highCut, index, line, length, reads, lowCutGain, highCutGain, room, gain, mix);
        }

        /** Both one-poles over `count` convolved frames, frame by frame (their memories feed
            back), each result stored to `filtered` and then written to the line. The high cut
            of frame i and the low cut of frame i + 1 step together in one register [low L,
            low R, high L, high R]. */
        KIV_DSP_INLINE void filterPiece (const float* convolved, float* filtered, int count) noexcept
        {
            Stereo conv (dsp::Float2::load (convolved).v);
            Stereo lowOut = onePoleStep (lowCut, conv, lowCutGain);
            Float4 memories (__builtin_shufflevector (lowCut.v, highCut.v, 0, 1, 4, 5));
            const Float4 gains (lowCutGain, lowCutGain, highCutGain, highCutGain);
            for (int i = 0; i + 1 < count; ++i)
            {
                const Stereo highPassed = conv - lowOut;
                conv = Stereo (dsp::Float2::load (convolved + 2 * (i + 1)).v);
                memories = flushMemory (dsp::onePoleFollow (memories, Float4 (__builtin_shufflevector (conv.v, highPassed.v, 0, 1, 4, 5)), gains));
                lowOut = memories;
                dsp::Float2 (__builtin_shufflevector (memories.v, memories.v, 2, 3, 2, 3)).store (filtered + 2 * i);
            }
            lowCut = memories;
            highCut = Stereo (__builtin_shufflevector (memories.v, memories.v, 2, 3, 2, 3));
            dsp::Float2 (onePoleStep (highCut, conv - lowOut, highCutGain).v).store (filtered + 2 * (count - 1));

            // Into both copies of the line, in at most two runs either side of its wrap.
            const auto write = [this](std::size_t at, const float* from, std::size_t frames) __attribute__ ((always_inline))
            {
                std::copy_n (from, 2 * frames, line + 2 * at);
                std::copy_n (from, 2 * frames, line + 2 * (at + length));
            };
            const std::size_t frames = static_cast<std::size_t> (count);
            const std::size_t beforeWrap = std::min (frames, length - index);
            write (index, filtered, beforeWrap);
            if (beforeWrap < frames)
                write (0, filtered + 2 * beforeWrap, frames - beforeWrap);
            index = beforeWrap < frames ? frames - beforeWrap : (index + frames < length ? index + frames : 0);
        }

        /** The reflections and the output stage of the filtered frames `from` to `to` of a
            piece, written to the line from index `at` on without a wrap: two frames to a
            register ([L R L R]), the same operations on each lane as finishFrame. The reads of
            consecutive frames follow one another in the line's second copy. `fourFrames` (for
            the AVX2 build) first takes four frames to a register. */
        template <bool fourFrames>
        KIV_DSP_INLINE void reflectRun (const float* dry, const float* filtered, float* outLeft, float* outRight, int from, int to, std::size_t at) const noexcept
        {
            const auto readPair = [](const float* fromLeft, const float* fromRight, Float4 fractions) __attribute__ ((always_inline))
            {
                const auto olderLeft = Float4::load (fromLeft).v, newerLeft = Float4::load (fromLeft + 2).v;
                const auto olderRight = Float4::load (fromRight).v, newerRight = Float4::load (fromRight + 2).v;
                const Float4 older (__builtin_shufflevector (olderLeft, olderRight, 0, 5, 2, 7));
                const Float4 newer (__builtin_shufflevector (newerLeft, newerRight, 0, 5, 2, 7));
                return older + (newer - older) * fractions;
            };
            const Float4 fractionsEarly (reads[0].fraction, reads[1].fraction, reads[0].fraction, reads[1].fraction);
            const Float4 fractionsLate (reads[2].fraction);
            const Float4 roomPair (room), gainPair (gain), mixPair (mix); // broadcast once
            const float* earlyLeft = line + 2 * (at + length - reads[0].behind);
            const float* earlyRight = line + 2 * (at + length - reads[1].behind);
            const float* late = line + 2 * (at + length - reads[2].behind);

            int f = from;
            if constexpr (fourFrames)
            {
                const auto readFour = [](const float* fromLeft, const float* fromRight, Float8 fractions) __attribute__ ((always_inline))
                {
                    const auto olderLeft = Float8::load (fromLeft).v, newerLeft = Float8::load (fromLeft + 2).v;
                    const auto olderRight = Float8::load (fromRight).v, newerRight = Float8::load (fromRight + 2).v;
                    const Float8 older (__builtin_shufflevector (olderLeft, olderRight, 0, 9, 2, 11, 4, 13, 6, 15));
                    const Float8 newer (__builtin_shufflevector (newerLeft, newerRight, 0, 9, 2, 11, 4, 13, 6, 15));
                    return older + (newer - older) * fractions;
                };
                const Float8 fractionsEarlyFour (dsp::joined (fractionsEarly, fractionsEarly));
                const Float8 fractionsLateFour (reads[2].fraction);
                const Float8 roomFour (room), gainFour (gain), mixFour (mix); // broadcast once
                for (; f + 4 <= to; f += 4, earlyLeft += 8, earlyRight += 8, late += 8)
                {
                    const Float8 reflections = earlyReflectionLevel * readFour (earlyLeft, earlyRight, fractionsEarlyFour)
                                               + lateReflectionLevel * readFour (late, late, fractionsLateFour);
                    const Float8 wet = Float8::load (filtered + 2 * f) + roomFour * reflections;
                    const Float8 blend = Float8::load (dry + 2 * f);
                    const Float8 out = blend + (wet * gainFour - blend) * mixFour;
                    Float4 (__builtin_shufflevector (out.v, out.v, 0, 2, 4, 6)).store (outLeft + f);
                    Float4 (__builtin_shufflevector (out.v, out.v, 1, 3, 5, 7)).store (outRight + f);
                }
            }
            for (; f + 2 <= to; f += 2, earlyLeft += 4, earlyRight += 4, late += 4)
            {
                const Float4 reflections = earlyReflectionLevel * readPair (earlyLeft, earlyRight, fractionsEarly)
                                           + lateReflectionLevel * readPair (late, late, fractionsLate);
                const Float4 wet = Float4::load (filtered + 2 * f) + roomPair * reflections;
                const Float4 blend = Float4::load (dry + 2 * f);
                const Float4 out = blend + (wet * gainPair - blend) * mixPair;
                dsp::Float2 (__builtin_shufflevector (out.v, out.v, 0, 2, 0, 2)).store (outLeft + f);
                dsp::Float2 (__builtin_shufflevector (out.v, out.v, 1, 3, 1, 3)).store (outRight + f);
            }
            if (f < to)
            {
                const std::size_t last = at + static_cast<std::size_t> (f - from);
                const Stereo early = FixedRingRead::fromStereoDoubled (line, last, length, reads[0], reads[1]);
                const Stereo lateRead = FixedRingRead::fromStereoDoubled (line, last, length, reads[2], reads[2]);
                const Stereo reflections = earlyReflectionLevel * early + lateReflectionLevel * lateRead;
                const Stereo wet = Stereo (dsp::Float2::load (filtered + 2 * f).v) + room * dsp::joinLowerHalves (reflections, Stereo {});
                storeFrame (outLeft[f], outRight[f], Stereo (dsp::Float2::load (dry + 2 * f).v), wet, gain, mix);
            }
        }
    };

    /** A span of more than one frame, a piece of up to 64 frames at a time: the sanitised input,
        the convolution over the piece, then the stages after it. Only the two one-poles feed
        back from frame to frame, so they run first and write the line for the whole piece;
        the reflections and the output stage only read the line and follow two frames to a
        register. That needs every read of the piece to lie behind all of the piece's writes,
        which the line's length (a tenth of a second) leaves room for at every rate; frame by
        frame covers any other case. Kept out of line, so that the one-frame spans of gliding
        parameters do not pay for its registers; built twice, the second time for AVX2 (the
        same operations in the three-operand encoding, no fused multiply-add, and four frames
        to a register where two were: the same bits). */
    template <bool fourFrames>
    KIV_DSP_INLINE void cabinetPiecesInline (CabinetStages& stages, PartitionedConvolution& convolution, float* left, float* right, int frames) noexcept
    {
        constexpr int piece = 64;
        CabinetStages s = stages;
        const std::size_t farthest = std::max ({ s.reads[0].behind, s.reads[1].behind, s.reads[2].behind });
        const bool readsBehindPiece = s.length > farthest + piece + 1;
        float dry[2 * piece], convolved[2 * piece], filtered[2 * piece];
        for (int start = 0; start < frames; start += piece)
        {
            const int count = std::min (piece, frames - start);
            float* const inLeft = left + start;
            float* const inRight = right + start;
            int i = 0;
            if constexpr (fourFrames)
                for (; i + 4 <= count; i += 4)
                {
                    const auto l = Float4::load (inLeft + i).v, r = Float4::load (inRight + i).v;
                    withinInputCeiling (Float8 (__builtin_shufflevector (l, r, 0, 4, 1, 5, 2, 6, 3, 7))).store (dry + 2 * i);
                }
            for (; i + 2 <= count; i += 2)
            {
                const auto l = dsp::Float2::load (inLeft + i).v, r = dsp::Float2::load (inRight + i).v;
                withinInputCeiling (Float4 (__builtin_shufflevector (l, r, 0, 4, 1, 5))).store (dry + 2 * i);
            }
            for (; i < count; ++i)
                dsp::Float2 (sanitisedFrame (inLeft[i], inRight[i]).v).store (dry + 2 * i);
            convolution.processSpan (dry, convolved, count);

            if (! readsBehindPiece)
            {
                for (i = 0; i < count; ++i)
                    s.finishFrame (inLeft[i], inRight[i], Stereo (dsp::Float2::load (dry + 2 * i).v), Stereo (dsp::Float2::load (convolved + 2 * i).v));
                continue;
            }

            const std::size_t first = s.index;
            s.filterPiece (convolved, filtered, count);
            const int beforeWrap = static_cast<int> (std::min (static_cast<std::size_t> (count), s.length - first));
            s.reflectRun<fourFrames> (dry, filtered, inLeft, inRight, 0, beforeWrap, first);
            if (beforeWrap < count)
                s.reflectRun<fourFrames> (dry, filtered, inLeft, inRight, beforeWrap, count, 0);
        }
        stages = s;
    }

    __attribute__ ((noinline)) void cabinetPieces (CabinetStages& stages, PartitionedConvolution& convolution, float* left, float* right, int frames) noexcept
    {
        cabinetPiecesInline<false> (stages, convolution, left, right, frames);
    }

#if KIV_WIDE_LANES
    __attribute__ ((noinline, target ("avx2"))) void cabinetPiecesWide (CabinetStages& stages, PartitionedConvolution& convolution, float* left, float* right, int frames) noexcept
    {
        cabinetPiecesInline<true> (stages, convolution, left, right, frames);
    }
#endif
} // namespace

void ColourEngine::cabinetSpan (float* left, float* right, int frames, const float* values) noexcept
{
    // The values hold for the span: both poles, the room level and the output stage are read
    // once. The reflections' delays are fixed for the rate, so their reads are too; both
    // channels' frames sit side by side in the line and are read together.
    const float lowCutGain = splitPole.get (values[0], sampleRate);
    const float highCutGain = postPole.get (values[1], sampleRate);
    const auto output = outputStageOf (values);
    const std::size_t length = roomLines.size() / 4;

    if (frames == 1)
    {
        // Gliding parameters come one frame at a time.
        const Stereo dry = sanitisedFrame (left[0], right[0]);
        cabinetFrame (left[0], right[0], dry, convolution->process (dry), splitState, postState, roomIndex, roomLines.data(), length, roomReads,
                      lowCutGain, highCutGain, values[2], output.gain, output.mix);
        return;
    }

    CabinetStages stages { lowCutGain, highCutGain, values[2], output.gain, output.mix, roomLines.data(), length, roomReads, splitState, postState, roomIndex };
#if KIV_WIDE_LANES
    if (wideShaper)
        cabinetPiecesWide (stages, *convolution, left, right, frames);
    else
#endif
        cabinetPieces (stages, *convolution, left, right, frames);
    splitState = stages.lowCut;
    postState = stages.highCut;
    roomIndex = stages.index;
}

} // namespace kivsuite
