// The interactive spectrum view of the equaliser products 11 to 18: its curves against the
// engine's measured response, the analysis of the output FIFO (FFT scaling, peak hold, block
// draining) and the mouse inside the real editor (drags, wheel, double-click, gestures).

#include <gtest/gtest.h>

#include "catalogue/ProductIds.h"
#include "bundle/HostedWindow.h"
#include "editor/Editor.h"
#include "editor/SpectrumView.h"
#include "engines/dynamics/DynamicsEngine.h"
#include "engines/dynamics/EqualiserGraphs.h"
#include "plugin/Processor.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace products = kivsuite::products;

namespace
{
using kivplugin::Editor;
using kivplugin::Processor;
using kivspectrum::View;

constexpr double pi = 3.14159265358979323846;

int indexOf (const kivsuite::ProductSpec& spec, const char* id)
{
    for (int i = 0; i < spec.paramCount; ++i)
        if (std::strcmp (spec.params[i].id, id) == 0)
            return i;
    ADD_FAILURE() << "no parameter " << id << " in " << spec.name;
    return 0;
}

/** A product's parameter values in catalogue order: the defaults with some changed. */
std::array<float, kivsuite::maxParameters> valuesFor (int id, const std::map<std::string, float>& changes)
{
    const auto spec = kivsuite::makeDynamicsSpec (id);
    std::array<float, kivsuite::maxParameters> values {};
    for (int i = 0; i < spec.paramCount; ++i)
        values[static_cast<std::size_t> (i)] = spec.params[i].defaultValue;
    for (const auto& [name, value] : changes)
        values[static_cast<std::size_t> (indexOf (spec, name.c_str()))] = value;
    return values;
}

float rawValue (Processor& processor, int index)
{
    return processor.parameters.getRawParameterValue (processor.spec.params[index].id)->load();
}

void setRaw (Processor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Counts gesture begins and ends and value changes of every parameter of a processor. */
struct ParameterWatch final : juce::AudioProcessorParameter::Listener
{
    explicit ParameterWatch (Processor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }
    ~ParameterWatch() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int index, float) override { ++changes[index]; }
    void parameterGestureChanged (int index, bool starting) override
    {
        ++(starting ? begins : ends)[index];
        open += starting ? 1 : -1;
    }

    Processor& processor;
    std::map<int, int> begins, ends, changes;
    int open = 0;
};

juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, bool dragged = false, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, position, now, clicks, dragged);
}

juce::MouseWheelDetails wheelBy (float deltaY)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = deltaY;
    return wheel;
}

/** The processor's parameter index of a host parameter index (host lists bypass too). */
int catalogueIndexOf (Processor& processor, int hostIndex)
{
    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[hostIndex]);
    for (int i = 0; i < processor.spec.paramCount; ++i)
        if (ranged != nullptr && ranged->getParameterID() == processor.spec.params[i].id)
            return i;
    return -1;
}
/** Plays `blocks` blocks of seeded white noise at -12 dBFS through the processor, letting the
    view drain the feed every third block as its timer would. */
void playNoiseIntoView (Processor& processor, View& view, int blocks, juce::int64 seed)
{
    juce::Random random (seed);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < blocks; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
        processor.processBlock (buffer, midi);
        if (block % 3 == 2)
            view.analyseSpectrum();
    }
}
} // namespace

//==============================================================================
// The curve against the engine
struct ResponseCase
{
    int productId;
    std::map<std::string, float> settings;
};

