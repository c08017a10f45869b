// Saved state, preset files and cabinet responses, tested in-process on Processor.
#include "catalogue/ProductIds.h"
#include "plugin/PresetFiles.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace products = kivsuite::products;

namespace
{
using kivplugin::FileOutcome;
using kivplugin::Processor;

// Hand-written XML strings further down spell a product number as the text 46 instead of using
// this constant. If the id changes, those strings have to follow, or they describe another
// product's state and are refused for that reason alone.
constexpr int parvelId = products::parvel;
constexpr int reverbId = products::alvern;
constexpr int cabinetId = products::tamsel;
// A processor built with product 0 is tested like the others: it round-trips its own state, and it
// is the case where a preset without a product attribute is accepted.
constexpr int fallbackId = 0;

// Response files are often written at this same rate, so the resampling ratio is 1 and a file of
// 1024 frames has to give 1024 samples.
constexpr double testRate = 48000.0;
constexpr int testBlock = 256;

//==============================================================================
/** A folder of its own in the temporary directory, removed with everything in it. */
struct ScratchFolder
{
    // The name is chosen so that it does not exist yet, which keeps files left by another run out
    // of the tests. The folder is created at once, so file() can be written to immediately.
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("kiv-state-test", "", false))
    {
        folder.createDirectory();
    }

    // Keep one instance per folder: a copy would delete the same directory when it goes out of
    // scope, while the other is still using it.
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};

// Returns the normalised values, 0 to 1, in the processor's parameter order. Tests compare two
// such vectors for exact equality and also address single entries by index, so the order matters.
std::vector<float> parameterValues (Processor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

/** Moves every parameter away from its default, each to a different place, and engages bypass. */
void setEveryParameter (Processor& processor, float offset = 0.0f)
{
    // With offset 0 the positions run 0.137, 0.348, 0.559, 0.770, 0.981, then 1.192 wraps to
    // 0.192. With offset 0.3 they start 0.437, 0.648, 0.859, and 1.070 wraps to 0.070, so the two
    // calls give different settings.
    constexpr float firstPosition = 0.137f; // arbitrary, away from every default
    constexpr float step = 0.211f;

    auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        // The remainder keeps each position inside the 0 to 1 range that a normalised value must
        // have. A parameter with discrete steps may read back a neighbouring value, so compare
        // with what parameterValues returns and not with these numbers.
        const auto position = std::fmod (firstPosition + offset + step * static_cast<float> (i), 1.0f);
        parameters[i]->setValueNotifyingHost (position);
    }

    // Has to come after the loop, which also visits bypass if it is in the list. As the seventh
    // parameter it would get 0.403, below the 0.5 that the tests take as engaged.
    processor.getBypassParameter()->setValueNotifyingHost (1.0f);
}

// Goes through the same call a host uses to save a session, so comparing two results compares the
// complete saved bytes and not just the parameters.
juce::MemoryBlock stateOf (Processor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// The counterpart of stateOf, by the call a host uses to reopen a session. It reports nothing
// back, so a test can only tell a refused blob from an accepted one by looking at the processor
// afterwards.
void restore (Processor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}

// Gives null when the bytes are not a valid container or the text does not parse. Tests use it to
// take a good state apart, change one thing and pack it again with blobOf.
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& blob)
{
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
}

// JUCE writes the header, the length and the closing zero, so an edited tree comes back correctly
// framed and a refusal must be due to the edit.
juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

// Builds the container by hand so that the text inside can be something no XmlElement could hold,
// such as broken markup or a document type with entities.
juce::MemoryBlock blobOfText (const juce::String& text)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    // Written as a little-endian integer, this gives the bytes 56 43 32 21 in hex, which is the
    // "VC2!" that BlobIsTheBinaryContainerOfTheStateTree expects at the start.
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    // The stream allocates ahead and trims the block to the written size when it is flushed or
    // destroyed. The return value is taken before the stream is destroyed, so without this the
    // blob could carry spare bytes at its end.
    out.flush();
    return blob;
}

// The cast is not checked at run time: call this only for a processor whose engine is a
// ColourEngine model, as the cabinet tests do. The result refers to the engine's data, so fetch it
// again after a restore or prepare.
const std::vector<float>& engineResponse (const Processor& processor)
{
    return static_cast<const kivplugin::Model<kivsuite::ColourEngine>&> (processor.getEngine()).get().getImpulseResponse();
}

/** Processes a few blocks of noise and reports whether every output sample is finite. */
bool outputStaysFinite (Processor& processor)
{
    // Eight blocks of 256 samples make 2048 samples per channel. The processor must have been
    // prepared for this block size first.
    constexpr int blocks = 8;
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random random (1);
    juce::AudioBuffer<float> buffer (2, testBlock);
    juce::MidiBuffer midi;

    for (int b = 0; b < blocks; ++b)
    {
        // Processing happens in place and overwrites the buffer, so fresh noise from -1 up to just
        // below 1 is needed before each block.
        for (int channel = 0; channel < 2; ++channel)
            for (int s = 0; s < testBlock; ++s)
                buffer.setSample (channel, s, random.nextFloat() * 2.0f - 1.0f);

        processor.processBlock (buffer, midi);

        // One NaN or infinity is enough to fail. Checking after each block also catches a bad
        // value that shows up briefly and is gone by the last block.
        for (int channel = 0; channel < 2; ++channel)
            for (int s = 0; s < testBlock; ++s)
                if (! std::isfinite (buffer.getSample (channel, s)))
                    return false;
    }
    return true;
}

//==============================================================================
enum class AudioFileType
{
    wav,
    aiff,
    flac
};

