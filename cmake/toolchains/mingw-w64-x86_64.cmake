# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix thread model, for std::thread).
# Used for the plug-in (build-win, see README) and for the static codec libraries that
# tools/windows/build-codecs.sh prepares.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KIV_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER ${KIV_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER ${KIV_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER ${KIV_MINGW_TRIPLE}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${KIV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's CMake package is architecture-neutral apart from juceaide, which runs on the build
# machine, so the native package is looked up outside the find root.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
if(NOT JUCE_DIR)
    file(GLOB _kiv_juce_dirs /usr/lib/x86_64-linux-gnu/cmake/JUCE-*)
    if(_kiv_juce_dirs)
        list(GET _kiv_juce_dirs 0 _kiv_juce_dir)
        set(JUCE_DIR "${_kiv_juce_dir}" CACHE PATH "Directory of JUCE's CMake package")
    endif()
endif()

# The C and C++ runtimes and winpthreads are linked in statically, so that a DLL or program
# built here depends on Windows system DLLs only.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
