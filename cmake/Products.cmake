# kiv_add_product_bundle(ID): the VST3 bundle "Kiv <catalogue name>" of one catalogue ID (and, on
# Linux, its LV2 bundle and standalone program). Each is a thin target around kiv_plugin; JUCE and
# the core library are shared by all.

set(KIV_MANUFACTURER_CODE "KivA") # fixed for ever: hosts key saved projects on it

# Where `cmake --install` puts the bundles. By default the per-user folders that VST3 and LV2
# hosts scan on Linux, and a folder for the standalone programs that Debian puts on the user's
# PATH: the home folder is read when `cmake --install` runs, not when the tree is configured,
# so a tree configured by one user installs into the home of whoever installs it.
# KIV_INSTALL_LAYOUT=system at install time (the Debian package) puts everything below the
# install prefix instead: lib/vst3, lib/lv2, bin and share/vst3/presets. A folder given in one
# of the cache entries below is used as it stands.
set(KIV_VST3_INSTALL_DIR "" CACHE PATH "Install folder of the VST3 bundles (empty: decided at install time)")
set(KIV_LV2_INSTALL_DIR "" CACHE PATH "Install folder of the LV2 bundles (empty: decided at install time)")
set(KIV_STANDALONE_INSTALL_DIR "" CACHE PATH "Install folder of the standalone programs (empty: decided at install time)")
# VST3 hosts look for presets in "<folder>/Kiv Audio/Kiv <name>/*.vstpreset".
set(KIV_VST3_PRESET_INSTALL_DIR "" CACHE PATH "Install folder of the VST3 factory presets (empty: decided at install time)")
install(CODE [[
    if("$ENV{KIV_INSTALL_LAYOUT}" STREQUAL "system")
        set(KIV_VST3_DIR "${CMAKE_INSTALL_PREFIX}/lib/vst3")
        set(KIV_LV2_DIR "${CMAKE_INSTALL_PREFIX}/lib/lv2")
        set(KIV_STANDALONE_DIR "${CMAKE_INSTALL_PREFIX}/bin")
        set(KIV_VST3_PRESET_DIR "${CMAKE_INSTALL_PREFIX}/share/vst3/presets")
    elseif("$ENV{KIV_INSTALL_LAYOUT}" STREQUAL "" OR "$ENV{KIV_INSTALL_LAYOUT}" STREQUAL "user")
        if("$ENV{HOME}" STREQUAL "")
            message(FATAL_ERROR "HOME is not set: no per-user folders to install into (KIV_INSTALL_LAYOUT=system installs below the prefix)")
        endif()
        set(KIV_VST3_DIR "$ENV{HOME}/.vst3")
        set(KIV_LV2_DIR "$ENV{HOME}/.lv2")
        set(KIV_STANDALONE_DIR "$ENV{HOME}/.local/bin")
        if(CMAKE_HOST_WIN32)
            set(KIV_VST3_PRESET_DIR "$ENV{USERPROFILE}/Documents/VST3 Presets")
        else()
            set(KIV_VST3_PRESET_DIR "$ENV{HOME}/.vst3/presets")
        endif()
    else()
        message(FATAL_ERROR "KIV_INSTALL_LAYOUT is '$ENV{KIV_INSTALL_LAYOUT}': use user or system")
    endif()
]])
# Trees configured before kept the configuring user's home in these entries: that old default
# counts as empty.
set(_kiv_VST3_old_default "$ENV{HOME}/.vst3")
set(_kiv_LV2_old_default "$ENV{HOME}/.lv2")
set(_kiv_STANDALONE_old_default "$ENV{HOME}/.local/bin")
set(_kiv_VST3_PRESET_old_default "$ENV{HOME}/.vst3/presets")
foreach(kind VST3 LV2 STANDALONE VST3_PRESET)
    if(KIV_${kind}_INSTALL_DIR AND NOT KIV_${kind}_INSTALL_DIR STREQUAL _kiv_${kind}_old_default)
        set(_kiv_${kind}_destination "${KIV_${kind}_INSTALL_DIR}")
    endif()
