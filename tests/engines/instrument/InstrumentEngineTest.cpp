// The instrument engine's frame and note handling: silence before prepare, the prepare rule,
// voice allocation and stealing, mono legato with hand-back, retrigger, the drum map and its
// choke, self-freeing drum voices, envelope stages, velocity and bend rules, all-notes-off, and
// bounded output at every parameter extreme with 16 held notes.

#include "catalogue/ProductIds.h"
#include "InstrumentFixture.h"

#include "engines/instrument/InstrumentParameters.h"
#include "support/ProductTable.h"

#include <limits>

namespace products = kivsuite::products;

namespace
{
using kivsuite::InstrumentEngine;
using kivsuite::InstrumentVoice;
using kivtest::instrumentRate;
using kivtest::InstrumentValues;
using kivtest::renderFrames;
using kivtest::secondsToFrames;

// Both bounds are inclusive ids. The ids 54 and 63 just outside them serve further down as ids
// without an instrument.
constexpr int firstInstrument = 55;
constexpr int lastInstrument = 62;

/** The voice index that plays a note, or -1. */
int voiceOf (const InstrumentEngine& engine, int note)
{
    // Only the note number is compared and the lowest index wins. A caller that expects -1 after a
    // voice has ended therefore relies on a freed voice no longer reporting its old note.
    for (int i = 0; i < InstrumentEngine::voiceCount; ++i)
        if (engine.getVoice (i).note == note)
            return i;
    return -1;
}
} // namespace

//==============================================================================
TEST (InstrumentEngine, SilentBeforePrepareAndForIdsWithoutAProduct)
{
    for (int id = firstInstrument; id <= lastInstrument; ++id)
    {
        InstrumentEngine engine (id);
        // Two notes, because no single one of them suits every instrument: 60 is a gap in the drum
        // map, so the drum product needs 36 to have something it could play.
        engine.noteOn (60, 1.0f);
        engine.noteOn (36, 1.0f);
        const auto out = renderFrames (engine, 256, nullptr);
        EXPECT_EQ (out.peak(), 0.0f) << "ID " << id << " before prepare";
    }

    // The direct neighbours of the instrument range and an id far beyond it. These engines are
    // prepared, so their silence comes from the id and not from a missing prepare.
    for (const int id : { 54, 63, 200 })
    {
        InstrumentEngine engine (id);
        engine.prepare (instrumentRate);
        engine.noteOn (60, 1.0f);
        EXPECT_EQ (renderFrames (engine, 256, nullptr).peak(), 0.0f) << "ID " << id;
        EXPECT_EQ (engine.activeVoiceCount(), 0) << "ID " << id;
    }
}

TEST (InstrumentEngine, PrepareTakesAUsableRateAndStartsFromScratch)
{
    struct Case
    {
        double given;
        // The rate getSampleRate() must report after prepare (given).
        double used;
    };
    // 8000 Hz is the lowest rate taken as given. 7999 Hz is not raised to 8000 but replaced by
    // 48000, as are NaN, infinity and a negative rate.
    const Case cases[] = { { 44100.0, 44100.0 }, { 8000.0, 8000.0 }, { 7999.0, 48000.0 }, { std::numeric_limits<double>::quiet_NaN(), 48000.0 }, { std::numeric_limits<double>::infinity(), 48000.0 }, { -96000.0, 48000.0 } };
    for (const auto& c : cases)
    {
        InstrumentEngine engine (products::jastel);
        // A first, valid prepare with a held note, a bend and some rendered frames leaves state
        // behind, so the checks after the second prepare have something to find if it isn't
        // cleared.
        engine.prepare (instrumentRate);
        engine.noteOn (60, 1.0f);
        engine.setPitchBend (2.0f);
        renderFrames (engine, 100, nullptr);

        engine.prepare (c.given);
        EXPECT_EQ (engine.getSampleRate(), c.used) << "rate " << c.given;
        EXPECT_EQ (engine.activeVoiceCount(), 0);
        EXPECT_FALSE (engine.isNoteHeld (60));
        EXPECT_EQ (engine.getPitchBend(), 0.0);
        EXPECT_EQ (engine.getLfoPhase(), 0.0);
        EXPECT_EQ (renderFrames (engine, 16, nullptr).peak(), 0.0f);
    }
}

