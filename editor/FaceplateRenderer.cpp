/*
 * Paints a product's faceplate in fixed design units, from its catalogue entry and a few live
 * readings. drawFaceplate clips to the faceplate body, computes the layout, derives ink and plate
 * colours from the accent, and paints the section plates. A product with a spectrum feed then gets
 * its levels as text and nothing more. The others get a meter bay with an illustration, a
 * reduction panel or a waveform, and two level meters. The helpers keep nothing between calls, but
 * they share the colour and font set in the Graphics object, so several depend on what the code
 * before them left set.
 */
#include "FaceplateRenderer.h"

#include "editor/FaceplateLayout.h"

#include <algorithm>
#include <cmath>

namespace kivplugin
{
namespace
{
    //==============================================================================
    // Colours.
    const juce::Colour darkInk { 0xff1c2524 };    // ink on bright accents
    const juce::Colour plateShade { 0xff111c20 }; // dark accents are shaded towards it
    const juce::Colour bayColour { 0xff182326 };
    const juce::Colour reductionPaper { 0xffe3d2a8 };
    const juce::Colour reductionInk { 0xff29322f };
    const juce::Colour reductionTrack { 0xffada388 };
    const juce::Colour reductionBar { 0xff835335 };
    const juce::Colour scopeGlass { 0xff0e1c20 };
    const juce::Colour scopeCentre { 0xff34464a };
    const juce::Colour scopeTrace { 0xffa9d9cd };
    const juce::Colour meterText { 0xffdce9df };
    const juce::Colour meterTrack { 0xff35433e };
    const juce::Colour meterHot { 0xfff18863 };
    const juce::Colour meterNormal { 0xff9bcdb0 };
    const juce::Colour captionColour { 0xffa9b5ae };
    const juce::Colour lineColour { 0xffb2c1b8 };
    const juce::Colour reelColour { 0xff9fada7 };
    const juce::Colour padColour { 0xff344441 };
    const juce::Colour padText { 0xffd3d6c5 };

    constexpr float brightAccentAbove = 0.6f; // perceived brightness that switches to dark ink
    // Stands in for a non-finite level. It lies below the -60 dB foot of the meters, so such a
    // level gives an empty bar.
    constexpr float negligibleLevelDb = -90.0f;
    constexpr float meterRangeDb = 60.0f;         // meter bars span -60 ... 0 dB
    constexpr float reductionFullScaleDb = 36.0f; // reduction bar full at 36 dB
    constexpr int meterWidth = 210;
    constexpr int reductionBarWidth = 230;

    // Oscilloscope trace: centre line at y 185, +-1 maps to +-33.92 units, 244 units wide.
    constexpr float scopeLeft = 543.0f;
    // The trace runs from x 543 to 787, which leaves 8 units on either side within the 260-unit
    // glass that starts at 535.
    constexpr float scopeWidth = 244.0f;
    constexpr float scopeCentreY = 185.0f;
    constexpr float scopeScale = 33.92f;

    // The test is strict, so a brightness of exactly 0.6 gets ivory. plateFor must use the same
    // threshold, or light ink could land on a lightened plate.
    juce::Colour inkFor (juce::Colour accent)
    {
        return accent.getPerceivedBrightness() > brightAccentAbove ? darkInk : juce::Colours::ivory;
    }

    // Moves the accent away from its ink to gain contrast: bright accents go 22% towards white
    // under dark ink, the rest 35% towards plateShade under ivory.
    juce::Colour plateFor (juce::Colour accent)
    {
        return accent.getPerceivedBrightness() > brightAccentAbove
                   ? accent.interpolatedWith (juce::Colours::white, 0.22f)
                   : accent.interpolatedWith (plateShade, 0.35f);
    }

    /** "Text in (x, y, w, h)": fitted, centred, at most two lines. */
    void text (juce::Graphics& g, const juce::String& s, int x, int y, int w, int h)
    {
        // Draws with the colour and font currently set in g, so callers set both first. Text too
        // long for the box is squeezed or shortened rather than spilling over.
        g.drawFittedText (s, juce::Rectangle<int> (x, y, w, h), juce::Justification::centred, 2);
    }

    // Callers filter out NaN and infinity first, so only finite numbers are formatted here.
    juce::String oneDecimal (float value) { return juce::String (value, 1); }

