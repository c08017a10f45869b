/*
 * Draws the output spectrum with the equaliser's response curves over it, and lets the user move
 * numbered nodes that write the plug-in's parameters. A timer tick pulls audio blocks from the
 * fifo into decaying bin levels and then repaints. Node positions are not stored: painting and hit
 * testing both derive them from the current parameter values, so a change made by the host moves
 * the nodes too. The mouse methods turn pixels back into values with the inverse of the drawing's
 * axis formulas, so the two sides must be changed together. Parameter writes from the mouse are
 * wrapped in begin and end gestures for the host.
 */
#include "editor/SpectrumView.h"

#include "editor/EditorFonts.h"
#include "engines/dynamics/EqualiserGraphs.h"
#include "plugin/ParameterLayout.h"

#include <algorithm>
#include <cmath>

namespace kivspectrum
{
namespace
{
    constexpr double pi = 3.14159265358979323846;

    // The plot inside the view at its design width: margins for the labels left and right, the
    // title above and the axis numbers and help line below. Everything drawn, and the distances
    // the mouse is measured by, grow with the view as the editor grows.
    constexpr float designWidth = 990.0f;
    constexpr float designPlotLeft = 42.0f;
    constexpr float designPlotTop = 28.0f;
    // The totals of both sides: 42 left and 42 right here, and 28 above and 32 below for the
    // vertical margins.
    constexpr float designHorizontalMargins = 84.0f;
    constexpr float designVerticalMargins = 60.0f;
    constexpr double lowestHz = 20.0;
    constexpr double highestHz = 20000.0;
    constexpr double highestShare = 0.45; // of the sample rate, as the section designs allow
    constexpr double plotRangeDb = 48.0;  // +-24 dB fill the plot
    constexpr double displayLimitDb = 24.0;
    constexpr double fftRangeDb = 96.0;

    // With 2048 samples (squared, 2^22) a full-scale sine under a Hann window peaks at 2048 / 4 =
    // 512. 512 squared times this factor is 0.5 per channel, so the same sine in both channels
    // adds up to 1, or 0 dBFS. Another transform length needs another factor.
    constexpr double powerScale = 8.0 / 4194304.0; // 8 / 2^22: Hann window and both sides of the spectrum
    constexpr float peakFallPerBlockDb = 4.0f;
    constexpr float peakFallPerIdleTickDb = 1.5f;

    constexpr float designHitRadius = 24.0f;
    constexpr float designNodeRadius = 7.0f;
    constexpr float designSideNodeDrop = 7.0f; // lowered nodes sit this far below their gain

    const juce::Colour background (0xff0d151b);
    const juce::Colour labelColour (0xffb0bec5);
    const juce::Colour titleColour (0xffd5e1e5);
    const juce::Colour spectrumColour (0xff69aab5);
    const juce::Colour goldCurve (0xffefc478);
    const juce::Colour tealCurve (0xff82d9cf);
    // Node numbers: black to the eye, but not the pure black of a host's empty window, so that
    // an unpainted pixel is never mistaken for a number's stroke (or the reverse).
    const juce::Colour numberInk (0xff080808);