//==============================================================================
TEST (InstrumentEngine, StealsTheOldestReleasedVoiceThenTheOldestHeld)
{
    InstrumentEngine engine (products::imbrel);
    engine.prepare (instrumentRate);
    // Sixteen different notes, because a repeated note would restart its own voice instead of
    // filling a new one.
    for (int i = 0; i < InstrumentEngine::voiceCount; ++i)
        engine.noteOn (60 + i, 0.8f); // voice i plays note 60 + i, oldest first
    ASSERT_EQ (engine.activeVoiceCount(), 16);

    // Voice 3 is released before voice 1, yet voice 1 must be stolen first: age counts from the
    // note's start, not from its release. No frames are rendered in this test, so neither release
    // can run out and free its voice.
    engine.noteOff (63); // voice 3 released
    engine.noteOff (61); // voice 1 released; still younger than voice 0, which is held

    struct Step
    {
        int note;
        int expectedVoice;
        const char* why;
    };
    // The order of the steps matters, since each stolen voice becomes the youngest. After 90 and
    // 91 have taken voices 1 and 3, the oldest are 0 and then 2, which is why 93 lands in voice 2
    // and not back in voice 1.
    const Step steps[] = {
        { 90, 1, "the oldest released voice goes first, although voice 0 is older and held" },
        { 91, 3, "then the other released voice" },
        { 92, 0, "all held: the oldest held voice" },
        { 93, 2, "then the next oldest" },
    };
    for (const auto& step : steps)
    {
        engine.noteOn (step.note, 0.8f);
        EXPECT_EQ (voiceOf (engine, step.note), step.expectedVoice) << step.why;
        EXPECT_TRUE (engine.getVoice (step.expectedVoice).held);
        EXPECT_EQ (engine.getVoice (step.expectedVoice).stage, InstrumentVoice::attackStage);
    }
    EXPECT_EQ (engine.activeVoiceCount(), 16);
}

TEST (InstrumentEngine, RepeatedNoteRestartsItsOwnVoice)
{
    InstrumentEngine engine (products::lemvar);
    engine.prepare (instrumentRate);
    // Note 40 occupies voice 0, so note 60 plays in voice 1. A restart that wrongly took the first
    // voice would show up in the index.
    engine.noteOn (40, 0.5f);
    engine.noteOn (60, 0.5f);
    renderFrames (engine, 2000, nullptr);
    // The envelope has to be well above 0 here, or the check for exactly 0 after the restart would
    // prove nothing.
    ASSERT_GT (engine.getVoice (1).envelope, 0.5);

    engine.noteOn (60, 0.9f); // still sounding and held
    EXPECT_EQ (engine.activeVoiceCount(), 2);
    EXPECT_EQ (voiceOf (engine, 60), 1);
    EXPECT_EQ (engine.getVoice (1).stage, InstrumentVoice::attackStage);
    EXPECT_EQ (engine.getVoice (1).envelope, 0.0) << "restarted from the beginning";
    EXPECT_EQ (engine.getVoice (1).velocity, 0.9f);

    renderFrames (engine, 2000, nullptr);
    engine.noteOff (60);
    renderFrames (engine, 100, nullptr);
    // Confirms that the release is still running after 100 frames. Had the voice been freed
    // already, the next note-on would test plain allocation instead of reuse.
    ASSERT_EQ (engine.getVoice (1).stage, InstrumentVoice::releaseStage);
    engine.noteOn (60, 0.7f); // during its release: the same voice again
    EXPECT_EQ (voiceOf (engine, 60), 1);
    EXPECT_TRUE (engine.getVoice (1).held);
    EXPECT_EQ (engine.activeVoiceCount(), 2);
}

