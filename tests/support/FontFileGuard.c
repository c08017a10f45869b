/* Preloaded into a test process (LD_PRELOAD) to prove that it draws text without any font file:
   every attempt to open a font file fails as if the file did not exist, and is counted.
   kivFontFileOpenAttempts() tells the test how many there were. Linux only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

/* Grows by one for each refused call and nothing resets it, so a test that measures one step takes
   the difference of two readings. */
static int attempts = 0;

int kivFontFileOpenAttempts (void)
{
    return attempts;
}

/* Judges by the text of the path alone, so a font that does not exist on disk is counted too. A
   null path is not a font and goes on to the C library. */
static int isFontFile (const char* path)
{
    static const char* const extensions[] = { ".ttf", ".ttc", ".otf", ".pfb", ".pcf", ".woff", ".woff2" };
    if (path == NULL)
        return 0;
    /* Below such a folder the extension does not matter: "/usr/share/fonts/fonts.dir" counts as a
       font file. */
    if (strstr (path, "/share/fonts/") != NULL)
        return 1;

    /* The last dot decides and case is ignored: "/opt/a.b/Sans.TTF" gives ".TTF" and matches,
       "Sans.ttf.bak" gives ".bak" and does not. */
    const char* dot = strrchr (path, '.');
    if (dot == NULL)
        return 0;
    for (size_t i = 0; i < sizeof (extensions) / sizeof (extensions[0]); ++i)
        if (strcasecmp (dot, extensions[i]) == 0)
            return 1;
    return 0;
}

/* The -1 is what the open family returns on failure; the fopen wrappers drop it and return NULL,
   but still need the count and errno. */
static int refuse (void)
{
    ++attempts;
    errno = ENOENT;
    return -1;
}

typedef int (*OpenFunction) (const char*, int, ...);
typedef int (*OpenAtFunction) (int, const char*, int, ...);
typedef FILE* (*FopenFunction) (const char*, const char*);

/* The next definition of a function after this library's own (the C library's). */
static void* next (const char* name)
{
    return dlsym (RTLD_NEXT, name);
}

static OpenFunction nextOpen (const char* name)
{
    OpenFunction f;
    void* symbol = next (name);
    /* ISO C defines no cast from an object pointer to a function pointer, so the bits are copied
       instead. */
    memcpy (&f, &symbol, sizeof f);
    return f;
}

static OpenAtFunction nextOpenAt (const char* name)
{
    OpenAtFunction f;
    void* symbol = next (name);
    memcpy (&f, &symbol, sizeof f);
    return f;
}

static FopenFunction nextFopen (const char* name)
{
    FopenFunction f;
    void* symbol = next (name);
    memcpy (&f, &symbol, sizeof f);
    return f;
}

static mode_t modeArgument (int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg (args, int) : 0;
}

/* Preloading puts this definition ahead of the C library's. Calling open() by name in here would
   recurse, hence the lookup. */
int open (const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const mode_t mode = modeArgument (flags, args);
    va_end (args);
    return isFontFile (path) ? refuse() : nextOpen ("open") (path, flags, mode);
}

int open64 (const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const mode_t mode = modeArgument (flags, args);
    va_end (args);
    return isFontFile (path) ? refuse() : nextOpen ("open64") (path, flags, mode);
}

/* The directory is not resolved: a relative "Sans.ttf" is caught by its extension, whatever folder
   the descriptor stands for. */
int openat (int directory, const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const mode_t mode = modeArgument (flags, args);
    va_end (args);
    return isFontFile (path) ? refuse() : nextOpenAt ("openat") (directory, path, flags, mode);
}

int openat64 (int directory, const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const mode_t mode = modeArgument (flags, args);
    va_end (args);
    return isFontFile (path) ? refuse() : nextOpenAt ("openat64") (directory, path, flags, mode);
}

/* Needs its own wrapper, since the C library's fopen does not come through the open() above. */
FILE* fopen (const char* path, const char* mode)
{
    if (isFontFile (path))
    {
        refuse();
        return NULL;
    }
    return nextFopen ("fopen") (path, mode);
}

FILE* fopen64 (const char* path, const char* mode)
{
    if (isFontFile (path))
    {
        refuse();
        return NULL;
    }
    return nextFopen ("fopen64") (path, mode);
}
