# kiv_apply_juce_patches(SOURCE DESTINATION PATCH...): copies the JUCE modules folder SOURCE to
# DESTINATION (replacing what was there) and applies each patch to the copy in the order given:
# exactly (no fuzz) and only forwards, so a patch whose context has changed, or that is already in
# the sources, stops everything with the patch's name and what `patch` said. Copied files keep
# their times, so only the patched ones look new.
#
# Also runs as a script, for tests:
#   cmake -DKIV_SOURCE=... -DKIV_DESTINATION=... "-DKIV_PATCHES=a.patch;b.patch" -P ApplyJucePatches.cmake

function(kiv_apply_juce_patches source destination)
    find_program(KIV_PATCH_PROGRAM patch)
    if(NOT KIV_PATCH_PROGRAM)
        message(FATAL_ERROR "The JUCE patches need the patch program (tools/install-deps.sh installs it)")
    endif()

    file(REMOVE_RECURSE "${destination}")
    file(MAKE_DIRECTORY "${destination}")
    file(COPY "${source}/" DESTINATION "${destination}")

    foreach(patch_file IN LISTS ARGN)
        # --binary: the modules have CRLF line ends, which the patches match byte for byte.
        execute_process(
            COMMAND "${KIV_PATCH_PROGRAM}" --batch --forward --fuzz=0 --binary --no-backup-if-mismatch
                    --reject-file=- -p1 -d "${destination}" -i "${patch_file}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "The JUCE patch ${patch_file} does not apply to ${source}:\n${output}")
        endif()
    endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    kiv_apply_juce_patches("${KIV_SOURCE}" "${KIV_DESTINATION}" ${KIV_PATCHES})
endif()
