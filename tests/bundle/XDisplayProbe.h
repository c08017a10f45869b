#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivtest::xdisplay
{

/** Why the X display cannot be used (no DISPLAY, libX11 missing, display not reachable), or
    an empty string when it can. Loads libX11 and libXtst at run time, so the tests need no
    link-time X libraries. */
std::string unavailableReason();

/** Replaces Xlib's default error handler, which ends the process, with one that ignores the
    error, as a JUCE application does. JUCE installs its own handler only inside a
    JUCEApplication, and without a window manager JUCE's windows provoke harmless BadAtom
    errors for the window-manager atoms that do not exist. Call before opening windows. */
void tolerateXErrors();

/** Reads the screen rectangle (x, y, width, height), clipped to the screen, as 0xAARRGGBB
    pixels row by row; width and height are updated to the clipped size. False on failure. */
bool grabScreen (int x, int y, int& width, int& height, std::vector<std::uint32_t>& pixels);

/** Finds a top-level window by its title and gives its screen rectangle. False when no such
    window is mapped. */
bool findWindow (const std::string& title, int& x, int& y, int& width, int& height);

/** Moves the pointer to screen position (x, y) and clicks the left button there, as a
    person would (XTest). False when XTest is not available. */
bool clickAt (int x, int y);

/** Moves the pointer to screen position (x, y) and presses the left button, holding it. */
bool pressAt (int x, int y);

/** Lets go of the left button wherever the pointer is. */
bool releaseButton();

} // namespace kivtest::xdisplay