    //==============================================================================
    void drawSectionPlates (juce::Graphics& g, int barredSections, const FaceplateLayout& layout,
                            juce::Colour ink, juce::Colour plate)
    {
        constexpr float corner = 6.0f;
        constexpr int titleBand = 27;

        // The second bound keeps the index inside the fixed sections array even if sectionCount
        // were larger.
        for (int i = 0; i < layout.sectionCount && i < FaceplateLayout::maxSections; ++i)
        {
            const auto& s = layout.sections[i];
            const auto x = static_cast<float> (s.x);
            const auto y = static_cast<float> (s.y);
            const auto w = static_cast<float> (s.width);
            const auto h = static_cast<float> (s.height);

            // The shadow goes first, 3 units lower, so the plate painted next leaves just its
            // bottom rim showing.
            g.setColour (juce::Colours::black.withAlpha (0.2f));
            g.fillRoundedRectangle (x, y + 3.0f, w, h, corner);

            g.setColour (plate);
            g.fillRoundedRectangle (x, y, w, h, corner);

            // A stroke is centred on its path, so the half-unit inset keeps the 1-unit outline
            // inside the plate. The max calls stop plates under 1 unit from getting a negative
            // size.
            g.setColour (ink.withAlpha (0.32f));
            g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), corner, 1.0f);

            // The band starts 1 unit in to spare the outline and spans y + 1 to y + 28; the title
            // box, y + 3 to y + 26, sits within it.
            g.setColour (ink.withAlpha (0.12f));
            g.fillRect (juce::Rectangle<float> (x + 1.0f, y + 1.0f, w - 2.0f, static_cast<float> (titleBand)));

            g.setColour (ink);
            g.setFont (11.0f);
            text (g, s.title != nullptr ? s.title : "", s.x + 7, s.y + 3, s.width - 14, 23);

