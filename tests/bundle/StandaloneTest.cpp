// The standalone programs of this tree, started as a person starts them, on the test display and
// with no audio device: they say so clearly, show the product's editor, keep their settings in
// the user's folder between runs and quit cleanly on an interrupt.
#include "XDisplayProbe.h"
#include "support/BundleHost.h"
#include "support/Lv2AndStandalone.h"

#include "catalogue/ProductSpec.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using namespace std::chrono_literals;

/** A standalone program running as a child process with its own home folder, no ALSA device
    (an empty ALSA configuration) and no JACK server, its output going to a log file. */
class RunningProgram
{
public:
    RunningProgram (const juce::String& program, const juce::File& home, const juce::File& log)
    {
        const auto noAlsa = home.getChildFile ("no-devices.conf");
        noAlsa.replaceWithText ({});

        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);
            if (text.rfind ("HOME=", 0) != 0 && text.rfind ("ALSA_CONFIG_PATH=", 0) != 0)
                environment.push_back (text);
        }
        environment.push_back ("HOME=" + home.getFullPathName().toStdString());
        environment.push_back ("ALSA_CONFIG_PATH=" + noAlsa.getFullPathName().toStdString());
        environment.push_back ("JACK_NO_START_SERVER=1");

        std::vector<char*> envp;
        for (auto& text : environment)
            envp.push_back (text.data());
        envp.push_back (nullptr);

        auto path = program.toStdString();
        char* argv[] = { path.data(), nullptr };

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        const auto logPath = log.getFullPathName().toStdString();
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~RunningProgram()
    {
        if (pid > 0 && ! exited)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
    }

    bool started() const noexcept { return pid > 0; }

    bool stillRunning()
    {
        if (! exited && waitpid (pid, &status, WNOHANG) == pid)
            exited = true;
        return ! exited;
    }

    /** Sends an interrupt, as Ctrl+C in a terminal does, and waits for the end. True when the
        program ended by itself with exit code 0. */
    bool interruptAndWait (std::chrono::seconds limit)
    {
        kill (pid, SIGINT);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (stillRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (50ms);
        return exited && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

private:
    pid_t pid = -1;
    int status = 0;
    bool exited = false;
};

struct WindowArea
{
    int x = 0, y = 0, width = 0, height = 0;
};

/** Waits until the window titled `title` is on screen (or the program ends). */
bool waitForWindow (RunningProgram& program, const juce::String& title, WindowArea& area, std::chrono::seconds limit = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && program.stillRunning())
    {
        if (kivtest::xdisplay::findWindow (title.toStdString(), area.x, area.y, area.width, area.height))
            return true;
        std::this_thread::sleep_for (100ms);
    }
    return false;
}

/** The screen area as an image, saved as a PNG for a person to look at; the number of distinct
    colours in it tells a painted editor from an empty window. */
std::size_t screenshot (const WindowArea& area, const juce::File& file)
{
    int width = area.width, height = area.height;
    std::vector<std::uint32_t> pixels;
    if (! kivtest::xdisplay::grabScreen (area.x, area.y, width, height, pixels))
        return 0;

    juce::Image image (juce::Image::ARGB, width, height, false);
    std::set<std::uint32_t> colours;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            const auto pixel = pixels[static_cast<std::size_t> (row * width + column)];
            image.setPixelAt (column, row, juce::Colour (pixel));
            colours.insert (pixel);
        }

    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
    return colours.size();
}

/** The processor state that the program keeps in its settings file. */
std::unique_ptr<juce::XmlElement> savedState (const juce::File& settingsFile)
{
    const auto settings = juce::XmlDocument::parse (settingsFile);
    if (settings == nullptr)
        return {};

    for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
        {
            juce::MemoryBlock state;
            state.fromBase64Encoding (value->getStringAttribute ("val"));
            return juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
        }
    return {};
}

juce::Array<int> programsToStart()
{
    // The main product and the first instrument of the tree.
    juce::Array<int> ids { KIV_MAIN_PRODUCT_ID };
    for (const auto id : kivtest::builtBundleIds())
        if (kivsuite::isInstrument (id) && kivtest::standalonePath (id).isNotEmpty())
        {
            ids.addIfNotAlreadyThere (id);
            break;
        }
    return ids;
}
} // namespace