TEST (InstrumentEngine, MonoLegatoGlidesAndHandsBackToTheHeldKey)
{
    for (const int id : { products::jastel, products::pivrel })
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        InstrumentEngine engine (id);
        engine.prepare (instrumentRate);
        // The glide of 0.05 s is 2400 frames at 48 kHz, long enough to be caught halfway. The
        // sustain of 0.6 lies below full level, so there is a decay to be in when the second key
        // arrives.
        const InstrumentValues values (id, { { "glide", 0.05f }, { "sustain", 0.6f } });

        engine.noteOn (60, 0.5f);
        renderFrames (engine, 2000, values.data());
        // A reference into the engine, not a copy: each check below reads the voice as the latest
        // call left it. A mono instrument plays everything in voice 0.
        const auto& voice = engine.getVoice (0);
        // The attack must be over before the second key, otherwise an unwanted new attack could
        // not be told from the first one.
        ASSERT_EQ (voice.stage, InstrumentVoice::decayStage);
        const double timeBefore = voice.time;

        engine.noteOn (64, 0.9f);
        EXPECT_EQ (engine.activeVoiceCount(), 1);
        EXPECT_EQ (voice.note, 64);
        EXPECT_EQ (voice.stage, InstrumentVoice::decayStage) << "legato: no new attack";
        EXPECT_EQ (voice.velocity, 0.9f);

        // 960 frames are 20 ms of the 50 ms glide. The bounds stay half a semitone away from both
        // keys, so they show movement without fixing the shape of the curve.
        renderFrames (engine, 960, values.data());
        EXPECT_GT (voice.pitch, 60.5) << "glides toward the new key";
        EXPECT_LT (voice.pitch, 63.5) << "glides rather than jumps";
        EXPECT_GT (voice.time, timeBefore) << "the note's time runs on across the legato change";

        engine.noteOff (64);
        EXPECT_EQ (voice.note, 60) << "hands back to the key still down";
        EXPECT_EQ (voice.velocity, 0.5f) << "with that key's velocity";
        EXPECT_TRUE (voice.held);
        EXPECT_NE (voice.stage, InstrumentVoice::releaseStage);

        // With 64 already up, this is the last held key, so there is nothing to hand back to and
        // the voice enters its release.
        engine.noteOff (60);
        EXPECT_EQ (voice.stage, InstrumentVoice::releaseStage);
        EXPECT_FALSE (voice.held);
    }
}

TEST (InstrumentEngine, MonoHandBackPicksTheMostRecentKey)
{
    InstrumentEngine engine (products::jastel);
    engine.prepare (instrumentRate);
    // The keys go down in an order that differs from their pitch order, so a hand-back to the
    // highest or lowest key would give other notes than a hand-back to the latest.
    engine.noteOn (50, 0.3f);
    engine.noteOn (70, 0.4f);
    engine.noteOn (60, 0.5f);
    engine.noteOn (65, 0.6f);
    // The effect shows only at the end: if 70 were still remembered, releasing 60 would hand back
    // to 70, which was pressed after 50.
    engine.noteOff (70); // not sounding: only forgotten
    EXPECT_EQ (engine.getVoice (0).note, 65);
    engine.noteOff (65);
    EXPECT_EQ (engine.getVoice (0).note, 60);
    EXPECT_EQ (engine.getVoice (0).velocity, 0.5f);
    engine.noteOff (60);
    EXPECT_EQ (engine.getVoice (0).note, 50);
}

TEST (InstrumentEngine, MonoNewKeyDuringReleaseRetriggersWithoutGlide)
{
    InstrumentEngine engine (products::jastel);
    engine.prepare (instrumentRate);
    engine.noteOn (60, 0.8f);
    renderFrames (engine, 2000, nullptr);
    engine.noteOff (60);
    renderFrames (engine, 100, nullptr);
    ASSERT_EQ (engine.getVoice (0).stage, InstrumentVoice::releaseStage);

    // No key is held any more, so this is a new note and not a legato change, even though the
    // voice still sounds.
    engine.noteOn (67, 0.8f);
    const auto& voice = engine.getVoice (0);
    EXPECT_EQ (voice.stage, InstrumentVoice::attackStage);
    EXPECT_EQ (voice.envelope, 0.0);
    // One frame is enough to tell the cases apart: a glide would still be between 60 and 67, while
    // a jump is at exactly 67.
    renderFrames (engine, 1, nullptr);
    EXPECT_EQ (voice.pitch, 67.0) << "jumps to the new key";
    EXPECT_GT (voice.envelope, 0.0);
}

namespace
{
/** One test per instrument. */
class InstrumentEngineProduct : public kivtest::ProductTest
{
};
} // namespace

