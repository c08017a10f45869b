#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "catalogue/ProductFacts.h"
#include "catalogue/ProductSpec.h"
#include "plugin/Processor.h"

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <vector>

/** The interactive equaliser display of the products with a spectrum feed: a live FFT of the
    processor's stereo output behind the response of the product's current settings, with
    numbered nodes that drag gain and frequency, take the wheel for Q and reset on
    double-click. Message thread only; it never touches the audio path. */
namespace kivspectrum
{

/** Stereo output frames queued by the audio thread; the view is the one reader. */
using SpectrumFrames = kivplugin::Processor::SpectrumFeed;

/** The processor's spectrum feed as the view sees it: the queue of frames and the sample rate
    of the last preparation. */
struct SpectrumFifo
{
    SpectrumFrames* frames = nullptr;
    const std::atomic<double>* sampleRate = nullptr;
};

/** A draggable point of the display. Parameter indices are catalogue indices, -1 for none. */
struct EqNode
{
    int gainParam = -1;
    int freqParam = -1;
    int qParam = -1;
    float defaultHz = 1000.0f; // the node's frequency without a frequency parameter
    float freqScale = 1.0f;
    float gainScale = 1.0f;
    bool lowered = false; // drawn sideNodeDrop below its gain, apart from a node at the same place
};

inline constexpr int fftOrder = 11;
inline constexpr int fftSize = 1 << fftOrder;
inline constexpr int binCount = fftSize / 2;
inline constexpr int maximumBlocksPerTick = 8;
inline constexpr float floorDb = -100.0f;

/** The nodes of a product, from its facts, with their parameters resolved to catalogue
    indices (none for a product without a spectrum view). */
std::vector<EqNode> makeEqNodes (int productId);

/** The response of a product's settings at a frequency: the same section designs as the
    dynamics engine, then output gain and mix. `values` are the parameter values in catalogue
    order; `bandGains` (four values, may be null) are Vintro's active band gains for curve 1.
    Vintro and Essary have two curves (0 and 1); any other product or curve is flat. */
std::complex<double> eqResponse (int productId, const float* values, double frequency, double sampleRate,
                                 const float* bandGains, int curve);

/** How many curves a product draws, as its facts say: two for Vintro and Essary, one for the
    other equalisers, none for a product without a spectrum view. */
int curveCount (int productId) noexcept;

/** The help line under the plot: what dragging, the wheel and a double-click do to this
    product's nodes, naming only what its nodes have (no frequency or Q for the graphic bands). */
juce::String makeHelpLine (int productId, const kivsuite::ProductSpec& spec);

/** The spectrum's level at a frequency: the analysed bins interpolated linearly in dB, so that
    the few bins of the bass read as a line rather than as steps. Bin 0 (DC) is never used. */
float spectrumLevelAt (const float* binLevelsDb, int bins, double frequencyHz, double binHz) noexcept;

//==============================================================================
class View final : public juce::Component,
                   public juce::Timer
{
public:
    View (int productId, const kivsuite::ProductSpec& spec, juce::AudioProcessorValueTreeState& parameters,
          const SpectrumFifo& fifo, const std::atomic<float>* bandReductions);
    ~View() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** Drains up to eight blocks of 2048 frames from the FIFO into the peak-held spectrum; with
        no block waiting every bin falls by 1.5 dB. Returns the number of blocks analysed.
        Allocates nothing. */
    int analyseSpectrum();

    const std::array<float, binCount>& getSpectrumDb() const noexcept { return spectrumDb; }
    const std::vector<EqNode>& getNodes() const noexcept { return nodes; }
    int getSelectedNode() const noexcept { return selectedNode; }

    /** The current sample rate of the feed and the highest frequency shown. */
    double sampleRateNow() const noexcept;
    double maximumFrequency() const noexcept;

    /** Where node k is drawn (and hit-tested), in the view's pixels. */
    juce::Point<float> nodeCentre (int k) const;

    /** The x of a frequency and the y of a gain in dB, in the view's pixels. */
    float xForFrequency (double hz) const noexcept;
    float yForGain (double db) const noexcept;

private:
    float parameterValue (int index) const noexcept;
    juce::RangedAudioParameter* parameterAt (int index) const;
    void setParameter (int index, float value);
    void beginGesture (int index);
    void endAllGestures();
    int hitTestNode (juce::Point<float> position) const;
    bool isLoweredNode (int k) const noexcept;

    int productId;
    kivsuite::SpectrumStyle style;
    kivsuite::ProductSpec spec;
    juce::AudioProcessorValueTreeState& parameters;
    SpectrumFifo fifo;
    const std::atomic<float>* bandReductions;
    std::array<float, binCount> spectrumDb {};
    std::vector<EqNode> nodes;
    int selectedNode = -1;
    std::vector<int> gestureParams;

    // Analysis scratch, sized once so that the analysis allocates nothing.
    juce::dsp::FFT fft { fftOrder };
    std::array<float, fftSize> window {};
    std::array<std::array<float, 2>, fftSize> block {};
    std::array<std::complex<float>, fftSize> timeData {}, frequencyData {};
    std::array<double, binCount> power {};
    std::vector<const std::atomic<float>*> rawValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (View)
};

} // namespace kivspectrum