endforeach()
# Written into the install script unexpanded, so they read the folders chosen above. The
# install rules are install(CODE) because install(DIRECTORY) would put a relative-looking
# destination below the prefix.
foreach(kind VST3 LV2 STANDALONE VST3_PRESET)
    if(NOT _kiv_${kind}_destination)
        set(_kiv_${kind}_destination "\${KIV_${kind}_DIR}")
    endif()
endforeach()

# kiv_install_into(DESTINATION TYPE PATH): copies PATH (a bundle folder or a program; generator
# expressions allowed) into DESTINATION when `cmake --install` runs.
function(kiv_install_into destination type path)
    install(CODE "file(INSTALL DESTINATION \"${destination}\" TYPE ${type} FILES \"${path}\" USE_SOURCE_PERMISSIONS)")
endfunction()

# The factory preset files are written by a tool of this build, so a cross build (which cannot
# run it) ships its bundles without them.
if(CMAKE_CROSSCOMPILING)
    set(KIV_FACTORY_PRESET_FILES OFF)
else()
    set(KIV_FACTORY_PRESET_FILES ON)
endif()

# A host build of the product-name tool tells CMake each ID's catalogue name, so the catalogue
# stays the only place names are written.
set(KIV_HOST_CXX "" CACHE STRING "Host C++ compiler for configure-time helpers (default: the build's)")
if(NOT KIV_HOST_CXX)
    if(CMAKE_CROSSCOMPILING)
        set(KIV_HOST_CXX c++)
    else()
        set(KIV_HOST_CXX "${CMAKE_CXX_COMPILER}")
    endif()
endif()

set(_kiv_name_tool "${CMAKE_BINARY_DIR}/configure/kivproductname")
file(GLOB _kiv_catalogue_sources "${PROJECT_SOURCE_DIR}/catalogue/*.cpp")
set(_kiv_name_sources "${PROJECT_SOURCE_DIR}/tools/kivproductname.cpp" ${_kiv_catalogue_sources})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_kiv_name_sources})
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/configure")
execute_process(
    COMMAND "${KIV_HOST_CXX}" -std=c++17 -O0 -I "${PROJECT_SOURCE_DIR}" ${_kiv_name_sources} -o "${_kiv_name_tool}"
    RESULT_VARIABLE _kiv_name_result
    ERROR_VARIABLE _kiv_name_error)
if(NOT _kiv_name_result EQUAL 0)
    message(FATAL_ERROR "Cannot build the product-name tool: ${_kiv_name_error}")
endif()

function(kiv_product_info id out_name out_instrument)
    execute_process(COMMAND "${_kiv_name_tool}" ${id}
        OUTPUT_VARIABLE info OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "No catalogue entry for ID ${id}")
    endif()
    # Output: "<instrument flag 0|1> <name>"
    string(SUBSTRING "${info}" 0 1 instrument)
    string(SUBSTRING "${info}" 2 -1 name)
    set(${out_name} "${name}" PARENT_SCOPE)
    set(${out_instrument} "${instrument}" PARENT_SCOPE)
endfunction()