TEST (SpectrumView, CurveEqualsTheEnginesMeasuredResponse)
{
    // An impulse through the product's engine, FFT of its response, against the view's curve at
    // the same settings, from 20 Hz to 0.4 fs. Product 18 is compared with its mid curve
    // (impulse on both channels) and its side curve (opposite impulses). Product 17's bells are
    // held at their full range by a tone at each band's centre, far above the threshold; its
    // response is the difference between the tones with the impulse on top and the tones alone,
    // compared with the active curve at the band gains the engine reports.
    const std::vector<ResponseCase> cases = {
        { products::rundel, { { "low_boost", 6.0f }, { "low_cut", 4.0f }, { "high_boost", 8.0f }, { "high_cut", 3.0f }, { "bandwidth", 1.5f }, { "output", -3.0f } } },
        { products::rundel, { { "low_freq", 300.0f }, { "low_boost", 18.0f }, { "high_freq", 2000.0f }, { "high_cut", 18.0f }, { "output", 6.0f } } },
        { products::rundel, { { "high_boost", 18.0f }, { "high_freq", 16000.0f }, { "bandwidth", 3.0f }, { "low_cut", 18.0f } } },
        { products::mireth, { { "hpf", 80.0f }, { "low", 6.0f }, { "mid_gain", -9.0f }, { "mid_q", 2.0f }, { "high", 4.0f } } },
        { products::mireth, { { "hpf", 400.0f }, { "mid_freq", 8000.0f }, { "mid_q", 5.0f }, { "mid_gain", 18.0f }, { "output", -6.0f }, { "mix", 60.0f } } },
        { products::mireth, { { "low", -18.0f }, { "high", 18.0f }, { "mix", 30.0f } } },
        { products::yaskel, { { "gain", 12.0f }, { "frequency", 5000.0f }, { "slope", 0.3f } } },
        { products::yaskel, { { "gain", -18.0f }, { "frequency", 20000.0f }, { "slope", 1.0f } } },
        { products::yaskel, { { "gain", 6.0f }, { "frequency", 2000.0f }, { "output", 3.0f }, { "mix", 50.0f } } },
        { products::gorvan, { { "boost", 3.0f } } },
        { products::gorvan, { { "low_cut", 60.0f }, { "resonance", 2.0f }, { "boost", 9.0f }, { "fundamental", 120.0f } } },
        { products::gorvan, { { "low_cut", 150.0f }, { "resonance", 0.5f }, { "boost", -12.0f }, { "fundamental", 350.0f }, { "mix", 70.0f } } },
        { products::tessar, { { "gain1", 3.0f }, { "gain2", -6.0f }, { "gain3", 9.0f }, { "gain4", -12.0f }, { "gain5", 18.0f }, { "gain6", -18.0f } } },
        { products::tessar, { { "frequency", 0.5f }, { "q", 4.0f }, { "gain1", 6.0f }, { "gain3", 6.0f }, { "gain5", 6.0f } } },
        { products::tessar, { { "frequency", 1.5f }, { "q", 0.25f }, { "gain1", -18.0f }, { "gain6", 12.0f } } },
        { products::palomb, { { "gain1", 15.0f }, { "gain3", -15.0f }, { "gain5", 15.0f }, { "gain7", -15.0f }, { "gain9", 15.0f }, { "gain11", -15.0f } } },
        { products::palomb, { { "gain2", 12.0f }, { "gain12", 15.0f }, { "master", -12.0f } } },
        { products::palomb, { { "gain6", -10.0f }, { "gain8", 7.0f }, { "gain10", -3.0f }, { "master", 6.0f } } },
        { products::vintro, { { "threshold", -60.0f } } },
        { products::vintro, { { "threshold", -60.0f }, { "frequency", 2.0f }, { "q", 5.0f }, { "mix", 50.0f }, { "range1", 12.0f }, { "range2", -18.0f }, { "range3", 6.0f }, { "range4", -9.0f } } },
        { products::vintro, { { "threshold", -60.0f }, { "frequency", 0.5f }, { "q", 0.4f }, { "range1", -3.0f }, { "range2", 9.0f }, { "range3", -12.0f }, { "range4", 18.0f } } },
        { products::essary, { { "mid_low", 6.0f }, { "mid_high", -6.0f }, { "side_low", -12.0f }, { "side_high", 12.0f } } },
        { products::essary, { { "low_freq", 40.0f }, { "high_freq", 16000.0f }, { "mid_low", 18.0f }, { "side_high", -18.0f }, { "output", 6.0f }, { "mix", 80.0f } } },
        { products::essary, { { "low_freq", 1000.0f }, { "high_freq", 1500.0f }, { "mid_low", -9.0f }, { "mid_high", 9.0f }, { "side_low", 9.0f }, { "mix", 50.0f } } },
    };

    constexpr int order = 16;
    constexpr int length = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<std::complex<float>> impulse (length), spectrum (length);

    for (const double rate : { 48000.0, 44100.0 })
        for (const auto& c : cases)
        {
            const auto values = valuesFor (c.productId, c.settings);
            for (int curve = 0; curve < kivspectrum::curveCount (c.productId); ++curve)
            {
                // Product 17's range curve (0) is no engine state; its active curve is (1).
                if (c.productId == 17 && curve == 0)
                    continue;
                SCOPED_TRACE ("ID " + std::to_string (c.productId) + " curve " + std::to_string (curve) + " at " + std::to_string (rate));

                const bool held = c.productId == 17;
                const double scale = values[4];
                const auto tones = [&] (int n) {
                    if (! held)
                        return 0.0f;
                    double sum = 0.0;
                    for (const double centre : kivsuite::dynamicBellCentresHz)
                        sum += 0.2 * std::sin (2.0 * pi * centre * scale * n / rate);
                    return static_cast<float> (sum);
                };

                kivsuite::DynamicsEngine engine (c.productId), reference (c.productId);
                engine.prepare (rate);
                reference.prepare (rate);
                const int warmUp = held ? static_cast<int> (rate / 2) : 0;
                for (int n = 0; n < warmUp; ++n)
                {
                    float l = tones (n), r = l, l2 = l, r2 = l;
                    engine.process (l, r, values.data());
                    reference.process (l2, r2, values.data());
                }
                for (int n = 0; n < length; ++n)
                {
                    const float tone = tones (warmUp + n);
                    float left = tone + (n == 0 ? 1.0f : 0.0f);
                    float right = c.productId == 18 && curve == 1 ? -left : left;
                    engine.process (left, right, values.data());
                    if (held)
                    {
                        float l = tone, r = tone;
                        reference.process (l, r, values.data());
                        left -= l;
                    }
                    impulse[static_cast<std::size_t> (n)] = { left, 0.0f };
                }
                ASSERT_LT (std::abs (impulse[length - 1]), 1.0e-6f) << "the response has died away";
                float bandGains[4];
                for (int b = 0; b < 4; ++b)
                {
                    bandGains[b] = engine.bandReduction (b);
                    if (held)
                    {
                        ASSERT_EQ (bandGains[b], values[static_cast<std::size_t> (b)]) << "band " << b << " held at its range";
                    }
                }

                fft.perform (impulse.data(), spectrum.data(), false);
                double worst = 0.0, worstHz = 0.0;
                for (int k = 1; k < length / 2; k += 3)
                {
                    const double hz = k * rate / length;
                    if (hz < 20.0 || hz > 0.4 * rate)
                        continue;
                    const double measured = 20.0 * std::log10 (std::abs (std::complex<double> (spectrum[static_cast<std::size_t> (k)])));
                    const double drawn = 20.0 * std::log10 (std::abs (kivspectrum::eqResponse (c.productId, values.data(), hz, rate, bandGains, curve)));
                    if (std::fabs (measured - drawn) > worst)
                    {
                        worst = std::fabs (measured - drawn);
                        worstHz = hz;
                    }
                }
                EXPECT_LT (worst, 0.1) << "at " << worstHz << " Hz";
            }
        }
}