    /** The view's size relative to its design width (exactly 1 there). */
    float scaleOf (const juce::Component& view) noexcept
    {
        const auto width = static_cast<float> (view.getWidth());
        return width > 0.0f ? width / designWidth : 1.0f;
    }
} // namespace

//==============================================================================
std::vector<EqNode> makeEqNodes (int productId)
{
    const auto spectrum = kivsuite::productFacts (productId).spectrum;
    const auto spec = kivsuite::makeProductSpec (productId);

    std::vector<EqNode> nodes;
    for (int k = 0; k < spectrum.nodeCount; ++k)
    {
        const auto& n = spectrum.nodes[static_cast<std::size_t> (k)];
        // A negative index means that the node has no such parameter. The drawing, dragging and
        // reset code tests for it, so a node may move in one direction only or ignore the wheel.
        nodes.push_back ({ kivsuite::parameterIndex (spec, n.gain), kivsuite::parameterIndex (spec, n.frequency), kivsuite::parameterIndex (spec, n.q),
                           n.defaultHz, n.frequencyScale, n.gainScale, n.lowered });
    }
    return nodes;
}

int curveCount (int productId) noexcept
{
    return kivsuite::productFacts (productId).spectrum.curves;
}

// Designs the filters anew on each call, which suits single queries. The paint method keeps its
// own designed equaliser per curve instead, since it asks for hundreds of frequencies.
std::complex<double> eqResponse (int productId, const float* values, double frequency, double sampleRate,
                                 const float* bandGains, int curve)
{
    // A curve the product does not have reads as unity gain, 0 dB.
    if (curve < 0 || curve >= curveCount (productId))
        return { 1.0, 0.0 };

    // Vintro's curve 1 without band gains is the bells at rest.
    const std::array<float, 4> resting {};
    const auto graph = kivsuite::equaliserGraph (productId, values, curve, bandGains != nullptr ? bandGains : resting.data());
    kivsuite::DesignedEqualiser designed;
    designed.design (graph, sampleRate);
    return designed.response (frequency);
}

juce::String makeHelpLine (int productId, const kivsuite::ProductSpec& spec)
{
    using kivsuite::SpectrumStyle;
    const auto style = kivsuite::productFacts (productId).spectrum.style;
    if (style == SpectrumStyle::dynamicRanges || style == SpectrumStyle::linkedGains)
        return juce::String ("Frequency and Q are linked across bands  |  vertical drag: individual ")
               + (style == SpectrumStyle::dynamicRanges ? "range" : "gain") + "  |  FFT: output";

    // The line is put together from what the nodes can do. Nodes with gain, frequency and a Q give
    // "Drag nodes: gain / frequency  |  wheel: Q  |  double-click: reset", followed by the FFT
    // note.
    bool gain = false, frequency = false;
    juce::String wheel;
    for (const auto& n : makeEqNodes (productId))
    {
        gain = gain || n.gainParam >= 0;
        frequency = frequency || n.freqParam >= 0;
        // The first node with a wheel parameter names it for the whole line; later nodes are not
        // consulted.
        if (n.qParam >= 0 && n.qParam < spec.paramCount && wheel.isEmpty())
        {
            // A width in Q is called so; another control on the wheel goes by its own name.
            const auto& q = spec.params[n.qParam];
            wheel = juce::String (q.unit) == "Q" ? juce::String ("Q") : juce::String (q.name).toLowerCase();
        }
    }

    juce::StringArray parts;
    if (gain || frequency)
        parts.add ("Drag nodes: " + juce::String (gain && frequency ? "gain / frequency" : gain ? "gain"
                                                                                                : "frequency"));
    if (wheel.isNotEmpty())
        parts.add ("wheel: " + wheel);
    parts.add ("double-click: reset");
    return parts.joinIntoString ("  |  ") + "   |   FFT: stereo output, dBFS";
}

float spectrumLevelAt (const float* binLevelsDb, int bins, double frequencyHz, double binHz) noexcept
{
    // Interpolation needs two bins. The negated comparison also turns away a NaN spacing, which a
    // plain test for binHz <= 0 would let through.
    if (binLevelsDb == nullptr || bins < 2 || ! (binHz > 0.0))
        return floorDb;

    // Starting at 1 keeps the DC bin out of the picture. With bins 23.4375 Hz apart, 20 Hz would
    // fall at 0.85 and is read from bin 1, while 1000 Hz falls at 42.67, two thirds of the way
    // from bin 42 to bin 43.
    const double position = std::min (std::max (frequencyHz / binHz, 1.0), static_cast<double> (bins - 1));
    const auto lower = static_cast<int> (std::floor (position));
    // At the last bin both indices are the same, so the read stays inside the array.
    const auto upper = std::min (lower + 1, bins - 1);
    const auto fraction = static_cast<float> (position - lower);
    return binLevelsDb[lower] + fraction * (binLevelsDb[upper] - binLevelsDb[lower]);
}

//==============================================================================
View::View (int id, const kivsuite::ProductSpec& productSpec, juce::AudioProcessorValueTreeState& tree,
            const SpectrumFifo& feed, const std::atomic<float>* reductions)
    : productId (id), style (kivsuite::productFacts (id).spectrum.style), spec (productSpec), parameters (tree), fifo (feed), bandReductions (reductions)
{
    spectrumDb.fill (floorDb);
    nodes = makeEqNodes (productId);
    // Room for the gestures of one node, at most gain, frequency and Q, without allocating during
    // a drag.
    gestureParams.reserve (4);

    // A Hann window: 0 at both ends and close to 1 in the middle. It fades the block's edges,
    // which would otherwise smear a tone over many bins.
    for (int n = 0; n < fftSize; ++n)
        window[static_cast<std::size_t> (n)] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * pi * n / (fftSize - 1)));

    // Index i here matches index i in spec.params. An id the tree does not know leaves a null
    // pointer, kept in the list so that later indices do not shift; parameterValue reads it as 0.
    for (int i = 0; i < spec.paramCount; ++i)
        rawValues.push_back (parameters.getRawParameterValue (spec.params[i].id));

    setName ("Interactive spectrum EQ");
    // Takes up blocks already waiting in the fifo, so the first paint can show a spectrum. With
    // none waiting the levels stay at the floor.
    analyseSpectrum();
}