/** Writes frames with JUCE's own writers; 32-bit WAV files hold floats exactly. */
void writeAudio (const juce::File& file, AudioFileType type, double rate, const juce::AudioBuffer<float>& frames, int bits = 32)
{
    std::unique_ptr<juce::AudioFormat> format;
    switch (type)
    {
        case AudioFileType::wav: format = std::make_unique<juce::WavAudioFormat>(); break;
        case AudioFileType::aiff: format = std::make_unique<juce::AiffAudioFormat>(); break;
        case AudioFileType::flac: format = std::make_unique<juce::FlacAudioFormat>(); break;
    }

    // A JUCE output stream on an existing file appends to it, so an old file has to go first or
    // the new audio would land behind the old bytes.
    file.deleteFile();
    auto out = file.createOutputStream();
    // A failed ASSERT leaves only this function, and the calling test goes on with a failure
    // recorded. These macros also need a function that returns void.
    ASSERT_NE (out, nullptr) << file.getFullPathName();

    // The writer takes over the stream only when it is created. If the format refuses the rate,
    // channels or bit depth, the result is null and the stream still belongs to the unique_ptr,
    // which is why the release waits until after the check.
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (out.get(), rate, static_cast<unsigned int> (frames.getNumChannels()), bits, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    out.release(); // the writer owns the stream now

    // The writer is destroyed on return, which completes the header and closes the file. Callers
    // can therefore load or patch the file straight away.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (frames, 0, frames.getNumSamples()));
}

/** Stereo frames: the left channel a slow ramp from 0, the right a constant, so averages and
    interpolations are easy to predict. */
juce::AudioBuffer<float> rampFrames (int length, float rightValue = -0.25f)
{
    // Frame 100 holds 0.01 on the left and -0.25 on the right, so its average is -0.12.
    // Neighbouring averages differ by 0.00005, which is enough to tell an interpolated sample from
    // its neighbours.
    constexpr float rampStep = 1.0e-4f;
    juce::AudioBuffer<float> frames (2, length);
    for (int s = 0; s < length; ++s)
    {
        frames.setSample (0, s, static_cast<float> (s) * rampStep);
        frames.setSample (1, s, rightValue);
    }
    return frames;
}

// Use this where a test loads a response, inspects the engine or processes audio, since those
// depend on the sample rate. Tests that only save and restore parameters build a plain Processor
// instead.
std::unique_ptr<Processor> preparedProcessor (int id, double rate = testRate)
{
    auto processor = std::make_unique<Processor> (id);
    processor->prepareToPlay (rate, testBlock);
    return processor;
}

//==============================================================================
TEST (State, RoundTripRestoresEveryParameterAndBypass)
{
    for (const int id : { parvelId, reverbId, cabinetId, 11, 60, fallbackId })
    {
        SCOPED_TRACE ("ID " + std::to_string (id));

        // Neither processor here is prepared: saving and restoring state has to work before a host
        // has given a sample rate.
        Processor source (id);
        setEveryParameter (source);
        const auto expected = parameterValues (source);
        const auto blob = stateOf (source);

        Processor target (id);
        // Without this guard a restore that did nothing would still pass whenever the source
        // happened to sit at the defaults.
        ASSERT_NE (parameterValues (target), expected) << "the test needs values that differ from the defaults";
        restore (target, blob);

        EXPECT_EQ (parameterValues (target), expected);
        EXPECT_GT (target.getBypassParameter()->getValue(), 0.5f);
        // Compares whole blobs, so an attribute that is added, lost or reordered by a restore
        // fails here even when the parameter values agree.
        EXPECT_EQ (stateOf (target), blob) << "a restored state saves the same bytes";
    }
}

TEST (State, BlobIsTheBinaryContainerOfTheStateTree)
{
    Processor processor (parvelId);
    const auto blob = stateOf (processor);
    const auto* bytes = static_cast<const char*> (blob.getData());

    // Four bytes of magic, four of length and the closing zero make 9, so more than 9 means there
    // is some text. It also keeps the unsigned subtraction below from wrapping round.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The length counts the text alone, without header or closing zero: a blob of 309 bytes stores
    // 300.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9) << "length of the XML text";
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    // The text runs from byte 8 up to, but not including, the closing zero.
    const juce::String text (juce::CharPointer_UTF8 (bytes + 8), juce::CharPointer_UTF8 (bytes + blob.getSize() - 1));
    EXPECT_TRUE (text.startsWith ("<?xml")) << text;
    EXPECT_FALSE (text.containsChar ('\n')) << "single line";

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KivState"));
    EXPECT_EQ (xml->getIntAttribute ("product", -1), parvelId);
    // The response attribute belongs to the cabinet, and a product without one must not write it.
    EXPECT_FALSE (xml->hasAttribute ("cabinetIR"));

    juce::StringArray ids;
    for (const auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        ids.add (child->getStringAttribute ("id"));
    }
    // Other tests lean on this order: withValue edits the first child and expects a parameter
    // there, and ParameterWithoutValueOrElementTakesItsDefault skips the first two entries as
    // width and bassmono.
    EXPECT_EQ (ids.joinIntoString (","), "width,bassmono,frequency,rotation,output,mix,bypass");
}

TEST (State, ForeignProductStateIsIgnored)
{
    Processor parvel (parvelId);
    // This also engages bypass, which the other product has as well. A restore that applied just
    // the parameters both products share would therefore show up as a change.
    setEveryParameter (parvel);

    Processor reverb (reverbId);
    const auto before = stateOf (reverb);
    restore (reverb, stateOf (parvel));

    EXPECT_EQ (stateOf (reverb), before);
}

TEST (State, TreeWithoutProductIsRestoredButNotLoadedAsPreset)
{
    ScratchFolder scratch;

    Processor source (parvelId);
    setEveryParameter (source);
    auto xml = xmlOf (stateOf (source));
    ASSERT_NE (xml, nullptr);
    // The two ways in differ on purpose of this attribute: a host session without it is still
    // accepted, while a preset file without it is refused by a numbered product.
    xml->removeAttribute ("product");
    const auto unnamed = blobOf (*xml);

    Processor restored (parvelId);
    restore (restored, unnamed);
    EXPECT_EQ (parameterValues (restored), parameterValues (source));

    const auto preset = scratch.file ("unnamed.kivpreset");
    // The file holds exactly the bytes that restore accepted above, so the refusal below comes
    // from the preset path and not from damaged content.
    ASSERT_TRUE (preset.replaceWithData (unnamed.getData(), unnamed.getSize()));

    Processor loaded (parvelId);
    const auto before = stateOf (loaded);
    EXPECT_EQ (kivplugin::loadPreset (loaded, preset), FileOutcome::wrongPreset);
    EXPECT_EQ (stateOf (loaded), before);

    // Product 0 is the one product that takes a preset without a product.
    Processor fallback (fallbackId);
    // A single change away from the default is enough to show that the preset was applied, and not
    // merely reported as a success.
    fallback.getBypassParameter()->setValueNotifyingHost (1.0f);
    auto fallbackXml = xmlOf (stateOf (fallback));
    fallbackXml->removeAttribute ("product");
    const auto fallbackBlob = blobOf (*fallbackXml);
    ASSERT_TRUE (preset.replaceWithData (fallbackBlob.getData(), fallbackBlob.getSize()));

    Processor fallbackTarget (fallbackId);
    EXPECT_EQ (kivplugin::loadPreset (fallbackTarget, preset), FileOutcome::success);
    EXPECT_GT (fallbackTarget.getBypassParameter()->getValue(), 0.5f);
}

TEST (State, DamagedStateChangesNothing)
{
    Processor source (parvelId);
    setEveryParameter (source);
    const auto good = stateOf (source);
    // Used only as the message of the last check, to show which state was being read when it
    // fails.
    const auto goodText = xmlOf (good)->toString (juce::XmlElement::TextFormat().singleLine());

    // Replaces the value of the first parameter and leaves the rest of the state valid. One bad
    // value must cause the whole state to be refused, not just that parameter.
    const auto withValue = [&] (const juce::String& value) {
        auto xml = xmlOf (good);
        xml->getChildElement (0)->setAttribute ("value", value);
        return blobOf (*xml);
    };

    // Cuts the blob but leaves its length field as it was, so the header promises more text than
    // follows. The minimum keeps the copy inside the good block.
    const auto truncated = [&] (std::size_t bytes) {
        juce::MemoryBlock blob (good.getData(), std::min (bytes, good.getSize()));
        return blob;
    };

    // Overwrites bytes 4 to 7, where the container keeps its text length, and leaves the text
    // itself intact.
    const auto withLengthField = [&] (std::uint32_t length) {
        juce::MemoryBlock blob (good);
        // The field is little-endian in the file, so the value is swapped on a big-endian machine
        // before its bytes are copied.
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
        std::memcpy (static_cast<char*> (blob.getData()) + 4, &littleEndian, sizeof (littleEndian));
        return blob;
    };

    // As nested elements this is 100000 open levels, enough to threaten the stack of a parser that
    // recurses per level. As siblings of 29 characters each it is about 2.9 MB of text that is
    // otherwise plain.
    constexpr int hostileElements = 100000;
    const auto nested = juce::String::repeatedString ("<a>", hostileElements);
    const auto siblings = juce::String::repeatedString ("<PARAM id=\"width\" value=\"2\"/>", hostileElements);

    juce::MemoryBlock invalidUtf8 (good);
    {
        auto* begin = static_cast<char*> (invalidUtf8.getData());
        const char name[] = "width";
        // Searching to name + 5 leaves out the literal's closing zero, which does not follow the
        // word in the XML. The assertion below stops the test before a write past the end if the
        // word is not found.
        auto* at = std::search (begin, begin + invalidUtf8.getSize(), name, name + 5);
        ASSERT_NE (at, begin + invalidUtf8.getSize());
        at[4] = static_cast<char> (0xff); // a lead byte whose continuation never comes
    }

    // Only the first byte is altered and a complete valid state follows it, so nothing but the
    // magic can be the reason for refusing it.
    juce::MemoryBlock wrongMagic (good);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // Some values are near misses: 1e39 fits a double but exceeds the largest float, about 3.4e38,
    // and would become infinite when narrowed. A length of 0xffffffff reads as -1 in a signed int.
    // The recursive entity refers to itself twice, so plain expansion would never end.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "empty", {} },
        { "header only", truncated (8) },
        { "cut inside the XML", truncated (good.getSize() / 2) },
        { "wrong magic", wrongMagic },
        { "zero length", withLengthField (0) },
        { "negative length", withLengthField (0xffffffffu) },
        { "other tag", blobOfText ("<OtherState product=\"46\"><PARAM id=\"width\" value=\"2\"/></OtherState>") },
        { "not XML", blobOfText ("width=2") },
        { "NaN value", withValue ("nan") },
        { "infinite value", withValue ("inf") },
        { "negative infinite value", withValue ("-inf") },
        { "value beyond float", withValue ("1e39") },
        { "exponent too long for any parser", withValue ("5.00000059e99999999999999") },
        { "value that is not a number", withValue ("2 dB") },
        { "product too large for an int", blobOfText ("<KivState product=\"99999999999946\"><PARAM id=\"width\" value=\"2\"/></KivState>") },
        { "invalid UTF-8", invalidUtf8 },
        { "processing instruction inside", blobOfText ("<?xml version=\"1.0\"?><KivState product=\"46\"><PARAM id=\"width\" value=\"2\"/>"
                                                       "-<?xml version=\"1.0\"?>=\"1.0\"/></KivState>") },
        { "deep nesting", blobOfText ("<KivState product=\"46\">" + nested + "</KivState>") },
        { "many children", blobOfText ("<KivState product=\"46\">" + siblings + "</KivState>") },
        { "recursive entity", blobOfText ("<?xml version=\"1.0\"?><!DOCTYPE KivState [<!ENTITY a \"&a;&a;\">]>"
                                          "<KivState product=\"46\"><PARAM id=\"width\" value=\"&a;\"/></KivState>") },
    };

    for (const auto& [name, blob] : cases)
    {
        SCOPED_TRACE (name);
        // A fresh processor per case keeps one bad blob from hiding the effect of the next. It is
        // prepared because the audio check below processes blocks.
        auto processor = preparedProcessor (parvelId);
        const auto before = stateOf (*processor);

        restore (*processor, blob);

        EXPECT_EQ (stateOf (*processor), before);
        // The saved bytes could look unchanged while a NaN had already reached the engine, so the
        // sound is checked separately.
        EXPECT_TRUE (outputStaysFinite (*processor));
    }

    // A length field beyond the bytes present reads what is there.
    Processor processor (parvelId);
    // This is the largest positive int, so it passes a check for the sign. Unlike a zero or
    // negative length it is accepted, and the reader has to limit it to the bytes that exist.
    restore (processor, withLengthField (0x7fffffffu));
    EXPECT_EQ (parameterValues (processor), parameterValues (source)) << goodText;
}