TEST (SpectrumView, ResponseFollowsTheDesignRules)
{
    // 16: a band at +12 dB has q 2.18, so its bell is exactly that of a lone Peak at 1 kHz.
    const auto graphic = valuesFor (16, { { "gain6", 12.0f } });
    kivsuite::CachedBiquad bell;
    kivsuite::designBiquad (bell, kivsuite::BiquadType::Peak, 1000.0, 2.18, 12.0, 48000.0);
    for (const double hz : { 100.0, 700.0, 1000.0, 1500.0, 9000.0 })
        EXPECT_NEAR (std::abs (kivspectrum::eqResponse (products::palomb, graphic.data(), hz, 48000.0, nullptr, 0)),
                     std::abs (kivsuite::biquadResponse (bell, hz, 48000.0)), 1e-12)
            << hz;

    // Other IDs and curves are flat.
    const auto rundel = valuesFor (11, { { "low_boost", 12.0f } });
    EXPECT_EQ (kivspectrum::eqResponse (products::drovel, rundel.data(), 100.0, 48000.0, nullptr, 0), std::complex<double> (1.0, 0.0));
    EXPECT_EQ (kivspectrum::eqResponse (products::rundel, rundel.data(), 100.0, 48000.0, nullptr, 1), std::complex<double> (1.0, 0.0));
    EXPECT_GT (std::abs (kivspectrum::eqResponse (products::rundel, rundel.data(), 40.0, 48000.0, nullptr, 0)), 3.0);
}

//==============================================================================
// The analysis
namespace
{
/** A feed of the processor's type, filled by the test. */
struct FakeFifo
{
    kivspectrum::SpectrumFifo feed() { return { &frames, &rate }; }

    void push (float left, float right) { ASSERT_TRUE (frames.push ({ left, right })); }

    kivspectrum::SpectrumFrames frames;
    std::atomic<double> rate { 48000.0 };
};
} // namespace

TEST (SpectrumView, AnalysisMatchesADirectTransformOfTheWindowedBlock)
{
    Processor processor (products::mireth);
    FakeFifo fifo;
    View view (12, processor.spec, processor.parameters, fifo.feed(), processor.bandReductions.data());

    std::vector<float> left (2048), right (2048);
    juce::Random random (7);
    for (int n = 0; n < 2048; ++n)
    {
        left[static_cast<std::size_t> (n)] = 0.5f * static_cast<float> (std::sin (2.0 * pi * 1000.0 * n / 48000.0)) + 0.01f * (random.nextFloat() - 0.5f);
        right[static_cast<std::size_t> (n)] = 0.25f * static_cast<float> (std::cos (2.0 * pi * 5000.0 * n / 48000.0)) + 0.01f * (random.nextFloat() - 0.5f);
        fifo.push (left[static_cast<std::size_t> (n)], right[static_cast<std::size_t> (n)]);
    }
    ASSERT_EQ (view.analyseSpectrum(), 1);
    EXPECT_EQ (fifo.frames.queued(), 0u);

    // X[k] = sum x[n] w[n] e^(-2 pi i k n / 2048), w the Hann window over 2047; both channels'
    // power summed and scaled by 8 / 2^22.
    for (const int k : { 1, 2, 43, 200, 213, 500, 1023 })
    {
        double power = 0.0;
        for (const auto* x : { &left, &right })
        {
            std::complex<double> sum;
            for (int n = 0; n < 2048; ++n)
            {
                const double w = 0.5 - 0.5 * std::cos (2.0 * pi * n / 2047.0);
                sum += static_cast<double> ((*x)[static_cast<std::size_t> (n)]) * w * std::polar (1.0, -2.0 * pi * k * n / 2048.0);
            }
            power += std::norm (sum) * 8.0 / 4194304.0;
        }
        EXPECT_NEAR (view.getSpectrumDb()[static_cast<std::size_t> (k)], 10.0 * std::log10 (power), 0.01) << "bin " << k;
    }
    // On this scale a sine of amplitude A centred on a bin reads 20 log10 (A) - 3 dB; 1 kHz lies
    // at bin 42.67, a third of a bin off, where the Hann window loses another 0.6 dB.
    EXPECT_NEAR (view.getSpectrumDb()[43], 20.0 * std::log10 (0.5) - 3.0 - 0.6, 0.3);
}

