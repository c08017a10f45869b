# JUCE from the system package, with our own fixes over its modules. The installed modules are
# copied into the build tree once and the patches of cmake/juce-patches applied to the copy (in
# file-name order, exactly, without fuzz); the package is then loaded with its module targets
# pointing at the copy, so every target that compiles or includes JUCE (kiv_juce, the bundles and
# their wrappers, the tests, the sanitizer, fuzzing and Windows trees) sees the patched sources.
# A patch that no longer applies stops the configuration. The copy's path below the build folder
# is the same in every tree, so ccache (with CCACHE_BASEDIR) shares its objects between them.

include(ApplyJucePatches)

set(KIV_JUCE_VERSION 7.0.5)
set(KIV_JUCE_PATCH_DIR "${PROJECT_SOURCE_DIR}/cmake/juce-patches")
set(KIV_JUCE_COPY_DIR "${CMAKE_BINARY_DIR}/juce")

# Locates the package's folder without loading it: its configuration would declare the module
# targets on the installed, unpatched sources. Loaded as the configuration, its version file only
# sets PACKAGE_VERSION.
find_package(JUCE CONFIG REQUIRED CONFIGS JUCEConfigVersion.cmake)
if(NOT PACKAGE_VERSION VERSION_EQUAL KIV_JUCE_VERSION)
    message(FATAL_ERROR "The JUCE patches in ${KIV_JUCE_PATCH_DIR} are made for JUCE "
        "${KIV_JUCE_VERSION}; ${JUCE_DIR} holds ${PACKAGE_VERSION}.")
endif()

file(READ "${JUCE_DIR}/JUCEConfig.cmake" _kiv_juce_config)
if(NOT _kiv_juce_config MATCHES "set\\(JUCE_MODULES_DIR \"([^\"]+)\"")
    message(FATAL_ERROR "Cannot find the modules folder named in ${JUCE_DIR}/JUCEConfig.cmake")
endif()
set(_kiv_installed_modules "${CMAKE_MATCH_1}")

file(GLOB _kiv_juce_patches "${KIV_JUCE_PATCH_DIR}/*.patch")
list(SORT _kiv_juce_patches)
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${_kiv_juce_patches} "${KIV_JUCE_PATCH_DIR}")

# The copy is made again whenever the installed package or a patch changes.
set(_kiv_juce_stamp_text "${PACKAGE_VERSION} ${_kiv_installed_modules}\n")
foreach(_kiv_patch IN LISTS _kiv_juce_patches)
    file(SHA256 "${_kiv_patch}" _kiv_patch_hash)
    get_filename_component(_kiv_patch_name "${_kiv_patch}" NAME)
    string(APPEND _kiv_juce_stamp_text "${_kiv_patch_name} ${_kiv_patch_hash}\n")
endforeach()
set(_kiv_juce_stamp "${KIV_JUCE_COPY_DIR}/patched.stamp")
set(_kiv_juce_old_stamp_text "")
if(EXISTS "${_kiv_juce_stamp}")
    file(READ "${_kiv_juce_stamp}" _kiv_juce_old_stamp_text)
endif()

if(NOT _kiv_juce_old_stamp_text STREQUAL _kiv_juce_stamp_text)
    message(STATUS "Copying the JUCE modules into ${KIV_JUCE_COPY_DIR}/modules and applying our patches")
    file(REMOVE_RECURSE "${KIV_JUCE_COPY_DIR}")
    kiv_apply_juce_patches("${_kiv_installed_modules}" "${KIV_JUCE_COPY_DIR}/modules" ${_kiv_juce_patches})
    file(WRITE "${_kiv_juce_stamp}" "${_kiv_juce_stamp_text}")
endif()

# The package's own configuration, reading the modules from the copy. Everything else it names
# (its helper scripts, juceaide) stays where the package installed it.
string(REPLACE "${_kiv_installed_modules}" "${KIV_JUCE_COPY_DIR}/modules" _kiv_juce_config "${_kiv_juce_config}")
string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${JUCE_DIR}" _kiv_juce_config "${_kiv_juce_config}")
file(WRITE "${KIV_JUCE_COPY_DIR}/package/JUCEConfig.cmake" "${_kiv_juce_config}")
include("${KIV_JUCE_COPY_DIR}/package/JUCEConfig.cmake")
set(JUCE_FOUND TRUE)
set(JUCE_VERSION "${PACKAGE_VERSION}")