View::~View()
{
    // Stopping the timer first keeps a tick from arriving during destruction. A view closed in the
    // middle of a drag still sends the host the end of its gestures.
    stopTimer();
    endAllGestures();
}

//==============================================================================
double View::sampleRateNow() const noexcept
{
    const double rate = fifo.sampleRate != nullptr ? fifo.sampleRate->load (std::memory_order_relaxed) : 48000.0;
    // A missing, zero, negative or non-finite rate falls back to 48000, so the axis and the bin
    // spacing can divide by it.
    return std::isfinite (rate) && rate > 0.0 ? rate : 48000.0;
}

double View::maximumFrequency() const noexcept
{
    // At 44100 Hz the axis ends at 19845 Hz, at 48000 Hz it reaches the full 20000, and at 22050
    // Hz it stops at 9922.5.
    return std::min (highestShare * sampleRateNow(), highestHz);
}

// A logarithmic axis: equal frequency ratios take equal widths. With 20 to 20000 Hz at the design
// width the plot is 906 pixels wide, and 200 Hz, one decade of three, lies at 42 + 302 = 344.
// Frequencies outside the axis land on its ends.
float View::xForFrequency (double hz) const noexcept
{
    const double fmax = maximumFrequency();
    const double limited = std::min (std::max (hz, lowestHz), fmax);
    const float scale = scaleOf (*this);
    const auto pw = static_cast<double> (static_cast<float> (getWidth()) - designHorizontalMargins * scale);
    return static_cast<float> (designPlotLeft * scale + pw * std::log (limited / lowestHz) / std::log (fmax / lowestHz));
}

float View::yForGain (double db) const noexcept
{
    const float scale = scaleOf (*this);
    const auto ph = static_cast<double> (static_cast<float> (getHeight()) - designVerticalMargins * scale);
    const double yc = designPlotTop * scale + ph / 2.0;
    // Gain is subtracted because y grows downwards. With a plot 300 pixels high at design scale
    // the centre is at 28 + 150 = 178, and +12 dB lies 75 pixels above it, at 103.
    return static_cast<float> (yc - ph * db / plotRangeDb);
}

bool View::isLoweredNode (int k) const noexcept
{
    return k >= 0 && k < static_cast<int> (nodes.size()) && nodes[static_cast<std::size_t> (k)].lowered;
}

// Needs a valid k, since the node is read without a check. Painting and hit testing both use this
// point, so a node is grabbed exactly where it is drawn.
juce::Point<float> View::nodeCentre (int k) const
{
    const auto& n = nodes[static_cast<std::size_t> (k)];
    // The scale turns the parameter's own unit into Hz: a scale of 1000 makes 2.5 into 2500 Hz. A
    // node without a frequency parameter stays at its default frequency.
    const double hz = n.freqParam < 0 ? n.defaultHz : static_cast<double> (parameterValue (n.freqParam)) * n.freqScale;
    double db = n.gainParam < 0 ? 0.0 : static_cast<double> (parameterValue (n.gainParam)) * n.gainScale;
    // A gain beyond the plot is pinned to its edge, where the node can still be seen and grabbed.
    db = std::min (std::max (db, -displayLimitDb), displayLimitDb);
    return { xForFrequency (hz), yForGain (db) + (isLoweredNode (k) ? designSideNodeDrop * scaleOf (*this) : 0.0f) };
}

