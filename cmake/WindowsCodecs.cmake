# Windows builds: the packaged JUCE compiles its image and audio codecs against system
# libraries, which a Windows target does not have. tools/windows/build-codecs.sh builds libpng,
# libjpeg-turbo and FLAC as static Windows libraries into KIV_WINDOWS_DEPS; zlib is MinGW's own.
# Ogg Vorbis is left out: no product reads or writes it.
set(KIV_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/windows-deps/prefix" CACHE PATH
    "Prefix of the static Windows codec libraries (tools/windows/build-codecs.sh)")

foreach(lib png16 jpeg FLAC)
    if(NOT EXISTS "${KIV_WINDOWS_DEPS}/lib/lib${lib}.a")
        message(FATAL_ERROR "${KIV_WINDOWS_DEPS}/lib/lib${lib}.a is missing: run "
            "tools/windows/build-codecs.sh ${CMAKE_BINARY_DIR}/windows-deps first")
    endif()
endforeach()

# JUCE links a bare "z"; a global target of that name makes it the static zlib rather than the
# import library of zlib1.dll, which the linker would otherwise prefer.
find_library(KIV_MINGW_STATIC_ZLIB NAMES libz.a REQUIRED)
add_library(z STATIC IMPORTED GLOBAL)
set_target_properties(z PROPERTIES IMPORTED_LOCATION "${KIV_MINGW_STATIC_ZLIB}")

add_library(kiv_windows_png STATIC IMPORTED GLOBAL)
set_target_properties(kiv_windows_png PROPERTIES
    IMPORTED_LOCATION "${KIV_WINDOWS_DEPS}/lib/libpng16.a"
    INTERFACE_LINK_LIBRARIES z)

add_library(kiv_windows_codecs INTERFACE)
target_include_directories(kiv_windows_codecs INTERFACE "${KIV_WINDOWS_DEPS}/include")
target_link_libraries(kiv_windows_codecs INTERFACE
    kiv_windows_png
    "${KIV_WINDOWS_DEPS}/lib/libjpeg.a"
    "${KIV_WINDOWS_DEPS}/lib/libFLAC.a"
    z)
target_compile_definitions(kiv_windows_codecs INTERFACE
    JUCE_USE_OGGVORBIS=0
    FLAC__NO_DLL)