TEST (SpectrumView, PeakHoldFallsPerBlockAndPerIdleTickAndDrainsAtMostEightBlocks)
{
    Processor processor (products::rundel);
    FakeFifo fifo;
    View view (11, processor.spec, processor.parameters, fifo.feed(), processor.bandReductions.data());

    // Silence only: -100 everywhere, nothing below.
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_EQ (view.analyseSpectrum(), 0);
    for (const float level : view.getSpectrumDb())
        ASSERT_EQ (level, -100.0f);

    for (int n = 0; n < 2048; ++n)
        fifo.push (0.5f, 0.5f); // DC: bin 1 holds the window's leakage
    view.analyseSpectrum();
    const float peak = view.getSpectrumDb()[1];
    ASSERT_GT (peak, -20.0f);

    for (int n = 0; n < 2048; ++n)
        fifo.push (0.0f, 0.0f);
    EXPECT_EQ (view.analyseSpectrum(), 1);
    EXPECT_EQ (view.getSpectrumDb()[1], peak - 4.0f);
    EXPECT_EQ (view.analyseSpectrum(), 0);
    EXPECT_EQ (view.getSpectrumDb()[1], peak - 5.5f);

    // A full feed (eight blocks) and the frames of a ninth that arrive after a first tick: eight
    // on that tick, the ninth on the next, the rest of the frames wait.
    for (int n = 0; n < 8 * 2048; ++n)
        fifo.push (0.0f, 0.0f);
    EXPECT_EQ (view.analyseSpectrum(), 8);
    for (int n = 0; n < 2048 + 100; ++n)
        fifo.push (0.0f, 0.0f);
    EXPECT_EQ (view.analyseSpectrum(), 1);
    EXPECT_EQ (view.analyseSpectrum(), 0);
    EXPECT_EQ (fifo.frames.queued(), 100u);

    // The fall stops at the floor.
    for (int tick = 0; tick < 200; ++tick)
        view.analyseSpectrum();
    for (const float level : view.getSpectrumDb())
        ASSERT_EQ (level, -100.0f);
}

TEST (SpectrumView, FrequencyAxisEndsAtTwentyKilohertzOrAtTheDesignLimit)
{
    Processor processor (products::yaskel);
    FakeFifo fifo;
    View view (13, processor.spec, processor.parameters, fifo.feed(), processor.bandReductions.data());
    view.setSize (990, 240);

    // At 48 kHz the 20k line is the plot's right edge and is drawn; at 44.1 kHz the axis ends at
    // 19845 Hz and there is no 20k line.
    const auto columnBrightness = [&] (double rate) {
        fifo.rate = rate;
        const auto image = view.createComponentSnapshot (view.getLocalBounds(), false, 1.0f);
        const int x = static_cast<int> (std::floor (view.xForFrequency (20000.0)));
        const int y = static_cast<int> (view.yForGain (18.0));
        return image.getPixelAt (x, y).getBrightness() - image.getPixelAt (x - 30, y).getBrightness();
    };
    EXPECT_EQ (view.maximumFrequency(), 20000.0);
    EXPECT_EQ (view.xForFrequency (20000.0), 990.0f - 42.0f);
    EXPECT_GT (columnBrightness (48000.0), 0.02f);

    EXPECT_EQ (view.maximumFrequency(), 20000.0);
    fifo.rate = 44100.0;
    EXPECT_NEAR (view.maximumFrequency(), 19845.0, 1e-9);
    EXPECT_LT (columnBrightness (44100.0), 0.01f);
}

//==============================================================================
// The mouse in the real editor
namespace
{
struct EditorRig
{
    explicit EditorRig (int id) : processor (id)
    {
        editor = std::make_unique<Editor> (processor);
        view = editor->getSpectrumView();
    }

    Processor processor;
    std::unique_ptr<Editor> editor;
    View* view = nullptr;
};
} // namespace

TEST (SpectrumView, EditorOwnsAViewOnlyForTheEqualisers)
{
    for (const int id : { products::calveth, products::rundel, products::gorvan, products::essary, products::drovel, products::parvel })
    {
        EditorRig rig (id);
        EXPECT_EQ (rig.view != nullptr, id >= 11 && id <= 18) << id;
        if (rig.view != nullptr)
        {
            EXPECT_EQ (rig.view->getName(), "Interactive spectrum EQ");
            EXPECT_EQ (rig.view->getBounds(), juce::Rectangle<int> (55, 120, 990, 240));
            EXPECT_TRUE (rig.view->isTimerRunning());
        }
    }
}

struct DragCase
{
    int productId;
    int node;
    std::vector<const char*> moved; // the node's parameters
};