TEST (State, ParameterWithoutValueOrElementTakesItsDefault)
{
    // The parameter tree sets a PARAM element without "value" to the parameter's default, and so
    // a parameter the state has no element for; the others take their stored values.
    Processor processor (parvelId);
    setEveryParameter (processor);
    const auto before = parameterValues (processor);

    auto xml = xmlOf (stateOf (processor));
    auto* width = xml->getChildByAttribute ("id", "width");
    ASSERT_NE (width, nullptr);
    width->removeAttribute ("value");
    // The last argument deletes the removed element. This is the second variant of the test: width
    // has lost only its value, bassmono its whole element.
    xml->removeChildElement (xml->getChildByAttribute ("id", "bassmono"), true);
    // Moves all parameters elsewhere after the state was taken. Otherwise the stored values would
    // already be in place, and a restore that did nothing would pass the final loop.
    setEveryParameter (processor, 0.3f);
    restore (processor, blobOf (*xml));

    const auto after = parameterValues (processor);
    for (const char* id : { "width", "bassmono" })
    {
        auto* parameter = processor.parameters.getParameter (id);
        EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue()) << id;
    }
    // Starts at 2 because width and bassmono are the first two parameters and were checked against
    // their defaults above.
    for (std::size_t i = 2; i < after.size(); ++i)
        EXPECT_EQ (after[i], before[i]) << "parameter " << i;
}