function(kiv_add_product_bundle id)
    kiv_product_info(${id} name instrument)

    # File names cannot hold a slash (the fallback entries have one).
    string(REPLACE "/" "-" file_name "Kiv ${name}")

    # Plug-in code: "K" and the ID in three digits, unique per product and never changed.
    if(id LESS 0)
        message(FATAL_ERROR "Bundles need a catalogue ID of 0 or more")
    endif()
    math(EXPR padded "1000 + ${id}")
    string(SUBSTRING "${padded}" 1 3 digits)
    set(plugin_code "K${digits}")

    set(target kiv_product_${id})

    if(instrument)
        set(synth_args IS_SYNTH TRUE NEEDS_MIDI_INPUT TRUE VST3_CATEGORIES Instrument Synth)
    else()
        set(synth_args IS_SYNTH FALSE NEEDS_MIDI_INPUT FALSE VST3_CATEGORIES Fx)
    endif()

    juce_add_plugin(${target}
        PRODUCT_NAME "${file_name}"
        PLUGIN_NAME "Kiv ${name}"
        COMPANY_NAME "Kiv Audio"
        DESCRIPTION "Kiv ${name}"
        VERSION 0.4.0
        BUNDLE_ID "com.kivaudio.product${id}"
        PLUGIN_MANUFACTURER_CODE ${KIV_MANUFACTURER_CODE}
        PLUGIN_CODE ${plugin_code}
        FORMATS VST3
        ${synth_args}
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        COPY_PLUGIN_AFTER_BUILD FALSE)

    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/plugin/PluginEntry.cpp")
    target_compile_definitions(${target} PRIVATE KIV_PRODUCT_ID=${id})
    target_link_libraries(${target} PUBLIC kiv_plugin)

    # Where tests and tools find the bundle of this ID.
    set(bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:${target},LIBRARY_OUTPUT_DIRECTORY>>/VST3/${file_name}.vst3")

    # The licence of the typeface built into the module travels with the bundle.
    add_custom_command(TARGET ${target}_VST3 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${bundle}/Contents/Resources"
        COMMAND "${CMAKE_COMMAND}" -E copy "${KIV_FONT_LICENCE}" "${bundle}/Contents/Resources/"
        VERBATIM)
    set_property(GLOBAL APPEND PROPERTY KIV_PRODUCT_IDS ${id})
    set_property(GLOBAL PROPERTY KIV_BUNDLE_${id} "${bundle}")

    kiv_install_into("${_kiv_VST3_destination}" DIRECTORY "${bundle}")

    if(KIV_FACTORY_PRESET_FILES)
        kiv_add_factory_presets(${id} "${file_name}" "${bundle}")
    endif()

    if(KIV_LINUX_FORMATS)
        kiv_add_linux_formats(${id} "${file_name}")
    endif()
endfunction()

# kiv_add_factory_presets(ID FILE_NAME BUNDLE): the product's factory presets as .kivpreset files in
# the bundle's Contents/Resources/Presets, and as .vstpreset files (written from the built bundle)
# in build/vst3-presets/Kiv Audio/<FILE_NAME>, installed where VST3 hosts look for presets.
function(kiv_add_factory_presets id file_name bundle)
    set(target kiv_product_${id})
    set(vst3_presets "${CMAKE_BINARY_DIR}/vst3-presets/Kiv Audio/${file_name}")
    add_dependencies(${target}_VST3 kivpresetfiles)
    # The tool hosts JUCE; the sanitizer trees would report its framework singletons as leaks.
    add_custom_command(TARGET ${target}_VST3 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0
                $<TARGET_FILE:kivpresetfiles> kivpreset ${id} "${bundle}/Contents/Resources/Presets"
        COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0
                $<TARGET_FILE:kivpresetfiles> vstpreset ${id} "${bundle}" "${vst3_presets}"
        VERBATIM)
    set_property(GLOBAL PROPERTY KIV_VST3_PRESETS_${id} "${vst3_presets}")
    kiv_install_into("${_kiv_VST3_PRESET_destination}/Kiv Audio" DIRECTORY "${vst3_presets}")
endfunction()

# kiv_add_linux_formats(ID FILE_NAME): the LV2 bundle "<FILE_NAME>.lv2" and the standalone
# program of one product (targets kiv_product_<ID>_LV2 and kiv_product_<ID>_Standalone). Both
# link the clients compiled once in plugin/; per product only the entry points are compiled.
function(kiv_add_linux_formats id file_name)
    # "Kiv Parvel" -> "kiv-parvel": the program's command name and the LV2 binary's file name.
    string(TOLOWER "${file_name}" command_name)
    string(REGEX REPLACE "[^a-z0-9]+" "-" command_name "${command_name}")
    string(REGEX REPLACE "^-|-$" "" command_name "${command_name}")

    set(lv2_target kiv_product_${id}_LV2)
    set(lv2_bundle "${CMAKE_BINARY_DIR}/lv2/${file_name}.lv2")
    add_library(${lv2_target} MODULE
        "${PROJECT_SOURCE_DIR}/plugin/PluginEntry.cpp"
        "${PROJECT_SOURCE_DIR}/plugin/lv2/Lv2Entry.cpp")
    target_compile_definitions(${lv2_target} PRIVATE KIV_PRODUCT_ID=${id})
    target_link_libraries(${lv2_target} PRIVATE kiv_lv2 kiv_warnings)
    target_link_options(${lv2_target} PRIVATE "-Wl,--no-undefined")
    set_target_properties(${lv2_target} PROPERTIES
        PREFIX ""
        OUTPUT_NAME "${command_name}"
        LIBRARY_OUTPUT_DIRECTORY "${lv2_bundle}"
        VISIBILITY_INLINES_HIDDEN ON
        CXX_VISIBILITY_PRESET hidden)
    # The Turtle files come from the catalogue, like the ports the binary serves.
    add_dependencies(${lv2_target} kivlv2ttl)
    add_custom_command(TARGET ${lv2_target} POST_BUILD
        COMMAND kivlv2ttl ${id} "${lv2_bundle}" "${command_name}.so" "${PROJECT_VERSION}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${KIV_FONT_LICENCE}" "${lv2_bundle}/"
        VERBATIM)

    set(standalone_target kiv_product_${id}_Standalone)
    add_executable(${standalone_target}
        "${PROJECT_SOURCE_DIR}/plugin/PluginEntry.cpp"
        "${PROJECT_SOURCE_DIR}/plugin/standalone/StandaloneEntry.cpp")
    target_compile_definitions(${standalone_target} PRIVATE KIV_PRODUCT_ID=${id})
    target_link_libraries(${standalone_target} PRIVATE kiv_standalone kiv_warnings)
    set_target_properties(${standalone_target} PROPERTIES
        OUTPUT_NAME "${command_name}"
        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/standalone")

    set_property(GLOBAL PROPERTY KIV_LV2_BUNDLE_${id} "${lv2_bundle}")
    set_property(GLOBAL PROPERTY KIV_STANDALONE_${id} "${CMAKE_BINARY_DIR}/standalone/${command_name}")

    kiv_install_into("${_kiv_LV2_destination}" DIRECTORY "${lv2_bundle}")
    kiv_install_into("${_kiv_STANDALONE_destination}" PROGRAM "${CMAKE_BINARY_DIR}/standalone/${command_name}")
endfunction()

# kiv_add_product_bundles(ID...): one bundle per listed ID, each built once. The word "all"
# stands for every product, 2 to 62; commas separate IDs as well as semicolons, so that
# -DKIV_PRODUCTS=9,16,29 works without shell quoting.
set(KIV_FIRST_PRODUCT_ID 2)
set(KIV_LAST_PRODUCT_ID 62)

function(kiv_add_product_bundles)
    string(REPLACE "," ";" requested "${ARGN}")
    set(ids "")
    foreach(item IN LISTS requested)
        string(STRIP "${item}" item)
        if(item STREQUAL "")
            continue()
        elseif(item STREQUAL "all")
            foreach(id RANGE ${KIV_FIRST_PRODUCT_ID} ${KIV_LAST_PRODUCT_ID})
                list(APPEND ids ${id})
            endforeach()
        elseif(item MATCHES "^[0-9]+$")
            # Leading zeros would give a second target name for the same product.
            math(EXPR id "${item}")
            list(APPEND ids ${id})
        else()
            message(FATAL_ERROR "KIV_PRODUCTS: \"${item}\" is not a catalogue ID (use IDs or all)")
        endif()
    endforeach()

    list(REMOVE_DUPLICATES ids)
    foreach(id IN LISTS ids)
        kiv_add_product_bundle(${id})
    endforeach()
endfunction()