TEST (SpectrumView, DraggingANodeChangesExactlyItsParametersInOneGesture)
{
    const DragCase cases[] = {
        { products::rundel, 1, { "low_cut", "low_freq" } },
        { products::mireth, 0, { "hpf" } }, // no gain: only horizontal
        { products::mireth, 1, { "low" } }, // fixed at 110 Hz: only vertical
        { products::mireth, 2, { "mid_gain", "mid_freq" } },
        { products::tessar, 3, { "gain4", "frequency" } },
        { products::palomb, 11, { "gain12" } },
        { products::vintro, 2, { "range3", "frequency" } },
        { products::essary, 3, { "side_high", "high_freq" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("ID " + std::to_string (c.productId) + " node " + std::to_string (c.node + 1));
        EditorRig rig (c.productId);
        ASSERT_NE (rig.view, nullptr);
        auto& view = *rig.view;
        ParameterWatch watch (rig.processor);

        const auto start = view.nodeCentre (c.node);
        view.mouseDown (mouseAt (view, start));
        EXPECT_EQ (view.getSelectedNode(), c.node);
        // Up and left, then far outside the plot both ways.
        for (const auto& to : { start.translated (-40.0f, -30.0f), juce::Point<float> (-500.0f, -900.0f), juce::Point<float> (5000.0f, 4000.0f),
                                start.translated (25.0f, 20.0f) })
            view.mouseDrag (mouseAt (view, to, true));
        view.mouseUp (mouseAt (view, start.translated (25.0f, 20.0f), true));

        std::vector<int> expected;
        for (const auto* id : c.moved)
            expected.push_back (indexOf (rig.processor.spec, id));
        for (const auto& [host, count] : watch.changes)
        {
            const int index = catalogueIndexOf (rig.processor, host);
            EXPECT_NE (std::find (expected.begin(), expected.end(), index), expected.end()) << "changed " << index << " " << count << " times";
        }
        for (const int index : expected)
        {
            const auto& range = rig.processor.spec.params[index];
            EXPECT_NE (rawValue (rig.processor, index), range.defaultValue) << range.id;
            EXPECT_GE (rawValue (rig.processor, index), range.min) << range.id;
            EXPECT_LE (rawValue (rig.processor, index), range.max) << range.id;
        }
        for (const auto& [host, count] : watch.begins)
            EXPECT_EQ (count, 1) << host;
        EXPECT_EQ (watch.begins.size(), expected.size());
        EXPECT_EQ (watch.ends, watch.begins);
        EXPECT_EQ (watch.open, 0);
        EXPECT_EQ (view.getSelectedNode(), c.node) << "the last node touched stays selected";

        // The node followed the pointer to where it was released (within the ranges).
        if (c.productId == 12 && c.node == 2)
        {
            const auto end = view.nodeCentre (c.node);
            EXPECT_NEAR (end.x, start.x + 25.0f, 0.5f);
            EXPECT_NEAR (end.y, start.y + 20.0f, 0.5f);
        }
    }
}

TEST (SpectrumView, RundelCutNodeSitsAboveItsBoostAndDraggingUpReducesTheCut)
{
    EditorRig rig (11);
    auto& view = *rig.view;
    setRaw (rig.processor, "low_cut", 6.0f);
    setRaw (rig.processor, "low_freq", 100.0f);
    const auto node2 = view.nodeCentre (1);
    EXPECT_NEAR (node2.x, view.xForFrequency (180.0), 0.01f);
    EXPECT_NEAR (node2.y, view.yForGain (-6.0), 0.01f);

    view.mouseDown (mouseAt (view, node2));
    view.mouseDrag (mouseAt (view, node2.translated (0.0f, -10.0f), true));
    view.mouseUp (mouseAt (view, node2.translated (0.0f, -10.0f), true));
    EXPECT_NEAR (rawValue (rig.processor, 1), 6.0f - 10.0f * 48.0f / 180.0f, 0.01f);
}

TEST (SpectrumView, WheelChangesQOnlyOnNodesWithAQ)
{
    EditorRig rig (11);
    auto& view = *rig.view;
    ParameterWatch watch (rig.processor);

    // Node 1 (low boost) has no Q: nothing changes, no gesture.
    view.mouseWheelMove (mouseAt (view, view.nodeCentre (0)), wheelBy (0.5f));
    EXPECT_TRUE (watch.changes.empty());
    EXPECT_TRUE (watch.begins.empty());

    // Node 3 (high boost) takes its bandwidth up by 2^0.5, in one gesture.
    const float before = rawValue (rig.processor, 6);
    view.mouseWheelMove (mouseAt (view, view.nodeCentre (2)), wheelBy (0.5f));
    EXPECT_NEAR (rawValue (rig.processor, 6), before * std::sqrt (2.0f), 0.01f);
    EXPECT_EQ (watch.begins.size(), 1u);
    EXPECT_EQ (watch.ends, watch.begins);

    // Limited to the range.
    for (int i = 0; i < 10; ++i)
        view.mouseWheelMove (mouseAt (view, view.nodeCentre (2)), wheelBy (1.0f));
    EXPECT_EQ (rawValue (rig.processor, 6), 3.0f);

    // Away from every node the selected node takes the wheel; with none selected nothing moves.
    view.mouseWheelMove (mouseAt (view, { 5.0f, 5.0f }), wheelBy (-1.0f));
    EXPECT_EQ (rawValue (rig.processor, 6), 3.0f);
    view.mouseDown (mouseAt (view, view.nodeCentre (2)));
    view.mouseUp (mouseAt (view, view.nodeCentre (2)));
    view.mouseWheelMove (mouseAt (view, { 5.0f, 5.0f }), wheelBy (-1.0f));
    EXPECT_EQ (rawValue (rig.processor, 6), 1.5f);
    EXPECT_EQ (watch.open, 0);
}

TEST (SpectrumView, DoubleClickResetsTheNodesParameters)
{
    EditorRig rig (15);
    auto& view = *rig.view;
    setRaw (rig.processor, "gain2", 9.0f);
    setRaw (rig.processor, "gain3", -6.0f);
    setRaw (rig.processor, "frequency", 1.3f);
    setRaw (rig.processor, "q", 4.0f);
    ParameterWatch watch (rig.processor);

    view.mouseDoubleClick (mouseAt (view, view.nodeCentre (1), false, 2));
    EXPECT_EQ (rawValue (rig.processor, 1), 0.0f);
    EXPECT_EQ (rawValue (rig.processor, 6), 1.0f);
    EXPECT_EQ (rawValue (rig.processor, 7), 1.0f);
    EXPECT_EQ (rawValue (rig.processor, 2), -6.0f) << "another band keeps its gain";
    EXPECT_EQ (watch.begins.size(), 3u);
    EXPECT_EQ (watch.ends, watch.begins);

    // Far from every node nothing happens.
    setRaw (rig.processor, "q", 4.0f);
    view.mouseDoubleClick (mouseAt (view, { 3.0f, 3.0f }, false, 2));
    EXPECT_EQ (rawValue (rig.processor, 7), 4.0f);
}

TEST (SpectrumView, MidSideSideNodesAreHitSevenPixelsLower)
{
    EditorRig rig (18);
    auto& view = *rig.view;
    const auto mid = view.nodeCentre (0), side = view.nodeCentre (2);
    EXPECT_EQ (side.x, mid.x);
    EXPECT_EQ (side.y, mid.y + 7.0f);

    view.mouseDown (mouseAt (view, mid));
    view.mouseUp (mouseAt (view, mid));
    EXPECT_EQ (view.getSelectedNode(), 0);
    view.mouseDown (mouseAt (view, side));
    EXPECT_EQ (view.getSelectedNode(), 2);

    // Dragging a side node to where it sits changes nothing: its 7 pixels are taken off.
    view.mouseDrag (mouseAt (view, side, true));
    view.mouseUp (mouseAt (view, side, true));
    EXPECT_NEAR (rawValue (rig.processor, 2), 0.0f, 1e-4f);
}

TEST (SpectrumView, ClosingTheEditorDuringADragEndsTheGesture)
{
    EditorRig rig (17);
    ParameterWatch watch (rig.processor);
    auto& view = *rig.view;
    const auto start = view.nodeCentre (0);
    view.mouseDown (mouseAt (view, start));
    view.mouseDrag (mouseAt (view, start.translated (10.0f, -20.0f), true));
    EXPECT_EQ (watch.open, 2);

    rig.editor.reset();
    EXPECT_EQ (watch.open, 0);
    EXPECT_EQ (watch.ends, watch.begins);
}

TEST (SpectrumView, BypassDrawsFlatCurvesAndEveryProductPaints)
{
    for (int id = 11; id <= 18; ++id)
    {
        EditorRig rig (id);
        rig.processor.bandReductions[0] = -6.0f;
        auto image = rig.view->createComponentSnapshot (rig.view->getLocalBounds(), false, 1.0f);
        EXPECT_EQ (image.getWidth(), 990);
    }

    // Product 18 bypassed with its shelves far from 0 dB: the curves lie on the 0 dB line.
    EditorRig rig (18);
    setRaw (rig.processor, "mid_low", 18.0f);
    setRaw (rig.processor, "side_low", -12.0f);
    const auto column = [&] (bool bypassed) {
        setRaw (rig.processor, "bypass", bypassed ? 1.0f : 0.0f);
        const auto image = rig.view->createComponentSnapshot (rig.view->getLocalBounds(), false, 1.0f);
        const int x = static_cast<int> (rig.view->xForFrequency (60.0));
        const auto atZero = image.getPixelAt (x, static_cast<int> (rig.view->yForGain (0.0)));
        return atZero.getGreen() > 150; // gold or teal, not the background
    };
    EXPECT_FALSE (column (false));
    EXPECT_TRUE (column (true));
}

//==============================================================================
// Photographs: each equaliser's editor with noise through the processor, written to
// test-output/editor/spectrum-<ID>.png for a person to look at.
TEST (SpectrumView, EditorPhotographsShowTheLiveSpectrumUnderTheCurves)
{
    const std::map<int, std::map<std::string, float>> settings = {
        { products::rundel, { { "low_boost", 8.0f }, { "low_cut", 5.0f }, { "high_boost", 6.0f }, { "high_cut", 4.0f } } },
        { products::mireth, { { "hpf", 60.0f }, { "low", 4.0f }, { "mid_gain", -6.0f }, { "mid_q", 2.0f }, { "high", 5.0f } } },
        { products::yaskel, { { "gain", 9.0f }, { "frequency", 6000.0f } } },
        { products::gorvan, { { "low_cut", 30.0f }, { "resonance", 2.0f }, { "boost", 8.0f } } },
        { products::tessar, { { "gain1", 6.0f }, { "gain2", -4.0f }, { "gain3", 3.0f }, { "gain4", -8.0f }, { "gain5", 5.0f }, { "gain6", 10.0f } } },
        { products::palomb, { { "gain1", 10.0f }, { "gain3", -6.0f }, { "gain6", 4.0f }, { "gain9", -10.0f }, { "gain12", 12.0f } } },
        { products::vintro, { { "range1", 6.0f }, { "range3", -12.0f }, { "threshold", -40.0f } } },
        { products::essary, { { "mid_low", 4.0f }, { "mid_high", -3.0f }, { "side_low", -8.0f }, { "side_high", 6.0f } } },
    };
    for (const auto& [id, changes] : settings)
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        Processor processor (id);
        processor.prepareToPlay (48000.0, 512);
        for (const auto& [name, value] : changes)
            setRaw (processor, name.c_str(), value);
        Editor editor (processor);
        auto& view = *editor.getSpectrumView();

        // White noise at -12 dBFS, two seconds, with the view draining on its ticks.
        playNoiseIntoView (processor, view, 188, static_cast<juce::int64> (id));
        view.analyseSpectrum();
        EXPECT_GT (view.getSpectrumDb()[200], -70.0f);

        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), false, 1.0f);
        auto folder = juce::File (KIV_TEST_OUTPUT_DIR).getChildFile ("editor");
        folder.createDirectory();
        const auto file = folder.getChildFile ("spectrum-" + juce::String (id) + ".png");
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }

        // The spectrum's fill reaches well up into the plot at 1 kHz.
        const auto viewImage = view.createComponentSnapshot (view.getLocalBounds(), false, 1.0f);
        const int x = static_cast<int> (view.xForFrequency (1000.0));
        const auto bottom = static_cast<float> (view.getHeight() - 32);
        const auto filled = viewImage.getPixelAt (x + 1, static_cast<int> (bottom - 20.0f));
        EXPECT_GT (filled.getBlue(), 0x30) << "fill above the bottom edge";
    }
}