TEST (State, StateRestoreKeepsOnlyTheParameters)
{
    // Attributes and children that are not parameters are not carried into later states.
    auto xml = xmlOf (stateOf (*preparedProcessor (parvelId)));
    xml->setAttribute ("junk", "x");
    // Has the right tag but an id no parameter uses, so filtering by tag name alone would let it
    // through.
    xml->createNewChildElement ("PARAM")->setAttribute ("id", "nonsense");
    xml->createNewChildElement ("OTHER");

    Processor processor (parvelId);
    restore (processor, blobOf (*xml));
    const auto saved = xmlOf (stateOf (processor));

    EXPECT_FALSE (saved->hasAttribute ("junk"));
    // The seven parameters of this product, from width to bypass. Neither the unknown PARAM nor
    // the OTHER element may add to them.
    EXPECT_EQ (saved->getNumChildElements(), 7);
}

//==============================================================================
TEST (PresetFiles, SaveForcesTheExtensionAndWritesTheStateBytes)
{
    ScratchFolder scratch;
    Processor processor (parvelId);
    setEveryParameter (processor);

    // Only what follows the last dot is replaced, so two.dots.xml becomes two.dots.kivpreset, and
    // a name without a dot gets the extension added.
    const std::vector<std::pair<const char*, const char*>> names {
        { "plain.kivpreset", "plain.kivpreset" },
        { "other.txt", "other.kivpreset" },
        { "none", "none.kivpreset" },
        { "two.dots.xml", "two.dots.kivpreset" },
    };

    for (const auto& [chosen, written] : names)
    {
        SCOPED_TRACE (chosen);
        EXPECT_EQ (kivplugin::savePreset (processor, scratch.file (chosen)), FileOutcome::success);

        juce::MemoryBlock contents;
        ASSERT_TRUE (scratch.file (written).loadFileAsData (contents));
        // A preset file is the host state byte for byte, with no wrapper of its own. That is why
        // the tests can also make presets by writing a blob to disk.
        EXPECT_EQ (contents, stateOf (processor));
    }

    // Nothing may be left under the name that was typed, only under the corrected one.
    EXPECT_FALSE (scratch.file ("other.txt").exists());
}

TEST (PresetFiles, SaveReplacesAnExistingFileAndReportsFailure)
{
    ScratchFolder scratch;
    Processor processor (parvelId);

    const auto existing = scratch.file ("old.kivpreset");
    // 3000 bytes of old text. If saving appended, or wrote over the start without truncating, the
    // size compared below would not match.
    ASSERT_TRUE (existing.replaceWithText (juce::String::repeatedString ("old", 1000)));
    EXPECT_EQ (kivplugin::savePreset (processor, existing), FileOutcome::success);
    EXPECT_EQ (existing.getSize(), static_cast<juce::int64> (stateOf (processor).getSize()));

    // A folder cannot be created below a plain file.
    const auto blocker = scratch.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_EQ (kivplugin::savePreset (processor, blocker.getChildFile ("inside.kivpreset")), FileOutcome::saveFailed);

    const auto folderNamedLikeAPreset = scratch.file ("folder.kivpreset");
    // Here the extension is already right, but the target is a directory, so the write itself has
    // to fail and be reported.
    ASSERT_TRUE (folderNamedLikeAPreset.createDirectory());
    EXPECT_EQ (kivplugin::savePreset (processor, folderNamedLikeAPreset), FileOutcome::saveFailed);

    const auto message = kivplugin::messageFor (FileOutcome::saveFailed);
    EXPECT_STREQ (message.title, "Save failed");
    EXPECT_STREQ (message.text, "Cannot write this preset.");
}

