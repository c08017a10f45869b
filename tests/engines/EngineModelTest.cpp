// The Engine adapters over the four engine families: what each slot forwards or ignores, and the
// engines' behaviour for IDs they have no product for.

#include "catalogue/ProductIds.h"
#include "plugin/Engine.h"
#include "support/DynamicsEngineTestAccess.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace products = kivsuite::products;

namespace
{
using kivplugin::Model;
} // namespace

// Each engine is driven through its Engine base pointer, so the calls take the same route a caller
// holding only the interface would use. No audio is processed here, so the zero readings describe
// a freshly prepared engine.
TEST (EngineModel, NonInstrumentEnginesIgnoreNotesAndReportNoReduction)
{
    Model<kivsuite::TimeEngine> time (products::parvel);
    Model<kivsuite::ColourEngine> colour (products::belmic);
    Model<kivsuite::DynamicsEngine> dynamics (products::torvik);

    // The casts give the braced list a single element type; the three Model instantiations are
    // unrelated pointer types and would not deduce one.
    for (kivplugin::Engine* engine : { static_cast<kivplugin::Engine*> (&time), static_cast<kivplugin::Engine*> (&colour), static_cast<kivplugin::Engine*> (&dynamics) })
    {
        engine->prepare (48000.0, 512);
        engine->noteOn (60, 1.0f);
        engine->setPitchBend (2.0f);
        engine->allNotesOff();
        EXPECT_EQ (engine->gainReduction(), 0.0f);
        // The range runs past both ends of the four bands 0 to 3, so out-of-range indices must
        // also read zero.
        for (int band = -1; band <= 7; ++band)
            EXPECT_EQ (engine->bandReduction (band), 0.0f) << "band " << band;
    }
    EXPECT_EQ (time.latencySamples(), 0);
}

TEST (EngineModel, InstrumentSlotsReachTheEngine)
{
    Model<kivsuite::InstrumentEngine> instrument (products::jastel);
    instrument.prepare (48000.0, 64);
    EXPECT_EQ (instrument.latencySamples(), 0);
    EXPECT_EQ (instrument.gainReduction(), 0.0f);
    EXPECT_EQ (instrument.bandReduction (2), 0.0f);

    instrument.noteOn (60, 0.8f);
    EXPECT_TRUE (instrument.get().isNoteHeld (60));
    float l = 0.0f, r = 0.0f;
    // 480 samples are 10 ms at 48 kHz. l and r are not reset between calls, so each output becomes
    // the next input, and only the last left sample is checked.
    for (int i = 0; i < 480; ++i)
        instrument.process (l, r, nullptr);
    EXPECT_NE (l, 0.0f) << "a held note sounds";

    // A bend of 60 reads back as 48, the upper limit.
    instrument.setPitchBend (60.0f);
    EXPECT_EQ (instrument.get().getPitchBend(), 48.0);
    instrument.noteOff (60);
    EXPECT_FALSE (instrument.get().isNoteHeld (60));
    // No process call follows allNotesOff, so the voice count must drop to zero at once rather
    // than after a rendered release.
    instrument.noteOn (61, 1.0f);
    instrument.allNotesOff();
    EXPECT_EQ (instrument.get().activeVoiceCount(), 0);
}

TEST (EngineModel, CabinetResponseIsCutOrMadeAnIdentity)
{
    Model<kivsuite::ColourEngine> cabinet (products::tamsel);
    cabinet.prepare (48000.0, 512);

    cabinet.setImpulseResponse (std::vector<float> (5000, 0.25f));
    EXPECT_EQ (cabinet.get().getImpulseResponse().size(), 2048u);

    // An empty response becomes the single tap 1.0, and convolving with that returns the input
    // unchanged.
    cabinet.setImpulseResponse ({});
    EXPECT_EQ (cabinet.get().getImpulseResponse(), std::vector<float> { 1.0f });
}

TEST (EngineModel, DynamicsBandReductionClampsTheBand)
{
    Model<kivsuite::DynamicsEngine> dynamics (products::vintro);
    dynamics.prepare (48000.0, 512);
    // The values are written after prepare and no audio runs before they are read, so nothing
    // recalculates them.
    kivsuite::DynamicsEngineTestAccess::setBandReductions (dynamics.get(), { -6.0f, -2.0f, 3.0f, 5.5f });

    struct Case
    {
        int band;
        float expected;
    };
    // Bands below 0 read band 0 and bands above 3 read band 3: -1 gives -6.0, while 4 and 7 give
    // 5.5.
    const Case cases[] = { { -1, -6.0f }, { 0, -6.0f }, { 1, -2.0f }, { 2, 3.0f }, { 3, 5.5f }, { 4, 5.5f }, { 7, 5.5f } };
    for (const auto& c : cases)
        EXPECT_EQ (dynamics.bandReduction (c.band), c.expected) << "band " << c.band;
    EXPECT_GE (dynamics.gainReduction(), 0.0f);
}

TEST (EngineModel, EffectsWithoutAModulePassAudioThrough)
{
    // IDs with no product, and products whose module is not built yet, leave the signal as it is.
    // (The colour engine runs an ID without a product through its shaper and DC blocker; its own
    // tests cover that path.)
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Model<kivsuite::DynamicsEngine> unknownDynamics (1);
    Model<kivsuite::TimeEngine> unknownTime (products::grelby);

    for (kivplugin::Engine* engine : { static_cast<kivplugin::Engine*> (&unknownDynamics), static_cast<kivplugin::Engine*> (&unknownTime) })
    {
        engine->prepare (48000.0, 512);
        // The two sides differ in sign and size, so swapped or merged channels would fail.
        float l = 0.5f, r = -0.25f;
        engine->process (l, r, nullptr);
        EXPECT_FLOAT_EQ (l, 0.5f);
        EXPECT_FLOAT_EQ (r, -0.25f);
    }

    float l = nan, r = 0.5f;
    unknownDynamics.process (l, r, nullptr);
    EXPECT_EQ (l, 0.0f) << "non-finite input is treated as silence";
}
