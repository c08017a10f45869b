// X11 access for the bundle tests, kept apart from JUCE: Xlib's macros (None, Bool, KeyPress)
// collide with JUCE names. The libraries are opened at run time.
#include "XDisplayProbe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace kivtest::xdisplay
{
namespace
{
    // Holds the entry points of libX11 and libXtst, looked up by name at run time. A pointer stays
    // null when its library or symbol is missing, so each caller tests the ones it needs before
    // calling. The library handles are never closed, which keeps the pointers valid until the
    // process ends.
    struct Xlib
    {
        Xlib()
        {
            x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
            // XTest is optional: without it only fakeMotion and fakeButton stay null, so screen
            // grabs and window searches still work while the button functions return false.
            xtst = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
            if (x11 == nullptr)
                return;

            // dlsym returns an untyped address, so the compiler cannot check these signatures
            // against the library. Casting to the member's own decltype leaves the declarations
            // below as the one place to keep right.
            openDisplay = reinterpret_cast<decltype (openDisplay)> (dlsym (x11, "XOpenDisplay"));
            closeDisplay = reinterpret_cast<decltype (closeDisplay)> (dlsym (x11, "XCloseDisplay"));
            getImage = reinterpret_cast<decltype (getImage)> (dlsym (x11, "XGetImage"));
            sync = reinterpret_cast<decltype (sync)> (dlsym (x11, "XSync"));
            setErrorHandler = reinterpret_cast<decltype (setErrorHandler)> (dlsym (x11, "XSetErrorHandler"));
            queryTree = reinterpret_cast<decltype (queryTree)> (dlsym (x11, "XQueryTree"));
            getWmName = reinterpret_cast<decltype (getWmName)> (dlsym (x11, "XGetWMName"));
            getAttributes = reinterpret_cast<decltype (getAttributes)> (dlsym (x11, "XGetWindowAttributes"));
            translate = reinterpret_cast<decltype (translate)> (dlsym (x11, "XTranslateCoordinates"));
            freeData = reinterpret_cast<decltype (freeData)> (dlsym (x11, "XFree"));
            if (xtst != nullptr)
            {
                fakeMotion = reinterpret_cast<decltype (fakeMotion)> (dlsym (xtst, "XTestFakeMotionEvent"));
                fakeButton = reinterpret_cast<decltype (fakeButton)> (dlsym (xtst, "XTestFakeButtonEvent"));
            }
        }

        // Covers just what opening a connection and grabbing the screen need. The window search,
        // the error handler and the XTest calls have their own null checks where they are used.
        bool usable() const { return openDisplay != nullptr && closeDisplay != nullptr && getImage != nullptr && sync != nullptr; }

        void* x11 = nullptr;
        void* xtst = nullptr;
        Display* (*openDisplay) (const char*) = nullptr;
        int (*closeDisplay) (Display*) = nullptr;
        XImage* (*getImage) (Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
        int (*sync) (Display*, int) = nullptr;
        XErrorHandler (*setErrorHandler) (XErrorHandler) = nullptr;
        Status (*queryTree) (Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
        Status (*getWmName) (Display*, Window, XTextProperty*) = nullptr;
        Status (*getAttributes) (Display*, Window, XWindowAttributes*) = nullptr;
        Bool (*translate) (Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
        int (*freeData) (void*) = nullptr;
        int (*fakeMotion) (Display*, int, int, int, unsigned long) = nullptr;
        int (*fakeButton) (Display*, unsigned int, int, unsigned long) = nullptr;
    };

    const Xlib& xlib()
    {
        // The libraries are opened on the first call and only once; later calls return the same
        // table.
        static const Xlib instance;
        return instance;
    }

    /** One connection per call: the tests use it rarely and never concurrently. */
    struct Connection
    {
        // A null name makes Xlib read DISPLAY. The display is null both when the functions are
        // missing and when opening fails, so callers have a single condition to test. The
        // destructor closes the display, so a Connection must not be copied.
        Connection() : display (xlib().usable() ? xlib().openDisplay (nullptr) : nullptr) {}
        ~Connection()
        {
            if (display != nullptr)
                xlib().closeDisplay (display);
        }

        Display* display;
    };
} // namespace

std::string unavailableReason()
{
    // DISPLAY is checked before the libraries are touched, so a machine lacking both reports the
    // missing display first.
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == '\0')
        return "no DISPLAY is set (run the suite under xvfb-run)";
    if (! xlib().usable())
        return "libX11.so.6 cannot be loaded";

    const Connection connection;
    if (connection.display == nullptr)
        return std::string ("cannot open display ") + name;
    return {};
}

void tolerateXErrors()
{
    // The handler belongs to the process, not to one connection, so no display has to be open
    // here. Xlib ignores the value the handler returns.
    if (xlib().setErrorHandler != nullptr)
        xlib().setErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

bool grabScreen (int x, int y, int& width, int& height, std::vector<std::uint32_t>& pixels)
{
    const Connection connection;
    if (connection.display == nullptr)
        return false;

    auto* display = connection.display;
    const auto screen = DefaultScreen (display);
    const int screenWidth = DisplayWidth (display, screen);
    const int screenHeight = DisplayHeight (display, screen);
    // Clips at the right and bottom edges only: on a screen 1920 wide, x = 1800 with width 300
    // leaves 120. A start beyond the edge gives zero or less and is refused below, as is a
    // negative x or y.
    width = std::min (width, screenWidth - x);
    height = std::min (height, screenHeight - y);
    if (x < 0 || y < 0 || width <= 0 || height <= 0)
        return false;

    xlib().sync (display, False);
    auto* image = xlib().getImage (display, RootWindow (display, screen), x, y,
                                   static_cast<unsigned int> (width), static_cast<unsigned int> (height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;

    pixels.resize (static_cast<std::size_t> (width) * static_cast<std::size_t> (height));
    // XGetPixel deals with the image's row padding and byte order. The low 24 bits are kept and
    // alpha is forced to opaque, so 0x00123456 is stored as 0xff123456.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels[static_cast<std::size_t> (row * width + column)] = 0xff000000u | (static_cast<std::uint32_t> (XGetPixel (image, column, row)) & 0xffffffu);

    // Frees the pixel data along with the image. This and XGetPixel are macros calling through
    // pointers inside the image, so neither needs a dlsym lookup.
    XDestroyImage (image);
    return true;
}

bool findWindow (const std::string& title, int& x, int& y, int& width, int& height)
{
    const auto& x11 = xlib();
    if (x11.queryTree == nullptr || x11.getWmName == nullptr || x11.getAttributes == nullptr
        || x11.translate == nullptr || x11.freeData == nullptr)
        return false;

    // Other programs' windows may go away between the tree query and the reads below; Xlib's
    // default handler would end the test process for the BadWindow that follows. The guard
    // outlives the connection, whose closing would report any error still on its way.
    struct TolerantErrors
    {
        explicit TolerantErrors (const Xlib& xlibToUse) : functions (xlibToUse)
        {
            if (functions.setErrorHandler != nullptr)
                previous = functions.setErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        }
        ~TolerantErrors()
        {
            if (functions.setErrorHandler != nullptr)
                functions.setErrorHandler (previous);
        }
        const Xlib& functions;
        // Keeps whichever handler was active, such as the one from tolerateXErrors, so a search
        // leaves it in place. Null would restore Xlib's default.
        XErrorHandler previous = nullptr;
    } tolerantErrors { x11 };

    const Connection connection;
    if (connection.display == nullptr)
        return false;

    auto* display = connection.display;
    const auto root = RootWindow (display, DefaultScreen (display));
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Lists the root's direct children only; windows nested deeper are not searched.
    if (x11.queryTree (display, root, &rootReturn, &parent, &children, &count) == 0)
        return false;

    bool found = false;
    for (unsigned int i = 0; i < count && ! found; ++i)
    {
        // JUCE sets the title as UTF-8 text, which XFetchName does not return; the titles looked
        // for here are plain ASCII, so the bytes compare directly.
        XTextProperty property {};
        if (x11.getWmName (display, children[i], &property) == 0 || property.value == nullptr)
            continue;
        // The text is copied by its reported length so that Xlib's buffer can be released at once,
        // whether or not the title matches.
        const std::string name (reinterpret_cast<const char*> (property.value), property.nitems);
        x11.freeData (property.value);

        XWindowAttributes attributes {};
        Window child = 0;
        // The title is compared first, so the further server requests are made only for a match.
        // Viewable excludes unmapped windows. Translating the window's own (0, 0) gives the corner
        // inside its border, which fits attributes.width and height, as these exclude the border
        // too.
        if (title == name && x11.getAttributes (display, children[i], &attributes) != 0
            && attributes.map_state == IsViewable
            && x11.translate (display, children[i], root, 0, 0, &x, &y, &child) != 0)
        {
            width = attributes.width;
            height = attributes.height;
            found = true;
        }
    }

    if (children != nullptr)
        x11.freeData (children);
    return found;
}

namespace
{
    constexpr unsigned int leftButton = 1;

    /** Moves the pointer (when asked) and presses or releases the left button. */
    bool fakeLeftButton (bool press, const int* x, const int* y)
    {
        if (xlib().fakeMotion == nullptr || xlib().fakeButton == nullptr)
            return false;

        const Connection connection;
        if (connection.display == nullptr)
            return false;

        auto* display = connection.display;
        if (x != nullptr && y != nullptr)
        {
            // Screen -1 means the one the pointer is on, and the last 0 asks for no delay. The
            // sync only proves that the server has handled the move; the pause gives the program
            // under the pointer time to react before the button changes.
            xlib().fakeMotion (display, -1, *x, *y, 0);
            xlib().sync (display, False);
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        xlib().fakeButton (display, leftButton, press ? True : False, 0);
        xlib().sync (display, False);
        return true;
    }
} // namespace

bool clickAt (int x, int y)
{
    if (! pressAt (x, y))
        return false;
    // Press and release travel over separate connections, with the button held for about 50 ms
    // between them. After a failed press no release is sent.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    return releaseButton();
}

bool pressAt (int x, int y)
{
    return fakeLeftButton (true, &x, &y);
}

bool releaseButton()
{
    // Null coordinates skip both the move and its pause, so a drag ends where the pointer already
    // is.
    return fakeLeftButton (false, nullptr, nullptr);
}

} // namespace kivtest::xdisplay
