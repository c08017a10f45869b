// Product 58: three families of three spectral frames, each stored as eight mip levels that
// halve the harmonic count level by level. A voice reads eight tables (two families, two frames,
// two mip levels), each with linear interpolation, and mixes them trilinearly; the LFO scans the
// frame position. The tables are built in prepare and only read afterwards.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"
#include "VoiceLanes.h"

#include <algorithm>
#include <cmath>

namespace kivsuite
{
namespace
{
    using namespace synthblocks;

    constexpr int harmonicCount = 128;

    /** Mip levels are chosen so that the highest harmonic stays under this fraction of the rate. */
    constexpr double harmonicLimitRatio = 0.45;

    /** Amplitude of harmonic k (1..128) in frame j (0..2) of family a (0..2). */
    double harmonicAmplitude (int family, int frame, int k) noexcept
    {
        const double j = frame;
        const double kd = k;
        switch (family)
        {
            case 0: // a falling spectrum whose slope steepens frame by frame, with a cosine ripple
                return std::pow (kd, -(0.45 * j + 1.2)) * (1.0 + 0.35 * std::cos ((0.3 * j + 0.6) * kd));

            case 1: // hollow: even harmonics at 12 %, a rippled exponential roll-off
            {
                const double oddWeight = (k % 2 == 1) ? 1.0 : 0.12;
                return (0.6 + 0.4 * std::cos (0.7 * kd + j)) * oddWeight * std::exp (-kd / (14.0 * j + 8.0)) / std::sqrt (kd);
            }

            default: // a formant around harmonic 5 j + 3 over a gentle floor
            {
                const double distance = (kd - 5.0 * j - 3.0) / 3.0;
                return (std::exp (-distance * distance) + 0.2) * std::pow (kd, -1.1);
            }
        }
    }
} // namespace

void InstrumentEngine::buildWavetables() noexcept
{
    // sin(2 pi m / 1024) for every m: sample n of harmonic k is entry (k n) mod 1024.
    std::array<double, tableLength> sine {};
    for (int m = 0; m < tableLength; ++m)
        sine[static_cast<std::size_t> (m)] = std::sin (twoPi * m / tableLength);

    std::array<double, tableLength> sum {};
    std::array<double, harmonicCount + 1> amplitudes {};

    for (int family = 0; family < tableFamilies; ++family)
    {
        for (int frameIndex = 0; frameIndex < tableFrames; ++frameIndex)
        {
            double total = 0.0;
            for (int k = 1; k <= harmonicCount; ++k)
            {
                amplitudes[static_cast<std::size_t> (k)] = harmonicAmplitude (family, frameIndex, k);
                total += std::fabs (amplitudes[static_cast<std::size_t> (k)]);
            }

            // Harmonics are added in order; whenever their count reaches 128 >> m, the running
            // sums are mip level m (level 7 holds the fundamental alone, level 0 all 128).
            auto& levels = wavetables[static_cast<std::size_t> (family)][static_cast<std::size_t> (frameIndex)];
            sum.fill (0.0);
            int level = mipLevels - 1;
            for (int k = 1; k <= harmonicCount; ++k)
            {
                const double a = amplitudes[static_cast<std::size_t> (k)];
                for (int n = 0; n < tableLength; ++n)
                    sum[static_cast<std::size_t> (n)] += a * sine[static_cast<std::size_t> ((k * n) % tableLength)];

                if (k == (harmonicCount >> level))
                {
                    auto& table = levels[static_cast<std::size_t> (level)];
                    for (int n = 0; n < tableLength; ++n)
                        table[static_cast<std::size_t> (n)] = static_cast<float> (sum[static_cast<std::size_t> (n)] / total);
                    table[tableLength] = table[0]; // the wrap sample: interpolation never wraps
                    --level;
                }
            }
        }
    }
}

InstrumentEngine::MipChoice InstrumentEngine::chooseMipLevel (double frequency, double sampleRate) noexcept
{
    MipChoice choice;
    const double ratio = harmonicCount * frequency / (harmonicLimitRatio * sampleRate);
    if (ratio > 1.0)
    {
        const double level = std::clamp (1.0 + std::log2 (ratio), 0.0, static_cast<double> (mipLevels - 1));
        choice.level = static_cast<int> (level);
        choice.fraction = level - choice.level;
    }
    choice.next = std::min (choice.level + 1, mipLevels - 1);
    return choice;
}

float InstrumentEngine::wavetableSample (int family, int frameIndex, int level, int index) const noexcept
{
    return wavetables[static_cast<std::size_t> (std::clamp (family, 0, tableFamilies - 1))]
                     [static_cast<std::size_t> (std::clamp (frameIndex, 0, tableFrames - 1))]
                     [static_cast<std::size_t> (std::clamp (level, 0, mipLevels - 1))]
                     [static_cast<std::size_t> (std::clamp (index, 0, tableLength))];
}

void InstrumentEngine::updateTableChoice (InstrumentVoice& voice, double frequency) noexcept
{
    // The levels and the increment follow the frequency alone, which holds while pitch and bend do.
    if (frequency != voice.tableFrequency)
    {
        const auto choice = chooseMipLevel (frequency, sampleRate);
        voice.tableFrequency = frequency;
        voice.tableLevel = choice.level;
        voice.tableNextLevel = choice.next;
        voice.tableLevelFraction = choice.fraction;
        voice.tableIncrement = oscillatorIncrement (frequency, sampleRate);
    }
}

void InstrumentEngine::beginLemvarSpan() noexcept
{
    auto& o = spanLanes;
    gatherSpanLanes ([&] (int index, InstrumentVoice& voice) {
        updateTableChoice (voice, voiceFrequency (voice));

        const auto lane = addLane (index, InstrumentVoice::centreGain, InstrumentVoice::centreGain);
        o.phases[0][lane] = voice.phases[0];
        o.increments[0][lane] = voice.tableIncrement;
        o.level[lane] = voice.tableLevel;
        o.nextLevel[lane] = voice.tableNextLevel;
        o.levelFraction[lane] = voice.tableLevelFraction;
        o.filter[0][lane] = voice.filterState[0];
        o.filter[1][lane] = voice.filterState[1];
    });
}

void InstrumentEngine::endLemvarSpan() noexcept
{
    const auto& o = spanLanes;
    returnSpanLanes ([&] (InstrumentVoice& voice, std::size_t at) {
        voice.phases[0] = o.phases[0][at];
        voice.filterState[0] = static_cast<float> (o.filter[0][at]);
        voice.filterState[1] = static_cast<float> (o.filter[1][at]);
    });
}

struct InstrumentEngine::TableReading
{
    /** The eight tables' interpolated samples of four voices, mixed trilinearly, through the
        voices' filters. The tables are read lane by lane; the rest runs on the four at once. */
    template <typename Voices>
    KIV_DSP_INLINE static void renderGroup (InstrumentEngine& e, int first) noexcept
    {
        auto& o = e.spanLanes;
        const auto& f = e.frame;
        const auto at = static_cast<std::size_t> (first);

        Voices phase = Voices::loadAligned (&o.phases[0][at]);
        const Voices position = Voices (static_cast<double> (tableLength)) * phase;
        int index[Voices::lanes];
        double whole[Voices::lanes];
        for (int j = 0; j < Voices::lanes; ++j)
        {
            index[j] = std::min (static_cast<int> (position[j]), tableLength - 1);
            whole[j] = index[j];
        }
        const Voices fraction = position - Voices::load (whole);

        // Table c: family bit 2, frame bit 1, level bit 0 (each the lower or the higher).
        alignas (32) double low[8][Voices::lanes], high[8][Voices::lanes];
        for (int j = 0; j < Voices::lanes; ++j)
        {
            const int levels[2] = { o.level[at + static_cast<std::size_t> (j)], o.nextLevel[at + static_cast<std::size_t> (j)] };
            for (int c = 0; c < 8; ++c)
            {
                const auto& table = e.wavetables[static_cast<std::size_t> (f.tableFamily + (c >> 2))][static_cast<std::size_t> (f.tableFrame + ((c >> 1) & 1))]
                                                [static_cast<std::size_t> (levels[c & 1])];
                low[c][j] = table[static_cast<std::size_t> (index[j])];
                high[c][j] = table[static_cast<std::size_t> (index[j] + 1)];
            }
        }

        Voices read[8];
        for (int c = 0; c < 8; ++c)
        {
            const Voices a = Voices::loadAligned (low[c]);
            const Voices b = Voices::loadAligned (high[c]);
            read[c] = a + (b - a) * fraction;
        }
        const Voices levelFraction = Voices::loadAligned (&o.levelFraction[at]);
        Voices mips[4];
        for (int m = 0; m < 4; ++m)
            mips[m] = read[2 * m] + (read[2 * m + 1] - read[2 * m]) * levelFraction;
        const Voices frameFraction (f.tableFrameFraction);
        const Voices lower = mips[0] + (mips[1] - mips[0]) * frameFraction;
        const Voices upper = mips[2] + (mips[3] - mips[2]) * frameFraction;
        const Voices x = lower + (upper - lower) * Voices (f.tableFamilyFraction);

        voicelanes::advancePhases (phase, Voices::loadAligned (&o.increments[0][at]));
        phase.store (&o.phases[0][at]);
        x.store (&o.samples[at]);
        voicelanes::lowPassSteps<Voices> (o.filter[0] + at, o.filter[1] + at, Voices (f.lemvarFilterGain), f.filterDamping, o.samples + at);
    }