// The same on screen: the editor in a window on the X display, noise through the processor
// while the view's own timer drains the FIFO, photographed from the screen as
// test-output/editor/spectrum-live-<ID>.png. Skips without a display.
TEST (SpectrumView, LiveSpectrumOnScreen)
{
    if (const auto reason = kivtest::xdisplay::unavailableReason(); ! reason.empty())
        GTEST_SKIP() << reason;
    kivtest::xdisplay::tolerateXErrors();

    for (int id = 11; id <= 18; ++id)
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        Processor processor (id);
        processor.prepareToPlay (48000.0, 512);
        setRaw (processor, processor.spec.params[0].id, processor.spec.params[0].max * 0.5f);
        Editor editor (processor);
        editor.addToDesktop (0);
        editor.setTopLeftPosition (20, 20);
        editor.setVisible (true);

        juce::Random random (static_cast<juce::int64> (id));
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 512);
        for (int tick = 0; tick < 24; ++tick)
        {
            for (int b = 0; b < 3; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample (ch, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
                processor.processBlock (buffer, midi);
            }
            kivtest::pumpMessages (33);
        }
        kivtest::pumpMessages (200);

        const auto image = kivtest::screenshot (editor);
        ASSERT_TRUE (image.isValid()) << "screen grab failed";
        kivtest::writePng (image, "spectrum-live-" + juce::String (id) + ".png");

        // The view drained the FIFO on its own ticks and its fill shows on screen at 1 kHz.
        auto& view = *editor.getSpectrumView();
        EXPECT_GT (view.getSpectrumDb()[43], -70.0f);
        const auto at = view.getBoundsInParent().getTopLeft().toFloat()
                        + juce::Point<float> (view.xForFrequency (1000.0) + 1.0f, static_cast<float> (view.getHeight() - 32 - 20));
        EXPECT_GT (image.getPixelAt (static_cast<int> (at.x), static_cast<int> (at.y)).getBlue(), 0x30);
    }
}