TEST (PresetFiles, PresetRestoresItsOwnProductAndIsRefusedByOthers)
{
    ScratchFolder scratch;
    Processor parvel (parvelId);
    setEveryParameter (parvel);
    const auto preset = scratch.file ("parvel.kivpreset");
    ASSERT_EQ (kivplugin::savePreset (parvel, preset), FileOutcome::success);

    Processor fresh (parvelId);
    EXPECT_EQ (kivplugin::loadPreset (fresh, preset), FileOutcome::success);
    EXPECT_EQ (parameterValues (fresh), parameterValues (parvel));
    EXPECT_GT (fresh.getBypassParameter()->getValue(), 0.5f);

    Processor reverb (reverbId);
    const auto before = stateOf (reverb);
    const auto outcome = kivplugin::loadPreset (reverb, preset);
    EXPECT_EQ (outcome, FileOutcome::wrongPreset);
    EXPECT_STREQ (kivplugin::messageFor (outcome).title, "Wrong preset");
    EXPECT_STREQ (kivplugin::messageFor (outcome).text, "Choose a preset for this Kiv product.");
    EXPECT_EQ (stateOf (reverb), before);
}

TEST (PresetFiles, UnusablePresetFilesChangeNothing)
{
    ScratchFolder scratch;
    Processor source (parvelId);
    // The other parameters differ from the defaults, so a load that applied them before noticing
    // the NaN would be seen in the saved state.
    setEveryParameter (source, 0.3f);
    auto nanXml = xmlOf (stateOf (source));
    nanXml->getChildElement (0)->setAttribute ("value", "nan");
    const auto nanBlob = blobOf (*nanXml);

    const auto write = [&] (const char* name, const void* data, std::size_t size) {
        const auto file = scratch.file (name);
        // JUCE's replaceWithData deletes the file and does not create one when it is given no
        // bytes, so a size of zero is not held to the same result.
        EXPECT_TRUE (file.replaceWithData (data, size) || size == 0);
        return file;
    };

    // The shift gives 2097152 bytes, and the second argument fills them with zeros.
    juce::MemoryBlock huge (2 << 20, true); // beyond any preset, and zeros
    const auto good = stateOf (source);
    juce::MemoryBlock padded (good);
    // The front is a complete valid state whose length field covers only itself. A reader without
    // a size limit would load it happily, so the size alone must cause the refusal.
    padded.append (huge.getData(), huge.getSize());

    // Made with create() because writing zero bytes through the helper above would leave no file
    // at all.
    scratch.file ("empty.kivpreset").create();

    // Two kinds of failure are kept apart: with no file to read, nothing happens and no message is
    // shown, while a file that exists but cannot be used is a wrong preset.
    const std::vector<std::tuple<const char*, juce::File, FileOutcome>> cases {
        { "missing file", scratch.file ("missing.kivpreset"), FileOutcome::nothingHappened },
        { "folder", scratch.folder, FileOutcome::nothingHappened },
        { "empty file", scratch.file ("empty.kivpreset"), FileOutcome::wrongPreset },
        { "text file", write ("text.kivpreset", "hello", 5), FileOutcome::wrongPreset },
        { "NaN parameter", write ("nan.kivpreset", nanBlob.getData(), nanBlob.getSize()), FileOutcome::wrongPreset },
        { "oversized file", write ("huge.kivpreset", padded.getData(), padded.getSize()), FileOutcome::wrongPreset },
    };

    for (const auto& [name, file, expected] : cases)
    {
        SCOPED_TRACE (name);
        Processor processor (parvelId);
        const auto before = stateOf (processor);

        EXPECT_EQ (kivplugin::loadPreset (processor, file), expected);
        EXPECT_EQ (stateOf (processor), before);
    }

    EXPECT_FALSE (kivplugin::messageFor (FileOutcome::nothingHappened).shouldShow());
    EXPECT_FALSE (kivplugin::messageFor (FileOutcome::success).shouldShow());
}

//==============================================================================
TEST (CabinetResponse, TravelsInStateAndIsResampledForTheEngine)
{
    ScratchFolder scratch;
    constexpr int responseLength = 1024;
    const auto file = scratch.file ("Room 1.wav");
    writeAudio (file, AudioFileType::wav, testRate, rampFrames (responseLength));

    auto source = preparedProcessor (cabinetId);
    ASSERT_EQ (kivplugin::loadImpulseResponse (*source, file), FileOutcome::success);
    ASSERT_EQ (source->impulseResponse.size(), static_cast<std::size_t> (responseLength));
    EXPECT_EQ (source->cabinetName, "Room 1.wav");
    // File and processor share a rate, so the engine gets the same number of samples as the file
    // has frames.
    EXPECT_EQ (engineResponse (*source).size(), static_cast<std::size_t> (responseLength));
    // Frame 100 is 0.01 on the left and -0.25 on the right, which averages to -0.12.
    EXPECT_FLOAT_EQ (source->impulseResponse[100], (100 * 1.0e-4f - 0.25f) / 2.0f) << "channels averaged";

    const auto blob = stateOf (*source);
    const auto xml = xmlOf (blob);
    juce::MemoryBlock irBytes;
    ASSERT_TRUE (irBytes.fromBase64Encoding (xml->getStringAttribute ("cabinetIR")));
    // 1024 floats of four bytes each. The decoded bytes are then compared directly with the floats
    // in memory.
    EXPECT_EQ (irBytes.getSize(), 4096u);
    EXPECT_EQ (std::memcmp (irBytes.getData(), source->impulseResponse.data(), irBytes.getSize()), 0) << "little-endian floats";
    EXPECT_EQ (xml->getStringAttribute ("cabinetName"), "Room 1.wav");
    EXPECT_EQ (xml->getDoubleAttribute ("cabinetRate"), testRate);

    juce::StringArray attributeOrder;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        attributeOrder.add (xml->getAttributeName (i));
    // The order is part of the saved bytes, which other tests compare as a whole.
    EXPECT_EQ (attributeOrder.joinIntoString (","), "product,cabinetIR,cabinetName,cabinetRate");

    constexpr double doubleRate = 96000.0;
    // Twice the stored rate, so the engine needs 2048 samples for the 1024 that are stored.
    auto restored = preparedProcessor (cabinetId, doubleRate);
    restore (*restored, blob);
    // The processor keeps the response as it was saved, together with its original rate. Only the
    // engine's copy is resampled, so saving again loses nothing.
    EXPECT_EQ (restored->impulseResponse, source->impulseResponse);
    EXPECT_EQ (restored->impulseRate, testRate);
    EXPECT_EQ (restored->cabinetName, "Room 1.wav");
    ASSERT_EQ (engineResponse (*restored).size(), 2048u);
    // Engine sample 201 lies at 201 * 48000 / 96000 = 100.5 in the stored response, so it is the
    // mean of samples 100 and 101.
    EXPECT_FLOAT_EQ (engineResponse (*restored)[201], (source->impulseResponse[100] + source->impulseResponse[101]) / 2.0f) << "halfway";

    // Every prepare resamples the stored response afresh.
    constexpr double quarterRate = 24000.0;
    restored->prepareToPlay (quarterRate, testBlock);
    EXPECT_EQ (engineResponse (*restored).size(), static_cast<std::size_t> (responseLength / 2));
    restored->prepareToPlay (testRate, testBlock);
    // Equal to the last float. Had the second prepare started from the engine's 512 samples
    // instead of the stored 1024, the detail lost on the way down would be missing here.
    EXPECT_EQ (engineResponse (*restored), source->impulseResponse);
}