float View::parameterValue (int index) const noexcept
{
    // An unknown index or parameter reads as 0. The values come in the parameter's own units, not
    // normalised to 0..1.
    if (index < 0 || index >= static_cast<int> (rawValues.size()) || rawValues[static_cast<std::size_t> (index)] == nullptr)
        return 0.0f;
    return rawValues[static_cast<std::size_t> (index)]->load (std::memory_order_relaxed);
}

juce::RangedAudioParameter* View::parameterAt (int index) const
{
    if (index < 0 || index >= spec.paramCount)
        return nullptr;
    return parameters.getParameter (spec.params[index].id);
}

void View::setParameter (int index, float value)
{
    if (auto* parameter = parameterAt (index))
    {
        // Safe to index here because parameterAt has already refused an index outside the list.
        const auto& range = spec.params[index];
        // The limit is applied in the parameter's own units and the result is normalised
        // afterwards, as the host interface expects. Callers can therefore pass a value from a
        // pointer far outside the plot.
        const float limited = std::min (std::max (value, range.min), range.max);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (limited));
    }
}

void View::beginGesture (int index)
{
    // The list holds each open parameter once, so a begin is matched by exactly one end even when
    // two of a node's indices are equal. A negative index is a direction the node lacks.
    if (index < 0 || std::find (gestureParams.begin(), gestureParams.end(), index) != gestureParams.end())
        return;
    if (auto* parameter = parameterAt (index))
    {
        parameter->beginChangeGesture();
        gestureParams.push_back (index);
    }
}

void View::endAllGestures()
{
    for (const int index : gestureParams)
        if (auto* parameter = parameterAt (index))
            parameter->endChangeGesture();
    gestureParams.clear();
}

int View::hitTestNode (juce::Point<float> position) const
{
    int best = -1;
    // Starting from the hit radius means that a node at that distance or further does not count,
    // and each nearer one then lowers the limit.
    float bestDistance = designHitRadius * scaleOf (*this);
    for (int k = 0; k < static_cast<int> (nodes.size()); ++k)
    {
        const float distance = nodeCentre (k).getDistanceFrom (position);
        if (distance < bestDistance) // a tie keeps the lower index
        {
            best = k;
            bestDistance = distance;
        }
    }
    return best;
}

//==============================================================================
void View::mouseDown (const juce::MouseEvent& e)
{
    // Closes anything left open by an earlier drag whose release did not arrive, before new
    // gestures begin.
    endAllGestures();
    // A click away from the nodes gives -1, which clears the selection; the drag that follows then
    // does nothing.
    selectedNode = hitTestNode (e.position);
    if (selectedNode >= 0)
    {
        const auto& n = nodes[static_cast<std::size_t> (selectedNode)];
        // Both directions are opened at once, even if the pointer later moves along one axis. The
        // wheel parameter has its own gesture in mouseWheelMove.
        beginGesture (n.gainParam);
        beginGesture (n.freqParam);
    }
    repaint();
}

void View::mouseDrag (const juce::MouseEvent& e)
{
    if (selectedNode < 0 || selectedNode >= static_cast<int> (nodes.size()))
        return;

    const auto& n = nodes[static_cast<std::size_t> (selectedNode)];
    const float scale = scaleOf (*this);
    const float plotLeft = designPlotLeft * scale;
    const auto pw = static_cast<float> (getWidth()) - designHorizontalMargins * scale;
    const auto ph = static_cast<float> (getHeight()) - designVerticalMargins * scale;
    const float yc = designPlotTop * scale + ph / 2.0f;

    if (n.freqParam >= 0 && pw > 0.0f)
    {
        // The inverse of xForFrequency. Half way across a plot ending at 20000 Hz, t = 0.5 gives
        // 20 * sqrt (1000), about 632 Hz; a pointer beyond the plot holds the nearer end.
        const double t = std::min (std::max (static_cast<double> ((e.position.x - plotLeft) / pw), 0.0), 1.0);
        const double hz = lowestHz * std::pow (maximumFrequency() / lowestHz, t);
        setParameter (n.freqParam, static_cast<float> (hz / n.freqScale));
    }
    if (n.gainParam >= 0 && ph > 0.0f)
    {
        // Takes away the drop that nodeCentre added, so that a lowered node stays under the
        // pointer instead of reading 7 design pixels too low.
        const float offset = isLoweredNode (selectedNode) ? designSideNodeDrop * scale : 0.0f;
        // The inverse of yForGain: 75 pixels above the centre of a 300-pixel plot is 75 * 48 / 300
        // = 12 dB, then divided by the node's scale into the parameter's unit. setParameter
        // applies the range.
        const float db = (yc + offset - e.position.y) * static_cast<float> (plotRangeDb) / ph / n.gainScale;
        setParameter (n.gainParam, db);
    }
    repaint();
}

