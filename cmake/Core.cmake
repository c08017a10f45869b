# kiv_core: the catalogue and the four engines, plain C++ without JUCE, so that it and its
# tests build in seconds.
file(GLOB KIV_CORE_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/catalogue/*.cpp"
    "${PROJECT_SOURCE_DIR}/engines/*/*.cpp")

add_library(kiv_core STATIC ${KIV_CORE_SOURCES})
target_include_directories(kiv_core PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(kiv_core PRIVATE kiv_warnings)
set_target_properties(kiv_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