TEST_P (InstrumentEngineProduct, AllNotesOffSilencesAtOnceAndMonoStartsFresh)
{
    const int id = GetParam();
    SCOPED_TRACE ("ID " + std::to_string (id));
    InstrumentEngine engine (id);
    engine.prepare (instrumentRate);
    // A mix that gives every instrument something to play: 36, 38 and 42 are drums, 60 and 64 suit
    // the pitched instruments. On a mono instrument it also leaves several keys held, which
    // all-notes-off has to forget.
    for (const int note : { 36, 38, 42, 60, 64 })
        engine.noteOn (note, 1.0f);
    // Makes sure there is sound to cut off, so that the silence checked below means something.
    ASSERT_GT (renderFrames (engine, 4800, nullptr).rms(), 1.0e-3);

    engine.allNotesOff();
    EXPECT_EQ (engine.activeVoiceCount(), 0);
    EXPECT_EQ (engine.getNoteCounter(), 0u);
    EXPECT_EQ (renderFrames (engine, 64, nullptr).peak(), 0.0f) << "no release, no smoother tail";

    engine.noteOn (60, 1.0f);
    // Note 60 is a gap in the drum map, so the drum product starts no voice here. For a mono
    // instrument the attack shows that no earlier key is remembered, because a remembered one
    // would turn this note into a legato change.
    if (id != kivsuite::instrumentparams::orsel::id)
    {
        EXPECT_EQ (engine.getVoice (0).stage, InstrumentVoice::attackStage);
        EXPECT_EQ (engine.getVoice (0).envelope, 0.0);
    }
}

//==============================================================================
TEST (InstrumentEngine, VelocityAndNoteNumberRules)
{
    InstrumentEngine engine (products::imbrel);
    engine.prepare (instrumentRate);

    engine.noteOn (60, 2.0f);
    EXPECT_EQ (engine.getVoice (0).velocity, 1.0f) << "limited to 1";

    engine.noteOn (60, 0.0f);
    EXPECT_EQ (engine.getVoice (0).stage, InstrumentVoice::releaseStage) << "velocity 0 is a note-off";
    engine.noteOn (61, 0.5f);
    engine.noteOn (61, -0.5f);
    EXPECT_FALSE (engine.isNoteHeld (61)) << "a negative velocity is a note-off";

    // Notes 60 and 61 are both in release and still count as active. An ignored note-on must leave
    // this number as it is.
    const int before = engine.activeVoiceCount();
    engine.noteOn (128, 1.0f);
    engine.noteOn (-1, 1.0f);
    engine.noteOn (62, std::numeric_limits<float>::quiet_NaN());
    engine.noteOn (63, std::numeric_limits<float>::infinity());
    EXPECT_EQ (engine.activeVoiceCount(), before) << "out-of-range notes and non-finite velocities are ignored";
    // There is no expectation on these two: out-of-range note-offs only have to return.
    engine.noteOff (128);
    engine.noteOff (-5);
}

TEST (InstrumentEngine, PitchBendIsLimitedAndMovesEveryPitchedVoice)
{
    InstrumentEngine engine (products::korvel);
    engine.prepare (instrumentRate);

    struct Case
    {
        float given;
        double stored;
    };
    // Finite bends are limited to 48 semitones either way. Non-finite ones become 0 rather than
    // keeping the previous bend: infinity follows a stored -48 and still has to read 0.
    const Case cases[] = { { 1.5f, 1.5 }, { 100.0f, 48.0 }, { -100.0f, -48.0 }, { std::numeric_limits<float>::infinity(), 0.0 }, { std::numeric_limits<float>::quiet_NaN(), 0.0 } };
    for (const auto& c : cases)
    {
        engine.setPitchBend (c.given);
        EXPECT_EQ (engine.getPitchBend(), c.stored) << "bend " << c.given;
    }

    // Note 57 is 220 Hz, so 12 semitones up give 440 Hz. The bend comes after the note-on, which
    // shows that it reaches a voice already sounding.
    engine.noteOn (57, 1.0f);
    engine.setPitchBend (12.0f);
    renderFrames (engine, 1, nullptr);
    EXPECT_DOUBLE_EQ (engine.getVoice (0).frequency.last(), 440.0) << "an octave up on the next sample";

    // Note 127 bent up by 48 semitones would be about 200 kHz. The limit of 0.44 times the rate
    // holds it at 21120 Hz. Note 57 is still held, so this note is in voice 1.
    engine.noteOn (127, 1.0f);
    engine.setPitchBend (48.0f);
    renderFrames (engine, 1, nullptr);
    EXPECT_DOUBLE_EQ (engine.getVoice (1).frequency.last(), 0.44 * instrumentRate) << "limited below Nyquist";
}

