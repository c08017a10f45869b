# Our own targets build with strict warnings as errors; JUCE's sources keep their own flags.
add_library(kiv_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(kiv_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror
        -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual -Wnull-dereference)
elseif(MSVC)
    target_compile_options(kiv_warnings INTERFACE /W4 /WX)
endif()