void View::mouseUp (const juce::MouseEvent&)
{
    endAllGestures();
}

void View::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int hit = hitTestNode (e.position);
    if (hit < 0)
        return;

    // Closes whatever is open, so the reset reaches the host as gestures of its own.
    endAllGestures();
    const auto& n = nodes[static_cast<std::size_t> (hit)];
    for (const int index : { n.gainParam, n.freqParam, n.qParam })
        if (index >= 0)
        {
            // The gestures are opened one by one but closed together after the loop, so the node's
            // parameters overlap as one action.
            beginGesture (index);
            setParameter (index, spec.params[index].defaultValue);
        }
    endAllGestures();
    repaint();
}

void View::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    int k = hitTestNode (e.position);
    // The node under the pointer comes first; away from any node the wheel goes on adjusting the
    // selected one.
    if (k < 0)
        k = selectedNode;
    if (k < 0 || k >= static_cast<int> (nodes.size()))
        return;
    const int q = nodes[static_cast<std::size_t> (k)].qParam;
    if (q < 0)
        return;

    // A wheel movement has no release event to wait for, so each event opens and closes a complete
    // gesture.
    endAllGestures();
    beginGesture (q);
    // The step is a ratio, not a sum: a delta of 0.5 turns 2 into 2.83 and a delta of -0.5 brings
    // it back, so it feels alike at low and high values until the range stops it.
    setParameter (q, parameterValue (q) * std::exp2 (wheel.deltaY));
    endAllGestures();
    repaint();
}

//==============================================================================
int View::analyseSpectrum()
{
    if (fifo.frames == nullptr)
        return 0;

    int blocks = 0;
    // The cap limits the time spent on the message thread. Blocks beyond it stay for the next
    // tick.
    while (blocks < maximumBlocksPerTick)
    {
        if (! fifo.frames->read (block.data(), static_cast<std::uint32_t> (fftSize)))
            break;

        // Cleared for every block, because the two channels are summed into it below.
        power.fill (0.0);
        for (std::size_t channel = 0; channel < 2; ++channel)
        {
            for (std::size_t n = 0; n < static_cast<std::size_t> (fftSize); ++n)
                timeData[n] = { block[n][channel] * window[n], 0.0f };
            fft.perform (timeData.data(), frequencyData.data(), false);
            for (std::size_t k = 0; k < static_cast<std::size_t> (binCount); ++k)
            {
                const auto re = static_cast<double> (frequencyData[k].real());
                const auto im = static_cast<double> (frequencyData[k].imag());
                // Powers are added rather than samples, so channels of opposite polarity do not
                // cancel in the display.
                power[k] += (re * re + im * im) * powerScale;
            }
        }

        for (std::size_t k = 0; k < static_cast<std::size_t> (binCount); ++k)
        {
            // The lower limit keeps silence away from the logarithm of 0 and gives -100 dB at the
            // least.
            const auto level = static_cast<float> (10.0 * std::log10 (std::max (power[k], 1e-10)));
            // A louder bin rises at once and a quieter one falls slowly: -20 dB followed by
            // silence reads -24, then -28. The fall is counted per block, so several blocks in a
            // tick lower it several times.
            spectrumDb[k] = std::max (spectrumDb[k] - peakFallPerBlockDb, level);
        }
        ++blocks;
    }

    // Without new audio, for example when the host has stopped, the picture still sinks to the
    // floor at 1.5 dB a tick instead of freezing.
    if (blocks == 0)
        for (auto& level : spectrumDb)
            level = std::max (level - peakFallPerIdleTickDb, floorDb);
    return blocks;
}