//==============================================================================
TEST (InstrumentEngine, EnvelopeRunsThroughItsStages)
{
    InstrumentEngine engine (products::imbrel);
    engine.prepare (instrumentRate);
    const InstrumentValues values (55, { { "attack", 0.01f }, { "decay", 0.1f }, { "sustain", 0.5f }, { "release", 0.2f } });

    engine.noteOn (60, 1.0f);
    const auto& voice = engine.getVoice (0);
    // At 48 kHz the attack of 0.01 s lasts 480 frames. Stopping two frames short keeps the voice
    // in its attack, and three more frames then carry it past the end into the decay.
    renderFrames (engine, 478, values.data());
    EXPECT_EQ (voice.stage, InstrumentVoice::attackStage);
    EXPECT_NEAR (voice.envelope, 478.0 / 480.0, 1.0e-6) << "a linear rise over the attack time";
    renderFrames (engine, 3, values.data());
    EXPECT_EQ (voice.stage, InstrumentVoice::decayStage);

    // Six time constants in the decay time; then within 1e-5 of sustain it settles exactly.
    renderFrames (engine, secondsToFrames (0.1), values.data());
    // The distance to sustain starts at 0.5 and shrinks by e^-6 over the decay time, which leaves
    // about 0.5012.
    EXPECT_NEAR (voice.envelope, 0.5 + 0.5 * std::exp (-6.0), 2.0e-3);
    // The remaining distance reaches 1e-5 after ln(50000), about 10.8 time constants or 0.18 s of
    // decay. The 0.4 s rendered by now are well past that, so the level must equal sustain
    // exactly.
    renderFrames (engine, secondsToFrames (0.3), values.data());
    EXPECT_EQ (voice.stage, InstrumentVoice::sustainStage);
    EXPECT_EQ (voice.envelope, 0.5);

    // The release falls by nine time constants in the release time and frees the voice at 1e-5.
    engine.noteOff (60);
    // Nine time constants in 0.2 s make one of them 0.0222 s. Falling from 0.5 to 1e-5 takes 10.82
    // of them, about 0.240 s or 11541 frames, so the voice outlives the nominal release time. The
    // two renders below bracket that moment within two frames on either side.
    const double expectedSeconds = 0.2 / 9.0 * std::log (0.5 / 1.0e-5);
    renderFrames (engine, secondsToFrames (expectedSeconds) - 2, values.data());
    EXPECT_EQ (engine.activeVoiceCount(), 1);
    renderFrames (engine, 4, values.data());
    EXPECT_EQ (engine.activeVoiceCount(), 0);
    EXPECT_EQ (renderFrames (engine, 16, values.data()).peak(), 0.0f);
}

TEST (InstrumentEngine, NoteOffDuringAttackReleasesFromThePresentLevel)
{
    InstrumentEngine engine (products::imbrel);
    engine.prepare (instrumentRate);
    const InstrumentValues values (55, { { "attack", 1.0f } });
    engine.noteOn (60, 1.0f);
    // 4800 frames are a tenth of the attack of 1 s, so the linear rise stands at 0.1.
    renderFrames (engine, 4800, values.data());
    const double level = engine.getVoice (0).envelope;
    ASSERT_NEAR (level, 0.1, 1.0e-6);
    engine.noteOff (60);
    renderFrames (engine, 1, values.data());
    EXPECT_EQ (engine.getVoice (0).stage, InstrumentVoice::releaseStage);
    // Together the two bounds show that the release starts from the level reached: one frame may
    // lower it by less than 1 percent, and a jump to full level or to sustain would break one of
    // them.
    EXPECT_LT (engine.getVoice (0).envelope, level);
    EXPECT_GT (engine.getVoice (0).envelope, 0.99 * level);
}

