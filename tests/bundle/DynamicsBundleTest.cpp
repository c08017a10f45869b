// The built bundles of the dynamics products 2 to 10 (those this tree builds), loaded through
// JUCE's VST3 hosting: the latency the host is told, the bypassed signal aligned to it, and the
// editor's gain-reduction meter moving with a signal that makes the product reduce, photographed
// into test-output/editor. The editor part needs an X display and skips cleanly without one.

#include "bundle/HostedWindow.h"
#include "support/BundleHost.h"

#include "catalogue/ProductSpec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int designWidth = 1100;

juce::Array<int> builtDynamicsProducts()
{
    juce::Array<int> ids;
    for (const int id : kivtest::builtBundleIds())
        if (id >= 2 && id <= 10)
            ids.add (id);
    return ids;
}

void process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}

/** Programme that makes each product reduce with its default settings: loud noise for the
    compressors, a sine over the limiter's ceiling, and for the gate a signal far under its
    threshold, which the closed gate turns down by its full range. */
juce::AudioBuffer<float> reducingSignal (int id, int blockIndex)
{
    juce::AudioBuffer<float> buffer (2, block);
    std::mt19937 random (static_cast<unsigned> (blockIndex + 1));
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    for (int i = 0; i < block; ++i)
    {
        const int n = blockIndex * block + i;
        float x = 0.5f * uniform (random);
        if (id == 9)
            x = 2.0f * static_cast<float> (std::sin (0.05 * n));
        else if (id == 7)
            x *= 0.002f;
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }
    return buffer;
}

/** Length in design units of the gain-reduction bar: the run of bar-coloured pixels along the
    middle of the bar's track, which starts at design (550, 209) and is 8 units high. */
int reductionBarLength (const juce::Image& image, double scale)
{
    const juce::Colour bar (0xff835335);
    const auto y = static_cast<int> (std::lround (213 * scale));
    int length = 0;
    for (int x = 550; x < 550 + 230; ++x)
    {
        const auto pixel = image.getPixelAt (static_cast<int> (std::lround ((x + 0.5) * scale)), y);
        const bool isBar = std::abs (pixel.getRed() - bar.getRed()) <= 6 && std::abs (pixel.getGreen() - bar.getGreen()) <= 6
                           && std::abs (pixel.getBlue() - bar.getBlue()) <= 6;
        if (! isBar)
            break;
        ++length;
    }
    return length;
}
} // namespace

//==============================================================================
TEST (DynamicsBundle, ReportsTheLimiterLookaheadAsLatencyAndAlignsTheBypassedSignal)
{
    const auto ids = builtDynamicsProducts();
    if (ids.isEmpty())
        GTEST_SKIP() << "no dynamics bundle in this build (configure with -DKIV_PRODUCTS=2,7,9,10)";

    for (const int id : ids)
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        for (const bool bypassed : { false, true })
        {
            auto instance = kivtest::loadBundle (id, rate, block);
            ASSERT_NE (instance, nullptr);
            auto* bypass = instance->getBypassParameter();
            ASSERT_NE (bypass, nullptr);

            // The host switches bypass, a block delivers it, and a new playback run starts from it.
            instance->prepareToPlay (rate, block);
            bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
            juce::AudioBuffer<float> silence (2, block);
            silence.clear();
            process (*instance, silence);
            instance->releaseResources();
            instance->prepareToPlay (rate, block);

            const int latency = id == 9 ? 480 : 0;
            EXPECT_EQ (instance->getLatencySamples(), latency);
            if (id != 9)
                continue;

            // An impulse of 2.0 leaves one latency later: limited to the ceiling (-1 dB by
            // default), or untouched when bypassed, because the dry path carries the same delay.
            const float expected = bypassed ? 2.0f : std::pow (10.0f, -1.0f / 20.0f);
            for (int b = 0; b < 2; ++b) // blocks no longer than the host announced
            {
                juce::AudioBuffer<float> buffer (2, block);
                buffer.clear();
                if (b == 0)
                {
                    buffer.setSample (0, 0, 2.0f);
                    buffer.setSample (1, 0, 2.0f);
                }
                process (*instance, buffer);
                for (int i = 0; i < block; ++i)
                    ASSERT_NEAR (buffer.getSample (0, i), b * block + i == latency ? expected : 0.0f, 1.0e-5f)
                        << "bypassed " << bypassed << ", sample " << b * block + i;
            }
            instance->releaseResources();
        }
    }
}

/** Seeded stereo programme of `frames` frames: noise at -12 dBFS with a stretch at +6 dBFS (the
    limiter limits, the compressors reduce hard), a quiet stretch (the gate closes) and, when
    `faults` is set, the samples a broken upstream may send (NaN, the infinities, the largest
    float) scattered through it. */
juce::AudioBuffer<float> programme (int frames, bool faults)
{
    juce::AudioBuffer<float> buffer (2, frames);
    std::mt19937 random (2027);
    std::uniform_real_distribution<float> uniform (-0.25f, 0.25f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            float x = uniform (random);
            if ((i / 2000) % 3 == 1)
                x *= 8.0f;
            else if ((i / 2000) % 3 == 2)
                x *= 1.0e-3f;
            if (faults && i % 397 == 5 * ch)
                x = (i / 397) % 3 == 0 ? nan : ((i / 397) % 3 == 1 ? -inf : std::numeric_limits<float>::max());
            buffer.setSample (ch, i, x);
        }
    return buffer;
}

