# JUCE from the system packages (with our patches, cmake/JucePatches.cmake), compiled once into
# kiv_juce. Every bundle, tool and JUCE-dependent test links this one copy; all JUCE switches
# live here.
include(JucePatches)

# The packaged JUCE builds its codecs against the system libraries.
if(WIN32)
    include(WindowsCodecs)
    set(KIV_CODEC_LIBRARIES kiv_windows_codecs)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(KIV_SYSTEM_CODECS REQUIRED IMPORTED_TARGET
        flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)
    set(KIV_CODEC_LIBRARIES PkgConfig::KIV_SYSTEM_CODECS)
endif()

add_library(kiv_juce STATIC)

target_link_libraries(kiv_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_audio_basics
        juce::juce_dsp
        juce::juce_gui_extra
        juce::juce_gui_basics
        juce::juce_graphics
        juce::juce_data_structures
        juce::juce_events
        juce::juce_core
    PUBLIC
        ${KIV_CODEC_LIBRARIES}
        juce::juce_recommended_config_flags)

target_compile_definitions(kiv_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# Consumers see the module headers and the module switches exactly as kiv_juce was built with
# them, without compiling the module sources a second time. The headers count as system headers so
# that our strict warnings judge only our own code.
target_include_directories(kiv_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:kiv_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(kiv_juce INTERFACE
    $<TARGET_PROPERTY:kiv_juce,COMPILE_DEFINITIONS>)

# The standalone programs offer JACK beside ALSA on Linux. JACK is loaded at run time when it is
# present, so only the device module's own source needs the switch (and the JACK headers); every
# other object of kiv_juce, and everything that links it, compiles exactly as before.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    get_target_property(_kiv_devices_path juce::juce_audio_devices INTERFACE_JUCE_MODULE_PATH)
    # The JACK client takes the name each standalone program sets (plugin/standalone/JackClientName.h).
    set_source_files_properties("${_kiv_devices_path}/juce_audio_devices/juce_audio_devices.cpp"
        TARGET_DIRECTORY kiv_juce
        PROPERTIES COMPILE_DEFINITIONS "JUCE_JACK=1;JUCE_JACK_CLIENT_NAME=::kivjack::clientName"
                   COMPILE_OPTIONS "-include;${PROJECT_SOURCE_DIR}/plugin/standalone/JackClientName.h")
endif()

set_target_properties(kiv_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
