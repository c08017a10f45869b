# kiv_core: the catalogue and the four engines, plain C++ without JUCE, so that it and its
# tests build in seconds.
file(GLOB KIV_CORE_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/catalogue/*.cpp"
    "${PROJECT_SOURCE_DIR}/engines/*/*.cpp")

include(Fft)

add_library(kiv_core STATIC ${KIV_CORE_SOURCES})
target_include_directories(kiv_core PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(kiv_core PUBLIC kiv_fft PRIVATE kiv_warnings)
set_target_properties(kiv_core PROPERTIES POSITION_INDEPENDENT_CODE ON)

# kiv_core_exact: the same sources with every fast function replaced by the standard function it
# stands for (KIV_EXACT_MATH), for the fidelity program that compares the two builds' renders.
# Its namespace is renamed so that both libraries link into one program; code that calls into it
# is compiled with KIV_EXACT_CORE_DEFINITIONS.
add_library(kiv_core_exact STATIC EXCLUDE_FROM_ALL ${KIV_CORE_SOURCES})
target_include_directories(kiv_core_exact PUBLIC "${PROJECT_SOURCE_DIR}")
set(KIV_EXACT_CORE_DEFINITIONS KIV_EXACT_MATH=1 kivsuite=kivsuite_exact)
target_compile_definitions(kiv_core_exact PRIVATE ${KIV_EXACT_CORE_DEFINITIONS})
target_link_libraries(kiv_core_exact PUBLIC kiv_fft PRIVATE kiv_warnings)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Lane values handed to the per-lane standard functions draw GCC's note on the AVX ABI.
    target_compile_options(kiv_core_exact PRIVATE -Wno-psabi)
endif()
