# kiv_fonts: DejaVu Sans regular and bold as binary data, so that every bundle carries the
# editor's typeface inside its module and never reads a font file (Debian's fonts-dejavu-core
# provides the files at build time; editor/fonts/LICENSE-DejaVu.txt is their licence).
set(KIV_FONT_DIR "/usr/share/fonts/truetype/dejavu" CACHE PATH "Folder holding DejaVuSans.ttf and DejaVuSans-Bold.ttf")

foreach(font_file DejaVuSans.ttf DejaVuSans-Bold.ttf)
    if(NOT EXISTS "${KIV_FONT_DIR}/${font_file}")
        message(FATAL_ERROR "${KIV_FONT_DIR}/${font_file} is missing: install fonts-dejavu-core or set KIV_FONT_DIR")
    endif()
endforeach()

juce_add_binary_data(kiv_fonts
    NAMESPACE kivfonts
    HEADER_NAME KivFonts.h
    SOURCES "${KIV_FONT_DIR}/DejaVuSans.ttf" "${KIV_FONT_DIR}/DejaVuSans-Bold.ttf")
set_target_properties(kiv_fonts PROPERTIES POSITION_INDEPENDENT_CODE ON)

set(KIV_FONT_LICENCE "${PROJECT_SOURCE_DIR}/editor/fonts/LICENSE-DejaVu.txt")
