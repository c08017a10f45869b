// Factory presets in the processor and the editor: applying one moves every parameter to its
// value, the .kivpreset files in the bundles are exactly the processor's state after the preset,
// the user's preset folder is found or made, and the editor's strip names and marks the preset.
#include "editor/Editor.h"
#include "plugin/ParameterLayout.h"
#include "plugin/PresetLibrary.h"
#include "plugin/Processor.h"
#include "support/BundleHost.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using kivplugin::Editor;
using kivplugin::Processor;

/** The value a parameter holds after being set to `plain`: snapped to its 0.001 steps. */
float stored (const kivsuite::ParamSpec& param, float plain)
{
    // The plain value goes to the 0 to 1 scale and back through the parameter's own range, so the
    // expected number meets the same snapping and rounding as the stored one.
    const auto range = kivplugin::makeParameterRange (param);
    return range.convertFrom0to1 (range.convertTo0to1 (plain));
}

void expectPresetValues (Processor& processor, const kivsuite::FactoryPreset& preset)
{
    // The values are matched to parameters by position, so they must come in the order of
    // spec.params.
    const auto expected = kivsuite::presetParameterValues (processor.spec, preset);
    for (int i = 0; i < processor.spec.paramCount; ++i)
    {
        const auto& param = processor.spec.params[i];
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (param.id)->load(),
                         stored (param, expected[static_cast<std::size_t> (i)]))
            << preset.name << ": " << param.id;
    }
}

/** HOME (and with it the documents folder) moved to a fresh folder for one test. */
struct TemporaryHome
{
    // `previous` is declared first and so is initialised first, but HOME is only replaced in the
    // body, after it has been read. createTempFile merely picks an unused name; createDirectory
    // makes the folder. The environment belongs to the whole process, so everything that looks up
    // HOME during the test sees the new folder.
    TemporaryHome()
        : previous (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : ""),
          folder (juce::File::createTempFile ("kiv-home"))
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::String previous;
    juce::File folder;
};

//==============================================================================
TEST (FactoryPresetProcessor, EveryPresetOfEveryProductMovesEachParameterToItsValue)
{
    for (int id = kivsuite::firstProductId; id <= kivsuite::lastProductId; ++id)
    {
        Processor processor (id);
        const auto bypass = processor.parameters.getParameter (kivplugin::bypassParameterId);
        // Switched on before the first preset, so that a preset which cleared it would show up in
        // the check after the loop.
        bypass->setValueNotifyingHost (1.0f);

        for (const auto& preset : kivsuite::factoryPresets (id))
        {
            // One processor takes all the presets in turn, so each must overwrite whatever the one
            // before it left behind.
            kivplugin::applyFactoryPreset (processor.parameters, processor.spec, preset);
            expectPresetValues (processor, preset);
        }
        EXPECT_EQ (bypass->getValue(), 1.0f) << "a preset leaves the bypass switch alone";
    }
}

// The state is made without a processor, written to a file and loaded twice. The product it
// belongs to must be recognisable from the contents, since the temporary file's name does not
// tell.
TEST (FactoryPresetProcessor, PresetStateLoadsAsAPresetFileOfItsProductOnly)
{
    const auto& preset = kivsuite::factoryPresets (46).presets[0];
    const auto state = kivplugin::factoryPresetState (46, preset);
    const auto file = juce::File::createTempFile (".kivpreset");
    ASSERT_TRUE (file.replaceWithData (state.getData(), state.getSize()));

    Processor parvel (46);
    EXPECT_EQ (kivplugin::loadPreset (parvel, file), kivplugin::FileOutcome::success);
    expectPresetValues (parvel, preset);

    // The same file that has just loaded must be refused by another product, and with wrongPreset
    // rather than some other failure.
    Processor alvern (31);
    EXPECT_EQ (kivplugin::loadPreset (alvern, file), kivplugin::FileOutcome::wrongPreset);
    file.deleteFile();
}

TEST (FactoryPresetBundles, BundledPresetFilesAreExactlyTheStateAfterEachPreset)
{
    // With no bundles the loop below would check nothing and the test would pass, so an empty list
    // has to fail here.
    ASSERT_FALSE (kivtest::builtBundleIds().isEmpty());
    for (const auto id : kivtest::builtBundleIds())
    {
        const auto folder = juce::File (kivtest::bundlePath (id)).getChildFile ("Contents/Resources/Presets");
        const auto list = kivsuite::factoryPresets (id);
        // The loop below looks up files by preset name and would not notice an extra one, such as
        // a file left from a renamed preset. The count does.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.kivpreset").size(), list.count) << "ID " << id;

        for (const auto& preset : list)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (folder.getChildFile (juce::String (preset.name) + ".kivpreset").loadFileAsData (bytes))
                << "ID " << id << ": " << preset.name;
            // Compared byte for byte, so a change in what factoryPresetState writes makes this
            // fail until the bundled files are produced again.
            EXPECT_EQ (bytes, kivplugin::factoryPresetState (id, preset)) << "ID " << id << ": " << preset.name;
        }
    }
}

//==============================================================================
TEST (UserPresetFolder, IsMadeUnderTheDocumentsFolderAndNeverAFileName)
{
    const TemporaryHome home;
    const auto spec = kivsuite::makeProductSpec (46);

    // Documents is a plain file: the folder cannot be made, the chooser starts at home.
    const auto documents = home.folder.getChildFile ("Documents");
    ASSERT_TRUE (documents.replaceWithText ("not a folder"));
    EXPECT_EQ (kivplugin::ensureUserPresetFolder (spec), home.folder);

    // With the plain file gone, the same call must now create Documents itself as well as the two
    // levels below it.
    ASSERT_TRUE (documents.deleteFile());
    const auto folder = kivplugin::ensureUserPresetFolder (spec);
    EXPECT_EQ (folder, documents.getChildFile ("Kiv Audio/Kiv Parvel"));
    EXPECT_TRUE (folder.isDirectory());
}