TEST (CabinetResponse, RestoredRateIsLimited)
{
    auto source = preparedProcessor (cabinetId);
    ScratchFolder scratch;
    const auto file = scratch.file ("ir.wav");
    writeAudio (file, AudioFileType::wav, testRate, rampFrames (64));
    ASSERT_EQ (kivplugin::loadImpulseResponse (*source, file), FileOutcome::success);
    const auto blob = stateOf (*source);

    constexpr double currentRate = 44100.0;
    // Rates are limited to 8000 through 384000. Text that is not a number counts as zero and so
    // ends at the lower limit, whereas a missing rate or NaN takes the processor's own 44100.
    const std::vector<std::pair<const char*, double>> cases {
        { "1000", 8000.0 },
        { "1e9", 384000.0 },
        { "-5", 8000.0 },
        { "abc", 8000.0 },
        { "inf", 384000.0 },
        { "1e400", 384000.0 },
        { "-inf", 8000.0 },
        { "-1e400", 8000.0 },
        { "1e-400", 8000.0 },
        { "nan", currentRate },
        { "96000", 96000.0 },
        { nullptr, currentRate },
    };

    // Infinite and overflowing rates are out of range like any other; only a rate that is not
    // there at all (or NaN, which is no rate) means the current one.
    for (const auto& [rate, expected] : cases)
    {
        SCOPED_TRACE (rate != nullptr ? rate : "missing");
        auto xml = xmlOf (blob);
        if (rate != nullptr)
            xml->setAttribute ("cabinetRate", rate);
        else
            xml->removeAttribute ("cabinetRate");

        auto processor = preparedProcessor (cabinetId, currentRate);
        restore (*processor, blobOf (*xml));
        EXPECT_EQ (processor->impulseRate, expected);
        // The 64 stored samples are scaled by current over stored rate and rounded down: 352 for
        // 8000, 7 for 384000, 29 for 96000 and 64 for 44100. The result is held between 1 and
        // 2048.
        EXPECT_EQ (engineResponse (*processor).size(), static_cast<std::size_t> (std::clamp (std::floor (64.0 * currentRate / expected), 1.0, 2048.0)));
    }
}

TEST (CabinetResponse, ImplausibleStoredResponseIsSkippedAndParametersStillRestore)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("kept.wav");
    writeAudio (file, AudioFileType::wav, testRate, rampFrames (32));

    // JUCE's text form starts with the byte count and a dot, then the encoded data. Two floats
    // therefore begin with "8.", and the cases below swap that count for false ones.
    const auto encode = [] (std::vector<float> samples) {
        juce::MemoryBlock bytes (samples.data(), samples.size() * sizeof (float));
        return bytes.toBase64Encoding();
    };

    const auto valid = encode ({ 0.5f, 0.25f });
    // Each entry breaks one rule: 6 bytes are one and a half floats, 2049 samples are one too
    // many, "8.AB" promises 8 bytes but holds too little text, and 4.5 exceeds the largest
    // magnitude of 4.
    const std::vector<std::pair<const char*, juce::String>> cases {
        { "empty text", "" },
        { "no count", "abc" },
        { "zero bytes", "0." },
        { "not whole floats", "6." + valid.fromFirstOccurrenceOf (".", false, false) },
        { "over 2048 samples", encode (std::vector<float> (2049, 0.1f)) },
        { "huge count", "4000000000." + valid.fromFirstOccurrenceOf (".", false, false) },
        { "negative count", "-8." + valid.fromFirstOccurrenceOf (".", false, false) },
        { "truncated", "8.AB" },
        { "NaN sample", encode ({ 0.5f, std::nanf ("") }) },
        { "infinite sample", encode ({ INFINITY, 0.5f }) },
        { "sample beyond 4", encode ({ 0.5f, 4.5f }) },
    };

    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE (name);
        auto processor = preparedProcessor (cabinetId);
        // A response is loaded first, so the test can tell whether a bad one is skipped or wipes
        // out what was there.
        ASSERT_EQ (kivplugin::loadImpulseResponse (*processor, file), FileOutcome::success);
        const auto keptResponse = processor->impulseResponse;

        Processor source (cabinetId);
        setEveryParameter (source);
        auto xml = xmlOf (stateOf (source));
        xml->setAttribute ("cabinetIR", text);
        xml->setAttribute ("cabinetName", "should not appear");
        // Differs from the rate of the loaded response, so taking over the name or rate without
        // the samples would be noticed.
        xml->setAttribute ("cabinetRate", 96000.0);

        restore (*processor, blobOf (*xml));

        EXPECT_EQ (processor->impulseResponse, keptResponse);
        EXPECT_EQ (processor->impulseRate, testRate);
        EXPECT_EQ (processor->cabinetName, "kept.wav");
        // The bad response does not spoil the rest of the state, unlike a bad parameter value,
        // which has the whole state refused.
        EXPECT_EQ (parameterValues (*processor), parameterValues (source));
    }

    // The accepted edge: 2048 samples of magnitude exactly 4.
    auto processor = preparedProcessor (cabinetId);
    auto xml = xmlOf (stateOf (*processor));
    // Both limits are met exactly, 2048 samples and magnitude 4, so a comparison that excluded the
    // limit would fail here. The negative sign checks that the magnitude is tested.
    xml->setAttribute ("cabinetIR", encode (std::vector<float> (2048, -4.0f)));
    restore (*processor, blobOf (*xml));
    EXPECT_EQ (processor->impulseResponse.size(), 2048u);
    EXPECT_EQ (processor->cabinetName, "") << "no name stored";
}