            // Sections of one kind side by side (four taps, four operators) get an accent bar
            // down their left edge.
            if (i < barredSections)
            {
                // The bar starts 4 units under the title band and ends 8 above the plate's bottom
                // edge: a plate 100 high gets a bar 60 high, from y + 32 to y + 92.
                g.setColour (ink.withAlpha (0.22f));
                g.fillRect (juce::Rectangle<float> (x + 3.0f, y + 32.0f, 3.0f, h - 40.0f));
            }
        }
    }

    void drawEqualiserLevels (juce::Graphics& g, bool showsReduction, float inputDb, float outputDb,
                              float reductionDb, juce::Colour ink)
    {
        // A non-finite level prints as -90.0 here, unlike drawMeter, which prints dashes.
        const auto shown = [] (float db) { return std::isfinite (db) ? db : negligibleLevelDb; };

        g.setColour (ink);
        g.setFont (11.0f);
        text (g,
              "INPUT " + oneDecimal (shown (inputDb)) + " dBFS    /    OUTPUT " + oneDecimal (shown (outputDb)) + " dBFS",
              55, 370, 650, 22);

        if (showsReduction)
        {
            // Reduction is a positive number of dB. Negative and non-finite values count as none;
            // the finite test is needed because +infinity would pass the > 0 test.
            const auto r = std::isfinite (reductionDb) && reductionDb > 0.0f ? reductionDb : 0.0f;
            text (g, "AGGREGATE REDUCTION " + oneDecimal (r) + " dB", 705, 370, 340, 22);
        }
    }

    void drawReductionPanel (juce::Graphics& g, float reductionDb)
    {
        const auto r = std::isfinite (reductionDb) && reductionDb > 0.0f ? reductionDb : 0.0f;

        g.setColour (reductionPaper);
        g.fillRoundedRectangle (535.0f, 132.0f, 260.0f, 106.0f, 5.0f);

        g.setColour (reductionInk);
        g.setFont (11.0f);
        text (g, "AGGREGATE REDUCTION", 545, 138, 240, 20);
        g.setFont (24.0f);
        text (g, oneDecimal (r) + " dB", 545, 160, 240, 34);

        g.setColour (reductionTrack);
        g.fillRect (550, 209, reductionBarWidth, 8);
        // 18 dB fills half the bar, 115 of 230 units. Anything over 36 dB is clamped to the full
        // 230, while the printed figure above still shows the real value.
        const auto w = static_cast<int> (std::floor (static_cast<float> (reductionBarWidth)
                                                     * juce::jlimit (0.0f, 1.0f, r / reductionFullScaleDb)));
        g.setColour (reductionBar);
        g.fillRect (550, 209, w, 8);

        // The scale: a tick under the bar at 0, 18 and 36 dB, each number centred on its tick,
        // and the unit beside the end of the bar.
        g.setColour (reductionInk);
        g.setFont (9.0f);
        constexpr int scaleHalfWidth = 20;
        for (const auto db : { 0, 18, 36 })
        {
            // Uses the same mapping as the bar, so ticks and bar ends agree: 0, 18 and 36 dB fall
            // at x 550, 665 and 780.
            const auto x = 550.0f + static_cast<float> (reductionBarWidth) * static_cast<float> (db) / reductionFullScaleDb;
            // At 36 dB the tick would start at 780, just past the bar, and is pulled back to 779.
            // The number below stays centred on 780.
            const auto tickX = std::min (x, 550.0f + static_cast<float> (reductionBarWidth) - 1.0f); // inside the bar's last column
            g.fillRect (juce::Rectangle<float> (tickX, 217.0f, 1.0f, 3.0f));
            text (g, juce::String (db), static_cast<int> (x) - scaleHalfWidth, 220, 2 * scaleHalfWidth, 14);
        }
        // Left-aligned, so it can't go through text(), which centres. The box is centred on y 213,
        // the middle of the bar, and ends at the panel's right edge, 795.
        g.drawText ("dB", juce::Rectangle<int> (783, 206, 12, 14), juce::Justification::centredLeft, false);
    }

    void drawOscilloscope (juce::Graphics& g, const std::array<float, faceplateWaveformSize>& waveform)
    {
        g.setColour (scopeGlass);
        g.fillRoundedRectangle (535.0f, 132.0f, 260.0f, 106.0f, 5.0f);
        g.setColour (scopeCentre);
        g.drawHorizontalLine (static_cast<int> (scopeCentreY), scopeLeft, scopeLeft + scopeWidth);

        juce::Path trace;
        for (int k = 0; k < faceplateWaveformSize; ++k)
        {
            const auto v = waveform[static_cast<std::size_t> (k)];
            float y = scopeCentreY;
            // A non-finite sample stays on the centre line, so no NaN reaches the path. Screen y
            // grows downwards, hence the minus: a sample of 0.5 is drawn at 185 - 16.96 = 168.04.
            if (std::isfinite (v))
                y = scopeCentreY - scopeScale * juce::jlimit (-1.0f, 1.0f, v); // clipped at the glass edge

            // Dividing by the size less one puts the last sample exactly on the right edge, 787.
            // The size must therefore be at least 2.
            const auto x = scopeLeft + static_cast<float> (k) * scopeWidth / static_cast<float> (faceplateWaveformSize - 1);
            if (k == 0)
                trace.startNewSubPath (x, y);
            else
                trace.lineTo (x, y);
        }

        g.setColour (scopeTrace);
        g.strokePath (trace, juce::PathStrokeType (1.3f));

        // The label takes the trace colour, which is still set from the stroke above.
        g.setFont (10.0f);
        text (g, "OUTPUT WAVEFORM", 543, 218, 244, 16);
    }

    void drawMeter (juce::Graphics& g, const char* name, float db, int textY, int barY)
    {
        g.setColour (meterText);
        g.setFont (12.0f);
        // Dashes tell a missing reading apart from a very quiet one; the bar is empty for both.
        const auto reading = std::isfinite (db) ? oneDecimal (db) + " dBFS" : juce::String ("--");
        text (g, juce::String (name) + "  " + reading, 820, textY, meterWidth, 20);

        g.setColour (meterTrack);
        g.fillRect (820, barY, meterWidth, 8);

        const auto level = std::isfinite (db) ? db : negligibleLevelDb;
        // At 0 dBFS and above the whole bar changes to the hot colour, so this branch needs no
        // upper clamp on the width.
        if (level >= 0.0f)
        {
            g.setColour (meterHot);
            g.fillRect (820, barY, meterWidth, 8);
        }
        else
        {
            // -15 dB gives 45 / 60 of 210, or 157.5, floored to 157. The max keeps levels under
            // -60 dB from giving a negative width.
            const auto w = static_cast<int> (std::floor (static_cast<float> (meterWidth)
                                                         * std::max (0.0f, (level + meterRangeDb) / meterRangeDb)));
            g.setColour (meterNormal);
            g.fillRect (820, barY, w, 8);
        }
    }

    //==============================================================================
    // Illustrations (design units inside the meter bay).

    void line (juce::Graphics& g, float x1, float y1, float x2, float y2, float thickness = 1.0f)
    {
        g.drawLine (x1, y1, x2, y2, thickness);
    }

    void polyline (juce::Graphics& g, std::initializer_list<juce::Point<float>> points, float thickness = 1.0f)
    {
        // Draws one separate line per pair of neighbouring points, so a single point draws
        // nothing. The list must not be empty, because previous + 1 would step past its end.
        const auto* previous = points.begin();
        for (auto* p = previous + 1; p < points.end(); ++p, ++previous)
            g.drawLine (previous->x, previous->y, p->x, p->y, thickness);
    }

    void circleOutline (juce::Graphics& g, float cx, float cy, float radius, float thickness)
    {
        // The stroke is centred on the radius, so half the thickness lies outside it.
        g.drawEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius, thickness);
    }

    /** A reel at (cx, cy) with radius G: rim, inner ring, hub and three spokes. */
    void reel (juce::Graphics& g, float cx, float cy, float radius)
    {
        // Spokes start 4 units clear of the hub and end at 0.85 of the radius, crossing the inner
        // ring. For radius 30 they run from 10 to 25.5, with the ring at 21.6. A radius under
        // about 12 would turn them inwards.
        constexpr float hubRadius = 6.0f;
        constexpr float spokeStart = 10.0f;

        // This colour is still set on return, so a caller that goes on drawing in another colour
        // must set it again.
        g.setColour (reelColour);
        circleOutline (g, cx, cy, radius, 2.0f);
        circleOutline (g, cx, cy, 0.72f * radius, 1.0f);
        g.fillEllipse (cx - hubRadius, cy - hubRadius, 2.0f * hubRadius, 2.0f * hubRadius);

        for (int spoke = 0; spoke < 3; ++spoke)
        {
            const auto angle = static_cast<float> (spoke) * juce::MathConstants<float>::twoPi / 3.0f;
            const auto c = std::cos (angle);
            const auto s = std::sin (angle);
            line (g, cx + spokeStart * c, cy + spokeStart * s, cx + 0.85f * radius * c, cy + 0.85f * radius * s, 6.0f);
        }
    }

    // Turns a null label or caption into an empty string, so the box is still drawn, just without
    // words.
    const char* orEmpty (const char* s) noexcept { return s != nullptr ? s : ""; }

    void detectorDiagram (juce::Graphics& g, const kivsuite::IllustrationFacts& illustration)
    {
        const auto& labels = illustration.labels;
        // The boxes are 102 wide and 110 apart; the short line drawn after each of the first three
        // bridges the 8-unit gap.
        const int xs[] { 67, 177, 287, 397 };

        g.setFont (10.0f);
        for (int b = 0; b < 4; ++b)
        {
            const auto x = xs[b];
            g.setColour (lineColour);
            g.drawRect (juce::Rectangle<float> (static_cast<float> (x), 174.0f, 102.0f, 35.0f), 1.0f);
            text (g, orEmpty (labels[static_cast<std::size_t> (b)]), x, 174, 102, 35);

            if (b < 3)
                line (g, static_cast<float> (x + 102), 191.0f, static_cast<float> (x + 110), 191.0f);
        }

        g.setColour (lineColour);
        // The path leaves from under the third box, x 287 to 389, drops to y 226 and comes back up
        // under the second, x 177 to 279. It starts 2 units below the boxes, which end at 209.
        if (illustration.drawing == kivsuite::Illustration::feedbackDetector) // the return feeds the detector
            polyline (g, { { 330.0f, 211.0f }, { 330.0f, 226.0f }, { 225.0f, 226.0f }, { 225.0f, 211.0f } });
        // This one runs from under the first box to under the fourth, passing below the two
        // between them.
        if (illustration.drawing == kivsuite::Illustration::parallelDetector) // the dry input bypasses to the return
            polyline (g, { { 115.0f, 211.0f }, { 115.0f, 226.0f }, { 448.0f, 226.0f }, { 448.0f, 211.0f } });
    }

    void tapeReels (juce::Graphics& g, float radius)
    {
        // The radius changes only the reels. The line below them starts at y 215, on the rim of a
        // 30-unit reel but inside that of a 36-unit one.
        reel (g, 155.0f, 185.0f, radius);
        reel (g, 385.0f, 185.0f, radius);

        // Needed because reel() leaves its own colour set.
        g.setColour (lineColour);
        polyline (g, { { 155.0f, 215.0f }, { 240.0f, 225.0f }, { 300.0f, 225.0f }, { 385.0f, 215.0f } }, 2.0f);
        g.drawRect (juce::Rectangle<float> (247.0f, 210.0f, 46.0f, 20.0f), 1.0f);
    }

    void cassette (juce::Graphics& g)
    {
        g.setColour (lineColour);
        g.drawRoundedRectangle (77.0f, 153.0f, 395.0f, 69.0f, 10.0f, 2.0f);
        // Radius 25: inner ring 0.72 * 25 = 18, spokes to 0.85 * 25 = 21.25.
        reel (g, 170.0f, 188.0f, 25.0f);
        reel (g, 380.0f, 188.0f, 25.0f);
        g.setColour (reelColour);
        // The window, x 218 to 330, clears both rims, which end at 195 and begin at 355.
        g.drawRect (juce::Rectangle<float> (218.0f, 177.0f, 112.0f, 22.0f), 1.0f);
    }

    /** A room in perspective: back wall inset by s from the front frame. */
    void room (juce::Graphics& g, float s)
    {
        g.setColour (lineColour);
        g.drawRect (juce::Rectangle<float> (88.0f, 154.0f, 370.0f, 72.0f), 2.0f);
        // Taking s off both sides keeps the back wall centred; its top and bottom are fixed. With
        // s = 28 it runs from x 116 to 430. The four lines below join its corners to those of the
        // front frame, so they must use the same s.
        g.drawRect (juce::Rectangle<float> (88.0f + s, 167.0f, 370.0f - 2.0f * s, 44.0f), 1.0f);
        line (g, 88.0f, 154.0f, 88.0f + s, 167.0f);
        line (g, 458.0f, 154.0f, 458.0f - s, 167.0f);
        line (g, 88.0f, 226.0f, 88.0f + s, 211.0f);
        line (g, 458.0f, 226.0f, 458.0f - s, 211.0f);
    }

    void reverbFrame (juce::Graphics& g)
    {
        // plateReverb and springReverb set no colour themselves and rely on this one staying set.
        g.setColour (lineColour);
        g.drawRoundedRectangle (90.0f, 153.0f, 370.0f, 75.0f, 5.0f, 2.0f);
    }

    void plateReverb (juce::Graphics& g)
    {
        reverbFrame (g);
        g.drawRect (juce::Rectangle<float> (120.0f, 166.0f, 310.0f, 48.0f), 1.0f);
        // Four short lines tie the corners of the inner rectangle, x 120 to 430 and y 166 to 214,
        // to points just inside the frame.
        line (g, 105.0f, 162.0f, 120.0f, 166.0f, 2.0f);
        line (g, 105.0f, 218.0f, 120.0f, 214.0f, 2.0f);
        line (g, 445.0f, 162.0f, 430.0f, 166.0f, 2.0f);
        line (g, 445.0f, 218.0f, 430.0f, 214.0f, 2.0f);
    }

    void springReverb (juce::Graphics& g)
    {
        // 60 steps of 5.5 units carry each spring from x 108 to 438, inside the frame's 90 to 460.
        constexpr int coilPoints = 60;
        constexpr float coilPitch = 5.5f;
        constexpr float coilHeight = 5.0f;

        reverbFrame (g);
        // Each zigzag swings 5 units either way and the rows are 21 apart, so 11 units stay free
        // between them.
        for (const float y0 : { 169.0f, 190.0f, 211.0f })
        {
            juce::Path spring;
            spring.startNewSubPath (108.0f, y0);
            for (int j = 1; j <= coilPoints; ++j)
                spring.lineTo (108.0f + coilPitch * static_cast<float> (j), (j % 2 == 1) ? y0 + coilHeight : y0 - coilHeight);
            g.strokePath (spring, juce::PathStrokeType (1.2f));
        }
    }

    void speaker (juce::Graphics& g, float x)
    {
        // x is the centre; both circles are centred on y 190, the middle of the grille. The colour
        // is the one grille() has set.
        g.drawEllipse (x - 30.0f, 160.0f, 60.0f, 60.0f, 3.0f);
        g.drawEllipse (x - 11.0f, 179.0f, 22.0f, 22.0f, 2.0f);
    }

    void grille (juce::Graphics& g, kivsuite::Illustration drawing)
    {
        g.setColour (lineColour);
        g.drawRoundedRectangle (85.0f, 150.0f, 380.0f, 80.0f, 5.0f, 2.0f);
        // 41 bars, 9 units apart, run from x 93 to 453. They are drawn first so that the shapes
        // chosen below lie on top.
        for (int k = 0; k <= 40; ++k)
        {
            const auto x = static_cast<float> (93 + 9 * k);
            g.drawLine (x, 155.0f, x, 225.0f);
        }

        switch (drawing)
        {
            case kivsuite::Illustration::horn:
                line (g, 165.0f, 171.0f, 240.0f, 155.0f, 3.0f);
                line (g, 165.0f, 171.0f, 240.0f, 188.0f, 3.0f);
                // Comes last because reel() changes the colour, and the two lines above should
                // keep the grille's.
                reel (g, 350.0f, 191.0f, 29.0f);
                break;
            case kivsuite::Illustration::threeSpeakers:
                for (const float x : { 170.0f, 275.0f, 380.0f })
                    speaker (g, x);
                break;
            case kivsuite::Illustration::twoSpeakers:
                // Both pairs and triples are spaced 105 units apart and centred on x 275, the
                // middle of the grille.
                speaker (g, 222.5f);
                speaker (g, 327.5f);
                break;
            // drawIllustration sends just four drawings here, so this case is oneSpeaker.
            default:
                speaker (g, 275.0f);
                break;
        }
    }

    void drumPads (juce::Graphics& g)
    {
        const char* names[] { "KICK", "SNARE", "CLAP", "HAT", "TOM", "METAL" };
        g.setFont (11.0f);
        for (int k = 0; k < 6; ++k)
        {
            // The remainder gives the column and the quotient the row: k = 4, "TOM", lands in
            // column 1, row 1, at x 216 and y 191. The pitch leaves gaps of 12 units across and 6
            // down.
            const auto x = 78 + 138 * (k % 3);
            const auto y = 151 + 40 * (k / 3);
            g.setColour (padColour);
            g.fillRoundedRectangle (static_cast<float> (x), static_cast<float> (y), 126.0f, 34.0f, 4.0f);
            g.setColour (padText);
            text (g, names[k], x, y, 126, 34);
        }
    }

    void threeBoxes (juce::Graphics& g, const kivsuite::IllustrationFacts& illustration)
    {
        const auto& names = illustration.labels;
        // Boxes 130 wide at a pitch of 145 leave 15-unit gaps, bridged at y 190, half the box
        // height. Only the first three labels are used, whereas detectorDiagram reads four.
        const int xs[] { 72, 217, 362 };

        g.setFont (11.0f);
        g.setColour (lineColour);
        for (int b = 0; b < 3; ++b)
        {
            const auto x = xs[b];
            g.drawRoundedRectangle (static_cast<float> (x), 166.0f, 130.0f, 48.0f, 3.0f, 1.0f);
            text (g, orEmpty (names[static_cast<std::size_t> (b)]), x, 166, 130, 48);
            if (b < 2)
                line (g, static_cast<float> (x + 130), 190.0f, static_cast<float> (x + 145), 190.0f);
        }
    }
} // namespace