TEST (Standalone, StartsWithoutAudioDeviceShowsTheEditorAndKeepsItsSettings)
{
    if (const auto reason = kivtest::xdisplay::unavailableReason(); ! reason.empty())
        GTEST_SKIP() << reason;

    for (const auto id : programsToStart())
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        const auto spec = kivsuite::makeProductSpec (id);
        const auto title = "Kiv " + juce::String (spec.name);
        const auto program = kivtest::standalonePath (id);
        ASSERT_TRUE (juce::File (program).existsAsFile()) << program;

        const auto folder = juce::File (KIV_TEST_OUTPUT_DIR).getChildFile ("standalone");
        const auto home = folder.getChildFile ("home-" + juce::String (id));
        home.deleteRecursively();
        ASSERT_TRUE (home.createDirectory());
        const auto settingsFile = home.getChildFile (".config").getChildFile (title + ".settings");
        const auto log = folder.getChildFile (juce::File (program).getFileName() + ".log");

        {
            RunningProgram running (program, home, log);
            ASSERT_TRUE (running.started());

            WindowArea window, message;
            ASSERT_TRUE (waitForWindow (running, title, window)) << log.loadFileAsString();
            EXPECT_TRUE (waitForWindow (running, "No audio device", message)) << log.loadFileAsString();

            // Let the editor paint a few frames of its 30 Hz timer.
            std::this_thread::sleep_for (1500ms);
            const auto colours = screenshot (window, folder.getChildFile (juce::File (program).getFileName() + ".png"));
            EXPECT_GT (colours, 200u) << "the window shows no painted editor";
            EXPECT_GE (window.width, 990) << "the editor's smallest width";

            // OK closes the message; Options (title bar, left) > "Audio/MIDI Settings..." (the
            // menu's first item, which opens under the pointer) opens the settings dialog.
            ASSERT_TRUE (kivtest::xdisplay::clickAt (message.x + message.width / 2, message.y + message.height - 39));
            std::this_thread::sleep_for (500ms);
            // A busy machine may open the menu late: a missed try is dismissed by a click on
            // the title and made again.
            const int optionsX = window.x + 38, optionsY = window.y + 14;
            WindowArea dialog;
            bool opened = false;
            for (int attempt = 0; attempt < 3 && ! opened; ++attempt)
            {
                ASSERT_TRUE (kivtest::xdisplay::clickAt (optionsX, optionsY));
                std::this_thread::sleep_for (1500ms);
                ASSERT_TRUE (kivtest::xdisplay::clickAt (optionsX + 30, optionsY + 12));
                opened = waitForWindow (running, "Audio/MIDI Settings", dialog, 5s);
                if (! opened)
                {
                    kivtest::xdisplay::clickAt (window.x + window.width / 2, optionsY);
                    std::this_thread::sleep_for (1000ms);
                }
            }
            EXPECT_TRUE (opened) << log.loadFileAsString();
            std::this_thread::sleep_for (700ms);
            EXPECT_GT (screenshot (dialog, folder.getChildFile (juce::File (program).getFileName() + "-settings.png")), 20u);

            // Quitting with the dialog still open ends cleanly too.
            EXPECT_TRUE (running.stillRunning());
            EXPECT_TRUE (running.interruptAndWait (30s)) << log.loadFileAsString();
        }

        EXPECT_TRUE (log.loadFileAsString().contains ("No audio device could be opened")) << log.loadFileAsString();

        // The settings file holds the processor's state; a second run takes it up and keeps it.
        auto state = savedState (settingsFile);
        ASSERT_NE (state, nullptr) << settingsFile.loadFileAsString();
        EXPECT_EQ (state->getTagName(), "KivState");
        EXPECT_EQ (state->getIntAttribute ("product"), id);

        if (spec.paramCount == 0)
            continue;

        const auto& first = spec.params[0];
        const float edited = first.min + 0.25f * (first.max - first.min);
        for (auto* param : state->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == first.id)
                param->setAttribute ("value", edited);

        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*state, block);
        auto settings = juce::XmlDocument::parse (settingsFile);
        ASSERT_NE (settings, nullptr);
        for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "filterState")
                value->setAttribute ("val", block.toBase64Encoding());
        ASSERT_TRUE (settings->writeTo (settingsFile));

        {
            RunningProgram running (program, home, log);
            ASSERT_TRUE (running.started());
            WindowArea window;
            ASSERT_TRUE (waitForWindow (running, title, window)) << log.loadFileAsString();
            EXPECT_TRUE (running.interruptAndWait (30s)) << log.loadFileAsString();
        }

        const auto kept = savedState (settingsFile);
        ASSERT_NE (kept, nullptr);
        for (auto* param : kept->getChildWithTagNameIterator ("PARAM"))
        {
            if (param->getStringAttribute ("id") == first.id)
            {
                EXPECT_NEAR (param->getDoubleAttribute ("value"), edited, 1.0e-3) << first.id;
            }
        }
    }
}

