// Each built bundle's editor in a real window, hosted through JUCE's VST3 hosting as a DAW
// would: it opens, is resized through the plug-in's constrainer to its smallest, largest and
// other sizes, is photographed at each (every pixel painted), and a click on DEFAULT resets
// every parameter exactly to its default with one gesture pair each while "bypass" stays.
// Needs an X display (CI runs the suite under xvfb-run); skips cleanly without one.
#include <gtest/gtest.h>

#include "bundle/HostedWindow.h"
#include "support/BundleHost.h"

#include "catalogue/ProductSpec.h"
#include "editor/Editor.h"

#include <map>

namespace
{
constexpr int designWidth = 1100;

/** Resizes the hosted window as a host would (the VST3 view checks the size with the plug-in's
    constrainer first) and lets both sides settle. */
void requestSize (juce::Component& window, int width, int height)
{
    window.setSize (width, height);
    kivtest::pumpMessages (400);
}

/** Share of pixels that differ from the host window's black background. */
double paintedShare (const juce::Image& image)
{
    int painted = 0;
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            painted += image.getPixelAt (x, y) != juce::Colours::black ? 1 : 0;
    return painted / (std::ceil (image.getHeight() / 3.0) * std::ceil (image.getWidth() / 3.0));
}

struct GestureCounter final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override
    {
        (starting ? begins : ends)[index]++;
    }

    std::map<int, int> begins, ends;
};

/** Pixels of the host window's black background: a window pixel the plug-in left unpainted. */
int unpaintedPixels (const juce::Image& image, int y0, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y) == juce::Colours::black ? 1 : 0;
    return n;
}

/** Photographs the hosted window and checks that the plug-in painted all of it. The plug-in's
    own window follows a resize of the host's through the message loop, which takes a while on a
    busy machine: the photograph is taken again until the window settles (a few seconds at most),
    and only the settled picture is judged. */
void photograph (const juce::Component& window, int productId, const juce::String& what)
{
    constexpr int settleAttempts = 20;
    auto image = kivtest::screenshot (window);
    for (int attempt = 0; attempt < settleAttempts && image.isValid() && unpaintedPixels (image, 0, image.getHeight()) > 0; ++attempt)
    {
        kivtest::pumpMessages (250);
        image = kivtest::screenshot (window);
    }
    ASSERT_TRUE (image.isValid()) << "screen grab failed";
    kivtest::writePng (image, "bundle-" + juce::String (productId).paddedLeft ('0', 2) + "-" + what + "-"
                                  + juce::String (window.getWidth()) + "x" + juce::String (window.getHeight()) + ".png");

    EXPECT_GT (paintedShare (image), 0.95) << what << ": the plug-in drew its faceplate into the host window";
    if (image.getHeight() < window.getHeight())
    {
        ADD_FAILURE() << what << ": the screen is smaller than the window; run under a larger virtual screen";
        return;
    }

    // Every row, the bottom one included (a window a pixel taller than the faceplate's
    // aspect ratio once left it transparent, a black line in the host).
    EXPECT_EQ (unpaintedPixels (image, 0, image.getHeight()), 0) << what << " at " << window.getWidth() << " x " << window.getHeight();
    EXPECT_NE (image.getPixelAt (image.getWidth() / 2, image.getHeight() - 1), juce::Colours::black) << what << ": bottom row";
}

//==============================================================================
class EditorBundle : public ::testing::TestWithParam<int>
{
};