TEST (UserPresetFolder, SavedPresetsFollowTheFactoryPresetsInTheMenu)
{
    const TemporaryHome home;
    Processor processor (46);
    const auto folder = kivplugin::ensureUserPresetFolder (processor.spec);
    // Saved in reverse alphabetical order, so the order expected below cannot come from the order
    // of saving.
    ASSERT_EQ (kivplugin::savePreset (processor, folder.getChildFile ("zz mine")), kivplugin::FileOutcome::success);
    // The name arrives with a foreign extension, yet the entry must read "aa mine" in the list.
    ASSERT_EQ (kivplugin::savePreset (processor, folder.getChildFile ("aa mine.txt")), kivplugin::FileOutcome::success);
    // A file in the same folder that is no preset; counting it would make the total factory.count
    // + 3.
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("not a preset"));

    const auto entries = kivplugin::listPresets (46, processor.spec);
    const auto factory = kivsuite::factoryPresets (46);
    // Fatal, because the checks below index up to factory.count + 1.
    ASSERT_EQ (static_cast<int> (entries.size()), factory.count + 2);
    for (int i = 0; i < factory.count; ++i)
    {
        EXPECT_TRUE (entries[static_cast<std::size_t> (i)].isFactory());
        EXPECT_EQ (entries[static_cast<std::size_t> (i)].name, juce::String (factory.presets[i].name));
    }
    EXPECT_EQ (entries[static_cast<std::size_t> (factory.count)].name, "aa mine");
    EXPECT_EQ (entries[static_cast<std::size_t> (factory.count + 1)].name, "zz mine");
}

//==============================================================================
TEST (EditorPresetStrip, NamesThePresetStepsThroughTheListAndMarksAMovedControl)
{
    // Declared first and so destroyed last: the processor and the editor are gone before HOME is
    // restored and the folder deleted.
    const TemporaryHome home; // no user presets
    Processor processor (46);
    const auto factory = kivsuite::factoryPresets (46);
    // Held by pointer so that it can be destroyed and built again further down while the processor
    // lives on.
    auto editor = std::make_unique<Editor> (processor);
    // Belongs to this first editor and must not be used once that is reset; the last check asks
    // the new editor for its own bar.
    auto& bar = editor->getPresetBar();
    EXPECT_TRUE (bar.isVisible());
    EXPECT_EQ (bar.getDisplayText(), "Default");

    // From the defaults, back lands on the last preset and forward wraps to the first.
    editor->stepPreset (-1);
    EXPECT_EQ (bar.getDisplayText(), juce::String (factory.presets[factory.count - 1].name));
    expectPresetValues (processor, factory.presets[factory.count - 1]);
    editor->stepPreset (1);
    EXPECT_EQ (bar.getDisplayText(), juce::String (factory.presets[0].name));
    expectPresetValues (processor, factory.presets[0]);
    editor->stepPreset (1);
    EXPECT_EQ (bar.getDisplayText(), juce::String (factory.presets[1].name));

    // A control that moves marks the name; the preset's own value again clears the mark.
    auto* width = processor.parameters.getParameter ("width");
    // A value on the 0 to 1 scale, read while the second factory preset is loaded. It serves again
    // near the end, after the same preset has been reached once more.
    const auto loaded = width->getValue();
    width->setValueNotifyingHost (loaded + 0.1f);
    // Called directly after each change, so the checks do not depend on when the editor would
    // refresh the name by itself.
    editor->showPresetName();
    EXPECT_EQ (bar.getDisplayText(), juce::String (factory.presets[1].name) + " *");
    // Putting the value back must be enough to clear the mark, so the mark has to follow from
    // comparing values and not from a note that something was touched.
    width->setValueNotifyingHost (loaded);
    editor->showPresetName();
    EXPECT_EQ (bar.getDisplayText(), juce::String (factory.presets[1].name));

    // DEFAULT returns to the catalogue defaults under their own name.
    for (auto* child : editor->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "DEFAULT")
            button->onClick();
    // Also fails if the loop found no such button, since the bar would still show the second
    // preset's name.
    EXPECT_EQ (bar.getDisplayText(), "Default");
    // Stepping starts over from the defaults: the first step gives the first preset and the second
    // step the one `loaded` was read from, so adding 0.1 below is a real change.
    editor->stepPreset (1);
    editor->stepPreset (1);

    // The name outlives the window, as the processor does.
    width->setValueNotifyingHost (loaded + 0.1f);
    // Destroyed before the next is made; assignment alone would build the second editor while the
    // first still existed.
    editor.reset();
    editor = std::make_unique<Editor> (processor);
    // No showPresetName call comes before this, so the new editor must work out both the name and
    // the mark as it is built.
    EXPECT_EQ (editor->getPresetBar().getDisplayText(), juce::String (factory.presets[1].name) + " *");
}

TEST (EditorPresetStrip, HiddenForIdsWithoutProducts)
{
    // Both the processor and its editor must still be constructible for these ids; only the strip
    // is missing.
    for (const int id : { 0, 1, 63 })
    {
        Processor processor (id);
        Editor editor (processor);
        EXPECT_FALSE (editor.getPresetBar().isVisible()) << id;
    }
}

} // namespace