/** The programme through a freshly prepared instance in blocks of `blockSize` frames. */
juce::AudioBuffer<float> render (int id, const juce::AudioBuffer<float>& input, int blockSize)
{
    auto instance = kivtest::loadBundle (id, rate, block);
    if (instance == nullptr)
        return {};
    instance->prepareToPlay (rate, block);
    juce::AudioBuffer<float> output (input);
    for (int start = 0; start < input.getNumSamples(); start += std::max (blockSize, 1))
    {
        const int length = std::min (blockSize, input.getNumSamples() - start);
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, length);
        process (*instance, view);
        if (blockSize == 0)
            break;
    }
    instance->releaseResources();
    return output;
}

TEST (DynamicsBundle, AnyBlockSizeGivesTheSameBitsAndFaultsPassWithoutStickingToTheSound)
{
    const auto ids = builtDynamicsProducts();
    if (ids.isEmpty())
        GTEST_SKIP() << "no dynamics bundle in this build (configure with -DKIV_PRODUCTS=2,7,9,10)";

    constexpr int frames = 13000; // the last 1000 frames ordinary noise again
    for (const int id : ids)
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        for (const bool faults : { false, true })
        {
            const auto input = programme (frames, faults);
            const auto reference = render (id, input, block);
            ASSERT_EQ (reference.getNumSamples(), frames);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    ASSERT_TRUE (std::isfinite (reference.getSample (ch, i))) << "faults " << faults << ", channel " << ch << ", frame " << i;

            // The last stretch is ordinary noise again: the product sounds, whatever came before.
            double energy = 0.0;
            for (int i = frames - 1000; i < frames; ++i)
                energy += static_cast<double> (reference.getSample (0, i)) * reference.getSample (0, i);
            EXPECT_GT (energy / 1000.0, 1.0e-4) << "faults " << faults;

            // Hosts cut the same stream into blocks of any length, 0 included.
            for (const int blockSize : { 1, 7, 64, 333 })
            {
                const auto cut = render (id, input, blockSize);
                ASSERT_EQ (cut.getNumSamples(), frames);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < frames; ++i)
                        ASSERT_EQ (cut.getSample (ch, i), reference.getSample (ch, i))
                            << "faults " << faults << ", blocks of " << blockSize << ", channel " << ch << ", frame " << i;
            }
            const auto untouched = render (id, input, 0);
            for (int i = 0; i < frames; i += 1000)
                ASSERT_EQ (juce::String (untouched.getSample (0, i)), juce::String (input.getSample (0, i))) << "an empty block changed frame " << i;
        }
    }
}

TEST (DynamicsBundle, EditorGainReductionMeterFollowsTheSignal)
{
    const auto ids = builtDynamicsProducts();
    if (ids.isEmpty())
        GTEST_SKIP() << "no dynamics bundle in this build (configure with -DKIV_PRODUCTS=2,7,9,10)";
    if (const auto reason = kivtest::xdisplay::unavailableReason(); ! reason.empty())
        GTEST_SKIP() << reason;
    kivtest::xdisplay::tolerateXErrors();

    for (const int id : ids)
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        auto instance = kivtest::loadBundle (id, rate, block);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (rate, block);

        auto window = kivtest::openEditorWindow (*instance);
        ASSERT_NE (window, nullptr);

        const double scale = static_cast<double> (window->getWidth()) / designWidth;
        const auto name = juce::String (kivsuite::makeProductSpec (id).name).toLowerCase();

        const auto idle = kivtest::screenshot (*window);
        ASSERT_TRUE (idle.isValid()) << "screen grab failed";
        EXPECT_EQ (reductionBarLength (idle, scale), 0) << "no reduction before any signal";

        // Half a second of programme, then the editor's 30 Hz ballistics settle on the reading.
        for (int b = 0; b < 48; ++b)
        {
            auto buffer = reducingSignal (id, b);
            process (*instance, buffer);
        }
        kivtest::pumpMessages (1500);
        const auto reducing = kivtest::screenshot (*window);
        ASSERT_TRUE (reducing.isValid());
        kivtest::writePng (reducing, "dynamics-" + juce::String (id) + "-" + name + "-reducing.png");
        const int reducingLength = reductionBarLength (reducing, scale);
        EXPECT_GT (reducingLength, 10) << "the meter shows the reduction";

        // Quiet programme for the compressors and the limiter lets the reading fall back; for the
        // gate, programme over its threshold opens it.
        for (int b = 0; b < 300; ++b)
        {
            juce::AudioBuffer<float> buffer (2, block);
            for (int i = 0; i < block; ++i)
            {
                const auto x = (id == 7 ? 0.3f : 0.01f) * static_cast<float> (std::sin (0.05 * (b * block + i)));
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            process (*instance, buffer);
        }
        kivtest::pumpMessages (1500);
        const auto released = kivtest::screenshot (*window);
        ASSERT_TRUE (released.isValid());
        kivtest::writePng (released, "dynamics-" + juce::String (id) + "-" + name + "-released.png");
        EXPECT_LT (reductionBarLength (released, scale), reducingLength) << "the meter falls back";

        window.reset();
        kivtest::pumpMessages (200);
        instance->releaseResources();
    }
}