TEST (CabinetResponse, TenSecondStereoWavGives2048Samples)
{
    ScratchFolder scratch;
    constexpr double fileRate = 44100.0;
    constexpr int tenSeconds = 441000;
    const auto file = scratch.file ("long.wav");
    writeAudio (file, AudioFileType::wav, fileRate, rampFrames (tenSeconds));

    auto processor = preparedProcessor (cabinetId);
    ASSERT_EQ (kivplugin::loadImpulseResponse (*processor, file), FileOutcome::success);

    const auto& response = processor->impulseResponse;
    ASSERT_EQ (response.size(), 2048u);
    // A loaded file is stored already converted to the processor's rate, and that rate is the one
    // kept, not the 44100 of the file.
    EXPECT_EQ (processor->impulseRate, testRate);

    for (const int i : { 0, 1, 7, 1000, 2047 })
    {
        // Sample i of the response sits at file position p, between frames k and k + 1. For i =
        // 1000, p is 918.75, so the left value is 0.091875, and with the right channel at -0.25
        // the average is -0.0790625.
        const double p = i * fileRate / testRate;
        const auto k = static_cast<int> (p);
        const auto f = static_cast<float> (p - k);
        const float left = (static_cast<float> (k) * 1.0e-4f) * (1.0f - f) + (static_cast<float> (k + 1) * 1.0e-4f) * f;
        EXPECT_NEAR (response[static_cast<std::size_t> (i)], (left - 0.25f) / 2.0f, 1.0e-6f) << "sample " << i;
    }
}

TEST (CabinetResponse, OnlyTheFirst65536FramesAreUsed)
{
    // At a low processor rate the cut decides the length: 65536 frames at 384 kHz make
    // 1365 samples at 8 kHz, where the whole file would make 2048.
    ScratchFolder scratch;
    constexpr double fileRate = 384000.0;
    constexpr double lowRate = 8000.0;
    const auto file = scratch.file ("fast.wav");
    // 65536 * 8000 / 384000 is 1365.33, rounded down to 1365. All 100000 frames would give 2083,
    // cut to 2048, so the two outcomes cannot be confused.
    writeAudio (file, AudioFileType::wav, fileRate, rampFrames (100000), 16);

    auto processor = preparedProcessor (cabinetId, lowRate);
    ASSERT_EQ (kivplugin::loadImpulseResponse (*processor, file), FileOutcome::success);
    EXPECT_EQ (processor->impulseResponse.size(), 1365u);
}

TEST (CabinetResponse, AiffAndFlacMonoFilesLoad)
{
    ScratchFolder scratch;
    // Averaging has to divide by the real number of channels: treating a mono file as stereo would
    // halve the 0.5 in the first sample.
    juce::AudioBuffer<float> mono (1, 300);
    mono.clear();
    mono.setSample (0, 0, 0.5f);

    const std::vector<std::tuple<const char*, AudioFileType, int>> files {
        { "mono.aiff", AudioFileType::aiff, 24 },
        { "mono.flac", AudioFileType::flac, 24 },
    };

    for (const auto& [name, type, bits] : files)
    {
        SCOPED_TRACE (name);
        const auto file = scratch.file (name);
        writeAudio (file, type, testRate, mono, bits);

        auto processor = preparedProcessor (cabinetId);
        ASSERT_EQ (kivplugin::loadImpulseResponse (*processor, file), FileOutcome::success);
        ASSERT_EQ (processor->impulseResponse.size(), 300u);
        // A 24-bit file cannot hold floats exactly, but its steps are about 1.2e-7, well within
        // this tolerance.
        EXPECT_NEAR (processor->impulseResponse[0], 0.5f, 1.0e-6f);
        EXPECT_EQ (processor->cabinetName, name);
    }
}

/** Rewrites the 80-bit sample rate of an AIFF file's COMM chunk. */
void patchAiffRate (const juce::File& file, const std::array<std::uint8_t, 10>& rate)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto* begin = static_cast<char*> (bytes.getData());
    const auto* end = begin + bytes.getSize();
    const char chunkId[] = "COMM";
    const auto* chunk = std::search (begin, end, chunkId, chunkId + 4);
    ASSERT_NE (chunk, end);
    // 4 + 4 + 2 + 4 + 2 bytes come before the rate.
    constexpr std::ptrdiff_t rateOffset = 16; // id, size, channels, frames, bits
    // Checked before the copy so that a short or unexpected file fails the test and is not written
    // past its end. As in writeAudio, a failure here returns to the test without ending it.
    ASSERT_LE (chunk + rateOffset + 10, end);
    std::memcpy (static_cast<char*> (bytes.getData()) + (chunk - begin) + rateOffset, rate.data(), rate.size());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