TEST_P (EditorBundle, OpensResizesThroughTheConstrainerPaintsEveryPixelAndDefaultResetsWithGestures)
{
    if (const auto reason = kivtest::xdisplay::unavailableReason(); ! reason.empty())
        GTEST_SKIP() << reason;
    kivtest::xdisplay::tolerateXErrors();

    const int productId = GetParam();
    if (kivtest::bundlePath (productId).isEmpty())
        GTEST_SKIP() << "no bundle built for ID " << productId;

    auto instance = kivtest::loadBundle (productId);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);

    const auto spec = kivsuite::makeProductSpec (productId);
    auto& parameters = instance->getParameters();
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    // The host's generic view shows each default as the default.
    ASSERT_GE (parameters.size(), spec.paramCount);
    for (int i = 0; i < spec.paramCount; ++i)
        EXPECT_EQ (parameters[i]->getText (parameters[i]->getDefaultValue(), 64), juce::String (spec.params[i].defaultValue, 3))
            << "ID " << productId << " " << spec.params[i].id;

    auto window = kivtest::openEditorWindow (*instance, 0, 0);
    ASSERT_NE (window, nullptr);

    // Opens at the design size: 1100 x designHeight, give or take the wrapper's rounding of
    // the height (60 opens at 1100 x 982 for its 981).
    const int designHeight = kivplugin::designHeightFor (productId, spec);
    EXPECT_EQ (window->getWidth(), designWidth);
    EXPECT_NEAR (window->getHeight(), designHeight, 1);
    const double aspect = static_cast<double> (designWidth) / designHeight;
    if (productId == 46)
    {
        EXPECT_EQ (designHeight, 591);
    }
    photograph (*window, productId, "default");

    // Too small and too large requests come back inside the limits, aspect ratio kept.
    requestSize (*window, 400, 250);
    EXPECT_GE (window->getWidth(), 990);
    EXPECT_GE (window->getHeight(), static_cast<int> (std::floor (0.9 * designHeight)));
    EXPECT_NEAR (static_cast<double> (window->getWidth()) / window->getHeight(), aspect, 0.01);
    photograph (*window, productId, "smallest");

    requestSize (*window, 4000, 4000);
    EXPECT_LE (window->getWidth(), 1650);
    EXPECT_LE (window->getHeight(), static_cast<int> (std::floor (1.5 * designHeight)));
    EXPECT_NEAR (static_cast<double> (window->getWidth()) / window->getHeight(), aspect, 0.01);
    photograph (*window, productId, "largest");

    // A size in between.
    requestSize (*window, 1210, static_cast<int> (std::lround (1210 / aspect)));
    EXPECT_NEAR (window->getWidth(), 1210, 2);
    EXPECT_NEAR (static_cast<double> (window->getWidth()) / window->getHeight(), aspect, 0.01);
    photograph (*window, productId, "between");

    // Move every catalogue parameter away from its default, and switch bypass on, from the host.
    for (int i = 0; i < spec.paramCount; ++i)
    {
        ASSERT_EQ (parameters[i]->getName (256), juce::String (spec.params[i].name)) << "parameter " << i;
        parameters[i]->setValueNotifyingHost (parameters[i]->getDefaultValue() > 0.5f ? 0.05f : 0.95f);
    }
    bypass->setValueNotifyingHost (1.0f);
    kivtest::pumpMessages (500);

    GestureCounter counter;
    for (auto* parameter : parameters)
        parameter->addListener (&counter);

    // Click DEFAULT (design rectangle 940, 35, 95, 28) where a person would.
    const auto sx = static_cast<double> (window->getWidth()) / designWidth;
    const auto sy = static_cast<double> (window->getHeight()) / designHeight;
    const auto origin = window->getScreenPosition();
    ASSERT_TRUE (kivtest::xdisplay::clickAt (origin.x + static_cast<int> ((940 + 95 / 2) * sx),
                                             origin.y + static_cast<int> ((35 + 28 / 2) * sy)))
        << "XTest is not available (libXtst.so.6)";
    kivtest::pumpMessages (800);

    for (auto* parameter : parameters)
        parameter->removeListener (&counter);

    for (int i = 0; i < spec.paramCount; ++i)
    {
        SCOPED_TRACE (spec.params[i].id);
        EXPECT_EQ (parameters[i]->getValue(), parameters[i]->getDefaultValue()) << "exactly the default";
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), juce::String (spec.params[i].defaultValue, 3));
        EXPECT_EQ (counter.begins[i], 1);
        EXPECT_EQ (counter.ends[i], 1);
    }
    EXPECT_EQ (bypass->getValue(), 1.0f) << "DEFAULT leaves bypass alone";
    EXPECT_EQ (counter.begins.count (bypass->getParameterIndex()), 0u);

    kivtest::writePng (kivtest::screenshot (*window), "bundle-" + juce::String (productId).paddedLeft ('0', 2) + "-after-default.png");

    window.reset();
    kivtest::pumpMessages (200);
    instance->releaseResources();
}

// Every bundle this tree builds: the main one, and those of -DKIV_PRODUCTS.
std::vector<int> builtBundles()
{
    const auto ids = kivtest::builtBundleIds();
    return { ids.begin(), ids.end() };
}

INSTANTIATE_TEST_SUITE_P (BuiltBundles, EditorBundle, ::testing::ValuesIn (builtBundles()),
                          [] (const auto& testInfo) { return "Id" + std::to_string (testInfo.param); });

} // namespace