// With a JACK server running, each program's JACK client carries its product's name, so that a
// patchbay tells the programs apart. A private server on the dummy backend; skips where JACK's
// server is not installed.
TEST (Standalone, JackClientCarriesTheProductName)
{
    if (const auto reason = kivtest::xdisplay::unavailableReason(); ! reason.empty())
        GTEST_SKIP() << reason;
    const juce::File jackd ("/usr/bin/jackd"), lsp ("/usr/bin/jack_lsp");
    if (! jackd.existsAsFile() || ! lsp.existsAsFile())
        GTEST_SKIP() << "JACK's server and jack_lsp are not installed";

    // The server and the programs meet under a name of this run's own.
    const auto server = "kivtest" + juce::String (static_cast<int> (getpid()));
    setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);

    const auto folder = juce::File (KIV_TEST_OUTPUT_DIR).getChildFile ("standalone");
    folder.createDirectory();
    // The server ends with the test, however the test ends.
    struct Server
    {
        pid_t pid = -1;
        ~Server()
        {
            if (pid > 0)
            {
                kill (pid, SIGTERM);
                waitpid (pid, nullptr, 0);
            }
            unsetenv ("JACK_DEFAULT_SERVER");
        }
    } jackServer;
    {
        std::string path = jackd.getFullPathName().toStdString(), name = "-n", serverName = server.toStdString(),
                    driver = "-d", dummy = "dummy", rateOption = "-r", rate = "48000";
        char* argv[] = { path.data(), name.data(), serverName.data(), driver.data(), dummy.data(), rateOption.data(), rate.data(), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        const auto logPath = folder.getChildFile ("jackd.log").getFullPathName().toStdString();
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        const auto spawned = posix_spawn (&jackServer.pid, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy (&actions);
        ASSERT_EQ (spawned, 0);
    }

    const auto clients = [&lsp] {
        juce::ChildProcess child;
        return child.start (lsp.getFullPathName()) ? child.readAllProcessOutput() : juce::String();
    };

    // The programs look for the server once, as they start: it must be up first.
    const auto serverDeadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < serverDeadline && ! clients().contains ("system:playback_1"))
        std::this_thread::sleep_for (100ms);
    ASSERT_TRUE (clients().contains ("system:playback_1")) << "the JACK server did not start";

    for (const auto id : programsToStart())
    {
        SCOPED_TRACE ("ID " + std::to_string (id));
        const auto title = "Kiv " + juce::String (kivsuite::makeProductSpec (id).name);
        const auto home = folder.getChildFile ("jack-home-" + juce::String (id));
        home.deleteRecursively();
        ASSERT_TRUE (home.createDirectory());

        RunningProgram running (kivtest::standalonePath (id), home, folder.getChildFile ("jack-" + juce::String (id) + ".log"));
        ASSERT_TRUE (running.started());

        // Without an ALSA device the program opens the JACK server's ports under its name.
        juce::String ports;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline && running.stillRunning() && ! ports.contains (title + ":out_1"))
        {
            std::this_thread::sleep_for (200ms);
            ports = clients();
        }
        EXPECT_TRUE (ports.contains (title + ":out_1")) << ports;
        EXPECT_FALSE (ports.contains ("Kiv:")) << ports;
        EXPECT_TRUE (running.interruptAndWait (30s));
    }
}