//==============================================================================
void drawIllustration (juce::Graphics& g, const kivsuite::IllustrationFacts& illustration)
{
    using kivsuite::Illustration;

    // Returning for none skips the caption too; every other case breaks out to it. There is no
    // default, so an enumerator without a case here would show its caption alone. The colour and
    // font of g are not restored.
    switch (illustration.drawing)
    {
        case Illustration::none:
            return;
        case Illustration::detector:
        case Illustration::feedbackDetector:
        case Illustration::parallelDetector:
            detectorDiagram (g, illustration);
            break;
        case Illustration::tapeReels:
            tapeReels (g, 30.0f);
            break;
        case Illustration::largeTapeReels:
            tapeReels (g, 36.0f);
            break;
        case Illustration::cassette:
            cassette (g);
            break;
        case Illustration::chamber:
        case Illustration::shimmer:
            room (g, 28.0f);
            // Four slanted strokes, 55 units apart, stay within the back wall that s = 28 gives.
            // They use the line colour room() left set.
            if (illustration.drawing == Illustration::shimmer)
                for (const float o : { 0.0f, 55.0f, 110.0f, 165.0f })
                    line (g, 180.0f + o, 205.0f, 200.0f + o, 177.0f, 2.0f);
            break;
        case Illustration::room:
            room (g, 45.0f); // the small room's back wall is the deepest
            break;
        case Illustration::hall:
            room (g, 12.0f); // the hall's the shallowest, with its columns
            // Six columns from x 120 to 420, inside the back wall, which spans 100 to 446 for s =
            // 12.
            for (int x = 120; x <= 420; x += 60)
                g.drawLine (static_cast<float> (x), 175.0f, static_cast<float> (x), 204.0f);
            break;
        case Illustration::plate:
            plateReverb (g);
            break;
        case Illustration::springs:
            springReverb (g);
            break;
        case Illustration::horn:
        case Illustration::threeSpeakers:
        case Illustration::twoSpeakers:
        case Illustration::oneSpeaker:
            grille (g, illustration.drawing);
            break;
        case Illustration::drumPads:
            drumPads (g);
            break;
        case Illustration::threeBoxes:
            threeBoxes (g, illustration);
            break;
    }

    // The drawings leave different colours and fonts behind, so both are set afresh. The caption
    // box ends at y 147, just above the tallest drawing.
    g.setColour (captionColour);
    g.setFont (10.0f);
    text (g, orEmpty (illustration.caption), 65, 127, 440, 20);
}