void View::timerCallback()
{
    analyseSpectrum();
    repaint();
}

//==============================================================================
void View::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const float s = scaleOf (*this);
    const float plotLeft = designPlotLeft * s;
    const float plotTop = designPlotTop * s;
    const float pw = w - designHorizontalMargins * s;
    const float ph = h - designVerticalMargins * s;
    const double fs = sampleRateNow();
    const double fmax = maximumFrequency();
    // Counts whole pixel columns. In a view narrower than its margins this is negative, and the
    // drawing loops below do not run.
    const auto iw = static_cast<int> (std::floor (pw));

    g.setColour (background);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);

    // Frequency grid.
    g.setFont (kivplugin::editorFont (11.0f * s, false));
    for (const double f : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        // The list is in ascending order, so the first frequency above the axis ends it. At 44100
        // Hz the 20k line is left out, because the axis stops at 19845.
        if (f > fmax)
            break;
        const float x = xForFrequency (f);
        g.setColour (juce::Colours::white.withAlpha (0.09f));
        g.fillRect (x, plotTop, 1.0f, ph);
        g.setColour (labelColour);
        const auto label = f < 1000.0 ? juce::String (static_cast<int> (f)) : juce::String (static_cast<int> (f / 1000.0)) + "k";
        g.drawText (label, juce::Rectangle<float> (x - 18.0f * s, plotTop + ph + 3.0f * s, 36.0f * s, 16.0f * s), juce::Justification::centred);
    }

    // Level grid, with the equaliser's gains on the left and the FFT's levels on the right.
    const int gains[] = { -24, -12, 0, 12, 24 };
    // Paired with gains by index, since both scales share the same lines. The spectrum covers 96
    // dB where the gains cover 48, so the 0 dB gain line is also the -48 dBFS line.
    const int fftLevels[] = { -96, -72, -48, -24, 0 };
    for (std::size_t i = 0; i < std::size (gains); ++i)
    {
        const float y = yForGain (gains[i]);
        g.setColour (juce::Colours::white.withAlpha (gains[i] == 0 ? 0.25f : 0.08f));
        g.fillRect (plotLeft, y, pw, 1.0f);
        g.setColour (labelColour);
        g.drawText (juce::String (gains[i]), juce::Rectangle<float> (0.0f, y - 7.0f * s, 37.0f * s, 14.0f * s), juce::Justification::centredRight);
        g.drawText (juce::String (fftLevels[i]), juce::Rectangle<float> (w - 38.0f * s, y - 7.0f * s, 35.0f * s, 14.0f * s), juce::Justification::centredLeft);
    }

    // Spectrum fill.
    const double ratio = fmax / lowestHz;
    // The same logarithmic axis as xForFrequency, read backwards from a column offset inside the
    // plot.
    const auto columnHz = [&] (int i) { return pw > 0.0f ? lowestHz * std::pow (ratio, i / static_cast<double> (pw)) : lowestHz; };
    juce::Path spectrum;
    // The outline starts and ends on the plot's lower edge, so that closing it fills the area
    // under the spectrum.
    spectrum.startNewSubPath (plotLeft, plotTop + ph);
    for (int i = 0; i <= iw; ++i)
    {
        const auto range = static_cast<float> (fftRangeDb); // -96 .. 0 dBFS over the plot's height
        const float levelDb = spectrumLevelAt (spectrumDb.data(), binCount, columnHz (i), fs / fftSize);
        // -48 dBFS gives (-48 + 96) / 96 = 0.5, half the plot's height. Levels below -96 lie on
        // the lower edge and those above 0 on the upper.
        const float level = juce::jlimit (0.0f, 1.0f, (levelDb + range) / range);
        spectrum.lineTo (plotLeft + static_cast<float> (i), plotTop + ph - level * ph);
    }
    spectrum.lineTo (plotLeft + pw, plotTop + ph);
    spectrum.closeSubPath();
    g.setColour (spectrumColour.withAlpha (0.28f));
    g.fillPath (spectrum);

    // Response curves from the current settings.
    std::array<float, kivsuite::maxParameters> values {};
    for (int i = 0; i < spec.paramCount && i < kivsuite::maxParameters; ++i)
        values[static_cast<std::size_t> (i)] = parameterValue (i);
    // Stays at zero when there are no reductions to read. Otherwise bandReductions must point to
    // at least four values.
    std::array<float, 4> bandGains {};
    if (bandReductions != nullptr)
        for (std::size_t b = 0; b < bandGains.size(); ++b)
            bandGains[b] = bandReductions[b].load (std::memory_order_relaxed);
    const auto* bypass = parameters.getRawParameterValue (kivplugin::bypassParameterId);
    const bool bypassed = bypass != nullptr && bypass->load (std::memory_order_relaxed) > 0.5f;

    for (int curve = 0; curve < curveCount (productId); ++curve)
    {
        kivsuite::DesignedEqualiser designed;
        // Designed once per curve and then asked for each column; designing inside the loop would
        // repeat the same work for every point.
        designed.design (kivsuite::equaliserGraph (productId, values.data(), curve, bandGains.data()), fs);
        juce::Path path;
        // Every second column is enough for a smooth line and halves the number of responses
        // computed.
        for (int i = 0; i <= iw; i += 2)
        {
            double db = 0.0;
            // Under bypass the curves become flat lines at 0 dB, while the nodes keep showing
            // their settings.
            if (! bypassed)
            {
                const double magnitude = std::abs (designed.response (columnHz (i)));
                // A magnitude of 1e-8 or less, including 0, skips the logarithm and goes straight
                // to the lower edge. Everything else is held to +-24 dB so that the line stays in
                // the plot.
                db = magnitude <= 1e-8 ? -displayLimitDb : std::min (std::max (20.0 * std::log10 (magnitude), -displayLimitDb), displayLimitDb);
            }
            const juce::Point<float> point (plotLeft + static_cast<float> (i), yForGain (db));
            if (i == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }
        g.setColour (curve == 0 ? goldCurve : tealCurve);
        g.strokePath (path, juce::PathStrokeType ((curve == 0 ? 2.0f : 2.5f) * s));
    }

    // Numbered nodes.
    const float nodeRadius = designNodeRadius * s;
    g.setFont (kivplugin::editorFont (10.0f * s, false));
    for (int k = 0; k < static_cast<int> (nodes.size()); ++k)
    {
        const auto c = nodeCentre (k);
        // Steps around the colour circle so that neighbouring nodes differ clearly. The seventh
        // node gets 0.09 + 0.93 = 1.02, which wraps to 0.02.
        const float hue = std::fmod (0.09f + 0.155f * static_cast<float> (k), 1.0f);
        g.setColour (juce::Colour::fromHSV (hue, 0.65f, 0.98f, 1.0f));
        g.fillEllipse (c.x - nodeRadius, c.y - nodeRadius, 2.0f * nodeRadius, 2.0f * nodeRadius);
        if (k == selectedNode)
        {
            g.setColour (juce::Colours::white);
            g.drawEllipse (c.x - 10.0f * s, c.y - 10.0f * s, 20.0f * s, 20.0f * s, 1.5f * s);
        }
        g.setColour (numberInk);
        g.drawText (juce::String (k + 1), juce::Rectangle<float> (c.x - nodeRadius, c.y - nodeRadius, 2.0f * nodeRadius, 2.0f * nodeRadius),
                    juce::Justification::centred);
    }

    // Title and help line.
    g.setFont (kivplugin::editorFont (11.0f * s, false));
    g.setColour (titleColour);
    using kivsuite::SpectrumStyle;
    const juce::String title = style == SpectrumStyle::dynamicRanges ? "DYNAMIC EQ  /  gold: range  |  teal: active response"
                               : style == SpectrumStyle::midSide     ? "MID / SIDE EQ  /  gold: mid  |  teal: side"
                                                                     : "SPECTRUM EQ  /  gold: filter response";
    g.drawText (title, juce::Rectangle<float> (14.0f * s, 5.0f * s, w - 28.0f * s, 18.0f * s), juce::Justification::centredLeft);

    const auto help = makeHelpLine (productId, spec);
    g.setColour (labelColour);
    g.drawText (help, juce::Rectangle<float> (12.0f * s, h - 19.0f * s, w - 24.0f * s, 16.0f * s), juce::Justification::centredLeft);
}

} // namespace kivspectrum