//==============================================================================
// Each product's help line names only what its nodes do.
TEST (SpectrumView, HelpLineNamesOnlyWhatTheNodesDo)
{
    const std::map<int, juce::String> expected {
        { 11, "Drag nodes: gain / frequency  |  wheel: Q  |  double-click: reset   |   FFT: stereo output, dBFS" },
        { 12, "Drag nodes: gain / frequency  |  wheel: Q  |  double-click: reset   |   FFT: stereo output, dBFS" },
        { 13, "Drag nodes: gain / frequency  |  wheel: slope  |  double-click: reset   |   FFT: stereo output, dBFS" },
        { 14, "Drag nodes: gain / frequency  |  wheel: Q  |  double-click: reset   |   FFT: stereo output, dBFS" },
        { 15, "Frequency and Q are linked across bands  |  vertical drag: individual gain  |  FFT: output" },
        { 16, "Drag nodes: gain  |  double-click: reset   |   FFT: stereo output, dBFS" },
        { 17, "Frequency and Q are linked across bands  |  vertical drag: individual range  |  FFT: output" },
        { 18, "Drag nodes: gain / frequency  |  double-click: reset   |   FFT: stereo output, dBFS" },
    };
    for (const auto& [id, line] : expected)
        EXPECT_EQ (kivspectrum::makeHelpLine (id, kivsuite::makeProductSpec (id)), line) << "ID " << id;
}