//==============================================================================
TEST (InstrumentEngine, DrumMapHasGapsAndClosedHatsChokeTheOpenHat)
{
    InstrumentEngine engine (products::orsel);
    engine.prepare (instrumentRate);

    // Note 34 lies just below the lowest mapped note tested here, 54 falls between the mapped 49
    // and 56, and 0 and 127 are the ends of the note range.
    for (const int note : { 34, 54, 58, 60, 127, 0 })
        engine.noteOn (note, 1.0f);
    EXPECT_EQ (engine.activeVoiceCount(), 0) << "notes outside the map and its gaps play nothing";

    struct Mapping
    {
        int note;
        int type;
    };
    // One note for each drum type from 0 to 7. Type 2 is the closed hat and type 3 the open hat
    // that it chokes.
    const Mapping map[] = { { 35, 0 }, { 38, 1 }, { 39, 4 }, { 42, 2 }, { 46, 3 }, { 45, 5 }, { 49, 6 }, { 56, 7 } };
    for (const auto& m : map)
    {
        engine.noteOn (m.note, 1.0f);
        EXPECT_EQ (engine.getVoice (voiceOf (engine, m.note)).drumType, m.type) << "note " << m.note;
    }
    // Frees the mapped drums, so that the hat checks start without an open hat from the loop
    // above.
    engine.allNotesOff();

    for (const int choke : { 42, 44 })
    {
        engine.noteOn (46, 1.0f);
        renderFrames (engine, 1000, nullptr);
        // The open hat must still be ringing after 1000 frames. Otherwise its absence after the
        // choke could just mean that it had ended by itself.
        ASSERT_NE (voiceOf (engine, 46), -1);
        engine.noteOn (choke, 1.0f);
        EXPECT_EQ (voiceOf (engine, 46), -1) << "note " << choke << " silences the ringing open hat";
        EXPECT_NE (voiceOf (engine, choke), -1);
    }

    // Note 42 was struck in the first round of the loop and has to be ringing still, so neither
    // the second round nor this note-off may have ended it.
    engine.noteOff (42);
    EXPECT_NE (voiceOf (engine, 42), -1) << "note-offs do not shorten drums";
}