    KIV_DSP_INLINE static void renderGroups (InstrumentEngine& e) noexcept
    {
        auto& o = e.spanLanes;
        for (int first = 0; first < o.count; first += voicelanes::lanes)
        {
            if (o.groupActive (static_cast<std::size_t> (first)))
                renderGroup<voicelanes::Voices> (e, first);
        }
    }

    /** The plain build holds two voices to a register, so it runs the pairs: a pair with no
        sounding voice is skipped. Each lane gives the same bits at either width, and the
        lanes of a silent pair are never read. */
    static void renderPairs (InstrumentEngine& e) noexcept
    {
        auto& o = e.spanLanes;
        for (int first = 0; first < o.count; first += dsp::Double2::lanes)
        {
            if (o.pairActive (static_cast<std::size_t> (first)))
                renderGroup<dsp::Double2> (e, first);
        }
    }
};

void InstrumentEngine::renderTablesNarrow (InstrumentEngine& engine) noexcept
{
    TableReading::renderPairs (engine);
}

#if KIV_WIDE_LANES
__attribute__ ((target ("avx2"))) void InstrumentEngine::renderTablesWide (InstrumentEngine& engine) noexcept
{
    TableReading::renderGroups (engine);
}
#else
void InstrumentEngine::renderTablesWide (InstrumentEngine& engine) noexcept
{
    TableReading::renderGroups (engine);
}
#endif

double InstrumentEngine::renderLemvar (InstrumentVoice& voice, double frequency) noexcept
{
    // One voice of TableReading, step for step: the plain build's one-frame spans take this
    // path, where gathering the lanes would cost more than the lanes save.
    updateTableChoice (voice, frequency);
    const auto& f = frame;

    const double position = tableLength * voice.phases[0];
    const int index = std::min (static_cast<int> (position), tableLength - 1);
    const double fraction = position - index;

    const auto read = [&] (int family, int frameIndex, int level) {
        const auto& table = wavetables[static_cast<std::size_t> (family)][static_cast<std::size_t> (frameIndex)][static_cast<std::size_t> (level)];
        const double a = table[static_cast<std::size_t> (index)];
        const double b = table[static_cast<std::size_t> (index + 1)];
        return a + (b - a) * fraction;
    };
    const auto readMip = [&] (int family, int frameIndex) {
        const double low = read (family, frameIndex, voice.tableLevel);
        const double high = read (family, frameIndex, voice.tableNextLevel);
        return low + (high - low) * voice.tableLevelFraction;
    };
    const auto readFrames = [&] (int family) {
        const double low = readMip (family, f.tableFrame);
        const double high = readMip (family, f.tableFrame + 1);
        return low + (high - low) * f.tableFrameFraction;
    };

    const double low = readFrames (f.tableFamily);
    const double high = readFrames (f.tableFamily + 1);
    const double x = low + (high - low) * f.tableFamilyFraction;

    advancePhase (voice.phases[0], voice.tableIncrement);
    return lowPassStep (voice.filterState, f.lemvarFilterGain, f.filterDamping, x);
}

void InstrumentEngine::renderLemvarVoices (double& left, double& right) noexcept
{
    // The voice frame first (every voice's envelope), then the tables and filters of four
    // voices at a time, then the sum in voice order.
    advanceLaneEnvelopes();

    if (wideVoices)
        renderTablesWide (*this);
    else
        renderTablesNarrow (*this);

    sumLanes (left, right);
}

} // namespace kivsuite
