// Product 58: three families of three spectral frames, each stored as eight mip levels that
// halve the harmonic count level by level. A voice reads eight tables (two families, two frames,
// two mip levels), each with linear interpolation, and mixes them trilinearly; the LFO scans the
// frame position. The tables are built in prepare and only read afterwards.
#include "InstrumentEngine.h"

#include "InstrumentParameters.h"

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

double InstrumentEngine::renderLemvar (InstrumentVoice& voice, double frequency) noexcept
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
    const MipChoice mip { voice.tableLevel, voice.tableNextLevel, voice.tableLevelFraction };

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
        const double low = read (family, frameIndex, mip.level);
        const double high = read (family, frameIndex, mip.next);
        return low + (high - low) * mip.fraction;
    };
    const auto readFrames = [&] (int family) {
        const double low = readMip (family, frame.tableFrame);
        const double high = readMip (family, frame.tableFrame + 1);
        return low + (high - low) * frame.tableFrameFraction;
    };

    const double low = readFrames (frame.tableFamily);
    const double high = readFrames (frame.tableFamily + 1);
    const double x = low + (high - low) * frame.tableFamilyFraction;

    advancePhase (voice.phases[0], voice.tableIncrement);

    return lowPassStep (voice.filterState, frame.lemvarFilterGain, frame.filterDamping, x);
}

} // namespace kivsuite
