# Reuse compiled objects across build folders and clean rebuilds when ccache is installed.
find_program(KIV_CCACHE ccache)
if(KIV_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${KIV_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${KIV_CCACHE}")
endif()
