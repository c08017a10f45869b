# kiv_fft: FFTW in single precision for the cabinet's convolution, linked statically so that
# every bundle carries it. On Linux it is Debian's libfftw3-dev (tools/install-deps.sh) and its
# symbols stay inside our binaries: a host or another plug-in may load a different FFTW, whose
# planner must not be shared with ours. Windows builds take the static library that
# tools/windows/build-codecs.sh builds into KIV_WINDOWS_DEPS.
if(WIN32)
    set(KIV_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/windows-deps/prefix" CACHE PATH
        "Prefix of the static Windows codec libraries (tools/windows/build-codecs.sh)")
    set(KIV_FFTW_LIBRARY "${KIV_WINDOWS_DEPS}/lib/libfftw3f.a")
    set(KIV_FFTW_INCLUDE_DIR "${KIV_WINDOWS_DEPS}/include")
    if(NOT EXISTS "${KIV_FFTW_LIBRARY}")
        message(FATAL_ERROR "${KIV_FFTW_LIBRARY} is missing: run "
            "tools/windows/build-codecs.sh ${CMAKE_BINARY_DIR}/windows-deps first")
    endif()
else()
    find_path(KIV_FFTW_INCLUDE_DIR fftw3.h)
    find_library(KIV_FFTW_LIBRARY NAMES libfftw3f.a)
    if(NOT KIV_FFTW_INCLUDE_DIR OR NOT KIV_FFTW_LIBRARY)
        message(FATAL_ERROR "FFTW (single precision, static) is missing: run tools/install-deps.sh")
    endif()
endif()

add_library(kiv_fft INTERFACE)
target_include_directories(kiv_fft SYSTEM INTERFACE "${KIV_FFTW_INCLUDE_DIR}")
target_link_libraries(kiv_fft INTERFACE "${KIV_FFTW_LIBRARY}")
if(NOT WIN32)
    target_link_libraries(kiv_fft INTERFACE m)
    target_link_options(kiv_fft INTERFACE "LINKER:--exclude-libs,libfftw3f.a")
endif()