// Between bins the level is interpolated in dB: the bass reads as a line, not as steps.
TEST (SpectrumView, LevelIsInterpolatedBetweenBins)
{
    std::array<float, 8> bins { -10.0f, -60.0f, -50.0f, -40.0f, -40.0f, -20.0f, -30.0f, -90.0f };
    const double binHz = 48000.0 / 2048.0;
    struct Case
    {
        double bin;
        float level;
    };
    const Case cases[] = {
        { 0.0, -60.0f }, // below bin 1: bin 1 (DC is never shown)
        { 1.0, -60.0f },
        { 1.5, -55.0f },
        { 2.25, -47.5f },
        { 4.5, -30.0f },
        { 7.0, -90.0f },
        { 50.0, -90.0f } // above the last bin: the last bin
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (kivspectrum::spectrumLevelAt (bins.data(), static_cast<int> (bins.size()), c.bin * binHz, binHz), c.level) << c.bin;

    // Neighbouring pixel columns in the bass no longer share one bin's level.
    EXPECT_LT (kivspectrum::spectrumLevelAt (bins.data(), 8, 1.2 * binHz, binHz),
               kivspectrum::spectrumLevelAt (bins.data(), 8, 1.3 * binHz, binHz) - 0.5f);
}

namespace
{
/** Rows of an image region that hold a pixel of this colour (within a small tolerance). */
int inkRows (const juce::Image& image, juce::Rectangle<int> region, juce::Colour ink)
{
    int rows = 0;
    for (int y = region.getY(); y < region.getBottom(); ++y)
    {
        bool found = false;
        for (int x = region.getX(); x < region.getRight() && ! found; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            found = std::abs (p.getRed() - ink.getRed()) < 24 && std::abs (p.getGreen() - ink.getGreen()) < 24
                    && std::abs (p.getBlue() - ink.getBlue()) < 24;
        }
        rows += found ? 1 : 0;
    }
    return rows;
}
} // namespace

// At the editor's largest size the view's text and node numbers are half as large again as at
// the design size; the large view is photographed as test-output/editor/spectrum-large.png.
TEST (SpectrumView, TextAndNodeNumbersScaleWithTheEditor)
{
    constexpr int equaliser = 12;
    const juce::Colour titleInk (0xffd5e1e5);

    const auto measure = [&] (int editorWidth, juce::Image* photograph) {
        Processor processor (equaliser);
        processor.prepareToPlay (48000.0, 512);
        setRaw (processor, "mid_gain", 9.0f);
        setRaw (processor, "low", 6.0f);
        Editor editor (processor);
        editor.setSize (editorWidth, editorWidth * editor.getHeight() / 1100);
        auto& view = *editor.getSpectrumView();

        playNoiseIntoView (processor, view, 96, 12);

        const auto image = view.createComponentSnapshot (view.getLocalBounds(), false, 1.0f);
        if (photograph != nullptr)
        {
            // On the X display when there is one, as a host shows the editor; else off screen.
            if (kivtest::xdisplay::unavailableReason().empty())
            {
                kivtest::xdisplay::tolerateXErrors();
                editor.addToDesktop (0);
                editor.setTopLeftPosition (20, 20);
                editor.setVisible (true);
                kivtest::pumpMessages (300);
                *photograph = kivtest::screenshot (editor);
            }
            if (! photograph->isValid())
                *photograph = editor.createComponentSnapshot (editor.getLocalBounds(), false, 1.0f);
        }

        // The title's letters in the band above the plot; a node's number (black ink) in its dot.
        const auto s = static_cast<float> (view.getWidth()) / 990.0f;
        const int title = inkRows (image, { 0, 0, view.getWidth() / 3, static_cast<int> (28.0f * s) }, titleInk);
        const auto node = view.nodeCentre (2);
        const float inner = 0.8f * 7.0f * s; // inside the dot, clear of its rim
        int number = 0;
        for (int y = static_cast<int> (node.y - inner); y <= static_cast<int> (node.y + inner); ++y)
        {
            bool dark = false;
            for (int x = static_cast<int> (node.x - inner); x <= static_cast<int> (node.x + inner) && ! dark; ++x)
                dark = juce::Point<float> (static_cast<float> (x), static_cast<float> (y)).getDistanceFrom (node) < inner
                       && image.getPixelAt (x, y).getBrightness() < 0.35f;
            number += dark ? 1 : 0;
        }
        return std::make_tuple (view.getWidth(), title, number);
    };

    juce::Image large;
    const auto [designWidth, designTitle, designNumber] = measure (1100, nullptr);
    const auto [largeWidth, largeTitle, largeNumber] = measure (1650, &large);
    EXPECT_EQ (designWidth, 990);
    EXPECT_EQ (largeWidth, 1485);
    ASSERT_GT (designTitle, 4);
    ASSERT_GT (designNumber, 3);
    EXPECT_NEAR (static_cast<double> (largeTitle) / designTitle, 1.5, 0.25);
    EXPECT_NEAR (static_cast<double> (largeNumber) / designNumber, 1.5, 0.35);

    ASSERT_TRUE (large.isValid());
    EXPECT_EQ (large.getWidth(), 1650);
    kivtest::writePng (large, "spectrum-large.png");
}