void drawFaceplate (juce::Graphics& g,
                    int productId,
                    const kivsuite::ProductSpec& spec,
                    int designHeight,
                    float inputDb,
                    float outputDb,
                    float reductionDb,
                    const std::array<float, faceplateWaveformSize>& waveform)
{
    // Instruments keep the keyboard strip (105 units) clear; others only the footer (25).
    const int bottomMargin = kivsuite::isInstrument (productId) ? 105 : 25;

    // Must come before the clip: it restores the caller's clip, colour and font on both ways out,
    // including the early return below.
    juce::Graphics::ScopedSaveState saved (g);
    // For a height of 600 the clip ends at y 575, or at 495 for an instrument. A height too small
    // for the margins gives an empty clip instead of a negative one.
    g.reduceClipRegion (50, 120, 1000, std::max (0, designHeight - 120 - bottomMargin));

    // Recomputed on each paint, so there is no cached layout to invalidate when the product
    // changes.
    const auto layout = computeFaceplateLayout (productId, spec);
    const auto accent = juce::Colour (spec.accent);
    const auto ink = inkFor (accent);

    const auto facts = kivsuite::productFacts (productId);
    drawSectionPlates (g, facts.barredSections, layout, ink, plateFor (accent));

    // These products have no bay, so the waveform goes unused. The levels are written after the
    // plates, which would otherwise paint over them.
    if (facts.spectrumFeed)
    {
        drawEqualiserLevels (g, facts.reductionMeter, inputDb, outputDb, reductionDb, ink);
        return;
    }

    // Covers y 120 to 252 and is painted after the plates, so a section reaching above 252 would
    // be hidden behind it. The illustration takes the left of the bay, the panel x 535 to 795 and
    // the meters 820 to 1030.
    g.setColour (bayColour);
    g.fillRoundedRectangle (50.0f, 120.0f, 1000.0f, 132.0f, 7.0f);
    drawIllustration (g, facts.illustration);

    // Both panels fill the same rectangle, so just one may be drawn.
    if (facts.reductionMeter)
        drawReductionPanel (g, reductionDb);
    else
        drawOscilloscope (g, waveform);

    // In both rows the bar starts 24 units below the top of its text, and the second row is 53
    // units lower.
    drawMeter (g, "IN", inputDb, 139, 163);
    drawMeter (g, "OUT", outputDb, 192, 216);
}

} // namespace kivplugin
