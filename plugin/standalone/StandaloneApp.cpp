// The standalone application: JUCE's standalone window (editor, "Options" menu with the audio and
// MIDI settings dialog, settings kept in ~/.config/<program name>.settings between runs) around
// the product's Processor, plus a clear word when no audio device can be opened.
#include "plugin/standalone/StandaloneApp.h"
#include "plugin/standalone/JackClientName.h"

#include "catalogue/ProductSpec.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>
#include <memory>
#include <string>

namespace kivstandalone
{
namespace
{
    /** "Kiv Parvel": the plug-in name of the product, also the window title and the name of the
        settings file. */
    juce::String programName()
    {
        return "Kiv " + juce::String (juce::CharPointer_UTF8 (kivsuite::makeProductSpec (productId()).name));
    }

    class StandaloneApp final : public juce::JUCEApplication
    {
    public:
        StandaloneApp()
        {
            // JACK reads its client name when a device opens, which is after this. A colon
            // would split the client's port names.
            static const std::string jackName = programName().replaceCharacter (':', '-').toStdString();
            kivjack::clientName = jackName.c_str();

            juce::PropertiesFile::Options options;
            // Catalogue names may hold a slash, which a file name cannot.
            options.applicationName = programName().replaceCharacter ('/', '-');
            options.filenameSuffix = ".settings";
            options.folderName = "~/.config";
            options.osxLibrarySubFolder = "Application Support";
            settings.setStorageParameters (options);
        }

        const juce::String getApplicationName() override { return programName(); }
        const juce::String getApplicationVersion() override { return KIV_VERSION_STRING; }
        bool moreThanOneInstanceAllowed() override { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String&) override
        {
            // Instruments listen to every MIDI input that appears; the settings dialog can turn
            // any of them off again.
            const bool openMidiInputs = kivsuite::isInstrument (productId());

            window = std::make_unique<juce::StandaloneFilterWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                settings.getUserSettings(), false, juce::String(), nullptr,
                juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), openMidiInputs);
            window->setVisible (true);

            reportMissingAudioDevice();
        }

        void shutdown() override
        {
            // An open dialog (the audio settings) refers to the window's device manager, so it
            // goes first, whichever way the program is being ended.
            auto& desktop = juce::Desktop::getInstance();
            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
                    delete dialog;

            if (window != nullptr)
                window->pluginHolder->savePluginState();
            window = nullptr;
            settings.saveIfNeeded();
        }

        void systemRequestedQuit() override
        {
            if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            {
                // Let the dialogs close before asking again.
                juce::Timer::callAfterDelay (100, [] {
                    if (auto* app = juce::JUCEApplicationBase::getInstance())
                        app->systemRequestedQuit();
                });
            }
            else
            {
                quit();
            }
        }

    private:
        /** Without an audio device the program still runs (the editor works, settings can be
            changed), but it must say why nothing sounds. */
        void reportMissingAudioDevice()
        {
            if (window->getDeviceManager().getCurrentAudioDevice() != nullptr)
                return;

            const juce::String message = "No audio device could be opened, so " + getApplicationName()
                                         + " is silent. Choose an output under Options > Audio/MIDI Settings.";
            std::cerr << getApplicationName() << ": " << message << std::endl;
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "No audio device", message);
        }

        juce::ApplicationProperties settings;
        std::unique_ptr<juce::StandaloneFilterWindow> window;
    };
} // namespace
} // namespace kivstandalone

START_JUCE_APPLICATION (kivstandalone::StandaloneApp)