TEST (InstrumentEngine, DrumVoicesFreeThemselvesAfterTheirLength)
{
    struct Case
    {
        float decay;
        float tail;
        // Time from the note-on until the engine frees the voice.
        double seconds;
    };
    // Both parameters set the length: at tail 0.5 it is 15 times the decay (0.6 s gives 9 s), at
    // tail 1 it is 22.5 times (0.2 s gives 4.5 s). The second case takes a very short decay, for
    // which 0.1 s is expected.
    const Case cases[] = { { 0.6f, 0.5f, 9.0 }, { 0.01f, 0.05f, 0.1 }, { 0.2f, 1.0f, 4.5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("decay " + std::to_string (c.decay) + ", tail " + std::to_string (c.tail));
        InstrumentEngine engine (products::orsel);
        engine.prepare (instrumentRate);
        const InstrumentValues values (61, { { "decay", c.decay }, { "tail", c.tail } });

        // Two different drums must end within the same four frames, so the length doesn't depend
        // on which of them is struck. No note-off is sent: the voices end by themselves.
        engine.noteOn (36, 1.0f);
        engine.noteOn (49, 1.0f);
        renderFrames (engine, secondsToFrames (c.seconds) - 2, values.data());
        EXPECT_EQ (engine.activeVoiceCount(), 2);
        renderFrames (engine, 4, values.data());
        EXPECT_EQ (engine.activeVoiceCount(), 0);
        EXPECT_EQ (renderFrames (engine, 16, values.data()).peak(), 0.0f);
    }
}

TEST (InstrumentEngine, PitchBendLeavesTheDrumsAlone)
{
    InstrumentEngine bent (products::orsel), straight (61);
    for (auto* engine : { &bent, &straight })
    {
        engine->prepare (instrumentRate);
        for (const int note : { 36, 38, 42, 45, 56 })
            engine->noteOn (note, 0.8f);
    }
    // The bend comes after the strikes and before the first frame, so it would affect the whole of
    // both recordings if the drums followed it.
    bent.setPitchBend (7.0f);
    const auto a = renderFrames (bent, 4800, nullptr);
    const auto b = renderFrames (straight, 4800, nullptr);
    // Compared for equality without a tolerance, since a bend that is ignored may not change a
    // single sample.
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

//==============================================================================
// Every parameter at both ends of its range (the others at their defaults), then all at their
// minimum and all at their maximum, with 16 notes held and the bend at its limits: the output
// stays finite and bounded.
TEST_P (InstrumentEngineProduct, EveryParameterExtremeStaysFiniteAndBoundedWithSixteenNotes)
{
    const int id = GetParam();

    constexpr float outputBound = 32.0f; // far above any design level, far below a blow-up
    const int frames = secondsToFrames (0.1);

    const auto spec = kivsuite::makeProductSpec (id);
    std::vector<std::pair<std::string, InstrumentValues>> cases;
    for (int i = 0; i < spec.paramCount; ++i)
    {
        // Each parameter adds a minimum case and then a maximum case, so the minimum cases have
        // even indices and the maximum cases odd ones. The bend chosen in the loop below depends
        // on this order.
        cases.emplace_back (std::string (spec.params[i].id) + " at minimum", InstrumentValues (id, { { spec.params[i].id, spec.params[i].min } }));
        cases.emplace_back (std::string (spec.params[i].id) + " at maximum", InstrumentValues (id, { { spec.params[i].id, spec.params[i].max } }));
    }
    InstrumentValues lowest (id), highest (id);
    for (int i = 0; i < spec.paramCount; ++i)
    {
        lowest.set (spec.params[i].id, spec.params[i].min);
        highest.set (spec.params[i].id, spec.params[i].max);
    }
    cases.emplace_back ("all at minimum", lowest);
    cases.emplace_back ("all at maximum", highest);

    for (std::size_t c = 0; c < cases.size(); ++c)
    {
        SCOPED_TRACE ("ID " + std::to_string (id) + ", " + cases[c].first);
        InstrumentEngine engine (id);
        engine.prepare (instrumentRate);
        // Even cases are the minimum ones and get the bend of +48, odd cases are the maximum ones
        // and get -48. The two closing cases keep to the same pattern.
        engine.setPitchBend (c % 2 == 0 ? 48.0f : -48.0f);
        // Pitched instruments start at 100, 80, 60, 40 or 20 in turn, so the cases cover high and
        // low registers. The drums start at 35 because much of the rest of the note range plays
        // nothing there.
        const int firstNote = id == kivsuite::instrumentparams::orsel::id ? 35 : 100 - static_cast<int> (c % 5) * 20;
        for (int n = 0; n < 16; ++n)
            engine.noteOn (std::min (127, firstNote + n), 1.0f);

        const auto out = renderFrames (engine, frames, cases[c].second.data());
        // Checked apart from the peak, because a maximum found by comparisons can pass over a NaN.
        EXPECT_TRUE (out.allFinite());
        EXPECT_LE (out.peak(), outputBound);
    }
}

TEST_P (InstrumentEngineProduct, NonFiniteParametersFallBackToTheDefaults)
{
    const int id = GetParam();
    SCOPED_TRACE ("ID " + std::to_string (id));
    InstrumentEngine withGarbage (id), withDefaults (id);
    InstrumentValues garbage (id);
    // Alternates NaN and negative infinity over the whole vector, so no parameter keeps a usable
    // value and each one has to fall back.
    for (int i = 0; i < garbage.spec.paramCount; ++i)
        garbage.data()[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();

    for (auto* engine : { &withGarbage, &withDefaults })
    {
        engine->prepare (instrumentRate);
        engine->noteOn (48, 0.9f);
        engine->noteOn (60, 0.7f);
    }
    const auto a = renderFrames (withGarbage, 2400, garbage.data());
    // A null vector stands for the defaults, which makes this engine the reference. The notes are
    // the same on both, so the outputs must match sample for sample.
    const auto b = renderFrames (withDefaults, 2400, nullptr);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

// Runs each TEST_P above once for every id that the product table lists as an instrument. A new
// instrument there joins these tests by itself, whereas firstInstrument and lastInstrument have to
// be changed by hand.
INSTANTIATE_TEST_SUITE_P (Instruments, InstrumentEngineProduct, ::testing::ValuesIn (kivtest::productIdsOf (kivsuite::Family::instrument)), kivtest::ProductTestName());
