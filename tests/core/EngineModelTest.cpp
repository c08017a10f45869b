// The Engine adapters over the four engine families: what each slot forwards or ignores, and the
// engines' behaviour for IDs they have no product for.

#include "plugin/Engine.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
using kivplugin::Model;
} // namespace

// The note slots are called through the Engine base, as a host of mixed engines would call them.
// No audio runs between prepare and the checks, so the dynamics engine has had nothing to reduce
// and must report zero as well.
TEST (EngineModel, NonInstrumentEnginesIgnoreNotesAndReportNoReduction)
{
    Model<kivsuite::TimeEngine> time (46);
    Model<kivsuite::ColourEngine> colour (25);
    Model<kivsuite::DynamicsEngine> dynamics (2);

    // The casts give the braced list one element type; three different Model pointers could not be
    // deduced as one list.
    for (kivplugin::Engine* engine : { static_cast<kivplugin::Engine*> (&time), static_cast<kivplugin::Engine*> (&colour), static_cast<kivplugin::Engine*> (&dynamics) })
    {
        engine->prepare (48000.0, 512);
        engine->noteOn (60, 1.0f);
        engine->setPitchBend (2.0f);
        engine->allNotesOff();
        EXPECT_EQ (engine->gainReduction(), 0.0f);
        // The indices run past both ends of the bands on purpose: a band that does not exist must
        // still give a plain 0.
        for (int band = -1; band <= 7; ++band)
            EXPECT_EQ (engine->bandReduction (band), 0.0f) << "band " << band;
    }
    EXPECT_EQ (time.latencySamples(), 0);
}

TEST (EngineModel, InstrumentSlotsReachTheEngine)
{
    Model<kivsuite::InstrumentEngine> instrument (56);
    instrument.prepare (48000.0, 64);
    EXPECT_EQ (instrument.latencySamples(), 0);
    EXPECT_EQ (instrument.gainReduction(), 0.0f);
    EXPECT_EQ (instrument.bandReduction (2), 0.0f);

    instrument.noteOn (60, 0.8f);
    EXPECT_TRUE (instrument.get().isNoteHeld (60));
    float l = 0.0f, r = 0.0f;
    // 480 samples at 48 kHz are 10 ms. process works in place, so l ends as the left output of the
    // last sample.
    for (int i = 0; i < 480; ++i)
        instrument.process (l, r, nullptr);
    EXPECT_NE (l, 0.0f) << "a held note sounds";

    // A bend of 60 reads back as 48: the upper limit is applied on the way in.
    instrument.setPitchBend (60.0f);
    EXPECT_EQ (instrument.get().getPitchBend(), 48.0);
    instrument.noteOff (60);
    EXPECT_FALSE (instrument.get().isNoteHeld (60));
    instrument.noteOn (61, 1.0f);
    // No process call follows, so the voice count must drop to 0 at once, without rendering a
    // release first. That includes note 60, released just before.
    instrument.allNotesOff();
    EXPECT_EQ (instrument.get().activeVoiceCount(), 0);
}

TEST (EngineModel, CabinetResponseIsCutOrMadeAnIdentity)
{
    Model<kivsuite::ColourEngine> cabinet (53);
    cabinet.prepare (48000.0, 512);

    cabinet.setImpulseResponse (std::vector<float> (5000, 0.25f));
    EXPECT_EQ (cabinet.get().getImpulseResponse().size(), 2048u);

    // An empty response is replaced by the single tap 1.0, and convolving with that returns the
    // input unchanged.
    cabinet.setImpulseResponse ({});
    EXPECT_EQ (cabinet.get().getImpulseResponse(), std::vector<float> { 1.0f });
}

TEST (EngineModel, DynamicsBandReductionClampsTheBand)
{
    Model<kivsuite::DynamicsEngine> dynamics (10);
    dynamics.prepare (48000.0, 512);
    // Indices below 0 read band 0 and those above 3 read band 3.
    EXPECT_EQ (dynamics.bandReduction (-1), dynamics.bandReduction (0));
    EXPECT_EQ (dynamics.bandReduction (7), dynamics.bandReduction (3));
    EXPECT_GE (dynamics.gainReduction(), 0.0f);
}

TEST (EngineModel, EffectsWithoutAModulePassAudioThrough)
{
    // IDs with no product, and products whose module is not built yet, leave the signal as it is.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Model<kivsuite::DynamicsEngine> unknownDynamics (1);
    Model<kivsuite::ColourEngine> unknownColour (31);
    Model<kivsuite::TimeEngine> unknownTime (30);

    // Sized for the largest parameter count, as one array serves all three engines. Index 0 stays
    // at 0, which is the 0 dB output.
    std::vector<float> colourValues (kivsuite::maxParameters, 0.0f);
    colourValues[1] = 1.0f; // the fallback's "output" 0 dB and "mix" 1

    for (kivplugin::Engine* engine : { static_cast<kivplugin::Engine*> (&unknownDynamics), static_cast<kivplugin::Engine*> (&unknownColour), static_cast<kivplugin::Engine*> (&unknownTime) })
    {
        engine->prepare (48000.0, 512);
        // Unequal channels of opposite sign show up a swap or a mono sum, which would give 0.125
        // on both sides.
        float l = 0.5f, r = -0.25f;
        engine->process (l, r, colourValues.data());
        EXPECT_FLOAT_EQ (l, 0.5f);
        EXPECT_FLOAT_EQ (r, -0.25f);
    }

    // NaN equals nothing, not even itself, so the comparison with 0 fails if it gets through.
    float l = nan, r = 0.5f;
    unknownDynamics.process (l, r, nullptr);
    EXPECT_EQ (l, 0.0f) << "non-finite input is treated as silence";
}
