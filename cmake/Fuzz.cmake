# KIV_FUZZ: coverage instrumentation for libFuzzer on every target, JUCE included, so that the
# fuzzer sees into the framework's parsers and readers. Only the fuzz executables link libFuzzer's
# own main (fuzz/CMakeLists.txt). Needs clang with its runtime libraries (Debian: clang and
# libclang-rt-14-dev) and the address sanitizer build.
if(KIV_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KIV_FUZZ needs clang: configure with CC=clang CXX=clang++")
    endif()
    if(NOT KIV_SANITIZE STREQUAL "address")
        message(FATAL_ERROR "KIV_FUZZ needs -DKIV_SANITIZE=address")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