TEST (CabinetResponse, UnusableResponseFilesChangeNothing)
{
    ScratchFolder scratch;

    const auto textAsWav = scratch.file ("notes.wav");
    ASSERT_TRUE (textAsWav.replaceWithText ("This is not audio."));

    const auto emptyWav = scratch.file ("empty.wav");
    writeAudio (emptyWav, AudioFileType::wav, testRate, juce::AudioBuffer<float> (2, 0));

    const auto wavAsText = scratch.file ("audio.txt");
    // The content is a valid WAV like those loaded elsewhere, so only the file's extension can be
    // the reason for refusing it.
    writeAudio (wavAsText, AudioFileType::wav, testRate, rampFrames (64));

    const auto tooShort = scratch.file ("short.wav");
    // One frame at 96000 is half a sample at 48000, which rounds down to none.
    writeAudio (tooShort, AudioFileType::wav, 96000.0, rampFrames (1));

    juce::AudioBuffer<float> loud (1, 16);
    loud.clear();
    loud.setSample (0, 0, 8.0f);
    const auto tooLoud = scratch.file ("loud.wav");
    // The default of 32 bits matters here: a float WAV keeps the 8.0, while an integer format
    // would clip it to 1 and the file would be acceptable.
    writeAudio (tooLoud, AudioFileType::wav, testRate, loud);

    // A corrupt header claiming thousands of channels (frames wider than the reader's buffer).
    const auto wideFrames = scratch.file ("wide.wav");
    writeAudio (wideFrames, AudioFileType::wav, testRate, rampFrames (64), 16);
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (wideFrames.loadFileAsData (bytes));
        auto* begin = static_cast<char*> (bytes.getData());
        const char chunkId[] = "fmt ";
        auto* chunk = std::search (begin, begin + bytes.getSize(), chunkId, chunkId + 4);
        ASSERT_NE (chunk, begin + bytes.getSize());
        constexpr int channelsOffset = 10; // id, size, format tag
        // At two bytes per channel, a single frame would span 26622 bytes, far more than the 64
        // stereo frames in the file.
        constexpr std::uint16_t claimedChannels = 13311;
        std::memcpy (chunk + channelsOffset, &claimedChannels, sizeof (claimedChannels));
        ASSERT_TRUE (wideFrames.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // A metadata chunk claiming far more bytes than the file holds.
    const auto hugeCue = scratch.file ("cue.wav");
    writeAudio (hugeCue, AudioFileType::wav, testRate, rampFrames (64), 16);
    {
        juce::FileOutputStream out (hugeCue); // appends
        out.write ("cue ", 4);
        // About 1.9 billion as a positive int, so a check for negative sizes does not catch it.
        // Only eight bytes actually follow.
        constexpr int claimedBytes = 0x70000000;
        out.writeInt (claimedBytes);
        out.writeInt64 (0);
    }

    // Not const, because the AIFF files with patched rates are added further down and run through
    // the same checks.
    std::vector<std::pair<const char*, juce::File>> cases {
        { "13311 channels", wideFrames },
        { "cue chunk beyond the file", hugeCue },
        { "text named .wav", textAsWav },
        { "no frames", emptyWav },
        { "WAV named .txt", wavAsText },
        { "missing file", scratch.file ("missing.wav") },
        { "shorter than one sample at this rate", tooShort },
        { "beyond +-4", tooLoud },
    };

    // Absurd sample rates in an AIFF header (80-bit extended floats).
    const std::vector<std::pair<const char*, std::array<std::uint8_t, 10>>> rates {
        { "rate 0", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "rate NaN", { 0x7f, 0xff, 0xc0, 0, 0, 0, 0, 0, 0, 0 } },
        { "rate infinite", { 0x7f, 0xff, 0x80, 0, 0, 0, 0, 0, 0, 0 } },
        { "rate -48000", { 0xc0, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 } },
        { "rate 1e12", { 0x40, 0x26, 0xe8, 0xd4, 0xa5, 0x10, 0, 0, 0, 0 } },
    };

    for (const auto& [name, rate] : rates)
    {
        const auto file = scratch.file (juce::String (name).replaceCharacter (' ', '_') + ".aiff");
        writeAudio (file, AudioFileType::aiff, testRate, rampFrames (64), 24);
        // The file is valid until this point and only its rate changes, so the refusal has to come
        // from the rate.
        patchAiffRate (file, rate);
        cases.emplace_back (name, file);
    }

    for (const auto& [name, file] : cases)
    {
        SCOPED_TRACE (name);
        auto processor = preparedProcessor (cabinetId);
        const auto before = stateOf (*processor);

        const auto outcome = kivplugin::loadImpulseResponse (*processor, file);
        EXPECT_EQ (outcome, FileOutcome::irLoadFailed);
        EXPECT_STREQ (kivplugin::messageFor (outcome).title, "IR load failed");
        EXPECT_STREQ (kivplugin::messageFor (outcome).text, "Choose a valid WAV, AIFF or FLAC impulse response.");
        // Nothing was loaded before, so the response must stay empty and the name must remain the
        // one a new cabinet starts with.
        EXPECT_TRUE (processor->impulseResponse.empty());
        EXPECT_EQ (processor->cabinetName, "Original procedural cabinet");
        EXPECT_EQ (stateOf (*processor), before);
    }

    // The "rate -48000" bytes are a well-formed rate once the sign bit is cleared.
    const auto file = scratch.file ("positive.aiff");
    // Written at 44100 and then patched to 48000. The 64 samples expected below prove that the
    // patched rate is read, since at 44100 there would be 69. They also show that patching leaves
    // a loadable file, so the cases above fail on their rates.
    writeAudio (file, AudioFileType::aiff, 44100.0, rampFrames (64), 24);
    patchAiffRate (file, { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 });
    auto processor = preparedProcessor (cabinetId);
    EXPECT_EQ (kivplugin::loadImpulseResponse (*processor, file), FileOutcome::success);
    EXPECT_EQ (processor->impulseResponse.size(), 64u);
}

} // namespace
