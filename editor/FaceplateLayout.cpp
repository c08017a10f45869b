/*
 * Turns a product ID and its catalogue spec into rectangles for section plates, captions and
 * sliders, in the editor's 1100-wide design space. A compile-time table gives each listed section
 * its place, width, column count and parameter order. Matching rows are turned into a plate and a
 * grid of cells, and a second pass then gives a full-width plate to parameters that still have no
 * slider area. That order matters, because the second pass recognises unplaced parameters by their
 * empty rectangles and starts below the lowest plate so far. Results collect in one
 * FaceplateLayout that is passed by reference and returned by value.
 */
#include "editor/FaceplateLayout.h"

#include "catalogue/ProductFacts.h"
#include "catalogue/ProductIds.h"

#include <algorithm>

namespace kivplugin
{

namespace
{

    /** One section of the per-product table: title, position before the +50 and the
    vertical offset, width, columns and the catalogue parameter indices in placement order. */
    struct SectionRow
    {
        // Key of the row. Several rows share one ID, and each of them adds a plate to that
        // product.
        int productId;
        // Points to a string literal, so the text outlives any layout built from it.
        const char* title;
        // Left edge within the 1000 units between the side margins. A plate at 700 with width 300
        // ends at 1000, which is 1050 in design units and leaves 50 on the right.
        int x;
        // Top edge below the product's vertical offset. Small values such as 80 stagger a plate
        // against its neighbours; larger ones start a second tier, as 350 does under a two-row
        // plate that is 334 high. Changing the row height therefore means revisiting these values.
        int y;
        // Outer width of the plate; the cells share 16 units less, 8 being kept free at each side.
        int width;
        // Cells per line. The number of lines is not stored but follows from this and count.
        int columns;
        // Number of entries of params in use. It is needed because the unused tail of the array is
        // zero-filled and 0 is itself a valid parameter index. It must not exceed 12, the size of
        // that array.
        int count;
        // Indices fill the grid line by line: { 0, 4, 1, 5 } in two columns puts 0 and 4 on top, 1
        // and 5 beneath.
        int params[12];
    };

    using namespace kivsuite::products;

    // The section table, grouped by product ID in ascending order; within a product the
    // rows are in the order the sections are added. Products 0 and 1 have no rows.
    constexpr SectionRow sectionTable[] = {
        { torvik, "INPUT / IRON", 0, 0, 250, 2, 2, { 0, 5 } },
        { torvik, "FEEDBACK TIMING", 265, 0, 420, 3, 3, { 1, 2, 3 } },
        { torvik, "OUTPUT / PARALLEL", 700, 0, 300, 2, 2, { 4, 6 } },
        { bramel, "DETECTOR", 0, 0, 320, 2, 4, { 0, 4, 1, 5 } },
        { bramel, "BUS TIMING", 335, 0, 320, 2, 2, { 2, 3 } },
        { bramel, "MAKEUP / BLEND", 670, 0, 330, 2, 2, { 6, 7 } },
        { quillon, "VALVE INPUT", 0, 0, 300, 2, 4, { 0, 3, 1, 5 } },
        { quillon, "PROGRAM TIMING", 315, 80, 360, 2, 2, { 4, 2 } },
        { quillon, "RETURN", 690, 0, 310, 2, 2, { 6, 7 } },
        { zandor, "CRUSH ENGINE", 0, 0, 540, 3, 3, { 0, 1, 2 } },
        { zandor, "PARALLEL RETURN", 555, 80, 445, 3, 3, { 4, 3, 5 } },
        { hesper, "ATTACK / SUSTAIN", 0, 0, 370, 2, 2, { 0, 1 } },
        { hesper, "ENVELOPE DETECTION", 385, 50, 330, 2, 2, { 2, 3 } },
        { hesper, "RETURN", 730, 100, 270, 2, 2, { 4, 5 } },
        { lumiro, "OPEN / CLOSE", 0, 0, 350, 2, 4, { 0, 5, 1, 6 } },
        { lumiro, "GATE TIMING", 365, 0, 450, 3, 3, { 4, 2, 3 } },
        { lumiro, "BLEND", 830, 0, 170, 1, 1, { 7 } },
        { fennic, "SIBILANCE BAND", 0, 0, 420, 3, 3, { 0, 4, 3 } },
        { fennic, "ATTENUATION", 435, 0, 365, 2, 4, { 1, 2, 5, 6 } },
        { ostrel, "INPUT / CEILING", 0, 0, 340, 2, 2, { 3, 0 } },
        { ostrel, "LOOKAHEAD", 355, 0, 200, 1, 1, { 1 } },
        { ostrel, "RECOVERY / MIX", 570, 70, 430, 2, 2, { 2, 4 } },
        { calveth, "CROSSOVERS", 0, 0, 280, 2, 2, { 0, 1 } },
        { calveth, "LOW / MID / HIGH THRESHOLDS", 295, 0, 420, 3, 3, { 2, 3, 4 } },
        { calveth, "LINKED RESPONSE", 730, 0, 270, 2, 3, { 5, 6, 7 } },
        { rundel, "LOW BOOST / CUT", 0, 0, 360, 3, 3, { 0, 1, 2 } },
        { rundel, "HIGH BOOST / CUT", 375, 0, 450, 3, 4, { 3, 4, 5, 6 } },
        { rundel, "TRIM", 840, 0, 160, 1, 1, { 7 } },
        { mireth, "LOW END", 0, 0, 260, 2, 2, { 0, 1 } },
        { mireth, "MID BELL", 275, 0, 420, 3, 3, { 2, 3, 4 } },
        { mireth, "HIGH / RETURN", 710, 0, 290, 2, 3, { 5, 6, 7 } },
        { yaskel, "SHELF TURNOVER", 0, 0, 420, 2, 2, { 0, 2 } },
        { yaskel, "AIR GAIN", 435, 0, 220, 1, 1, { 1 } },
        { yaskel, "OUTPUT / MIX", 670, 0, 330, 2, 2, { 3, 4 } },
        { gorvan, "SUBSONIC / RESONANCE", 0, 0, 330, 2, 2, { 0, 3 } },
        { gorvan, "FOUNDATION", 345, 40, 330, 2, 2, { 1, 2 } },
        { gorvan, "RETURN", 690, 0, 310, 2, 2, { 4, 5 } },
        { tessar, "SIX GAIN BANDS", 0, 0, 760, 6, 6, { 0, 1, 2, 3, 4, 5 } },
        { tessar, "BAND GEOMETRY", 775, 0, 225, 1, 2, { 6, 7 } },
        { palomb, "LOW OCTAVES", 0, 0, 490, 6, 6, { 0, 1, 2, 3, 4, 5 } },
        { palomb, "HIGH OCTAVES", 505, 0, 495, 6, 6, { 6, 7, 8, 9, 10, 11 } },
        { palomb, "MASTER GAIN", 380, 200, 240, 1, 1, { 12 } },
        { vintro, "FOUR DYNAMIC RANGES", 0, 0, 560, 4, 4, { 0, 1, 2, 3 } },
        { vintro, "BELL DETECTION", 575, 0, 425, 2, 4, { 4, 5, 6, 7 } },
        { essary, "MID SHELVES", 0, 0, 240, 2, 2, { 0, 1 } },
        { essary, "SIDE SHELVES", 255, 0, 240, 2, 2, { 2, 3 } },
        { essary, "TURNOVERS", 510, 0, 240, 2, 2, { 4, 5 } },
        { essary, "RETURN", 765, 0, 235, 2, 2, { 6, 7 } },
        { drovel, "LADDER CORE", 0, 0, 470, 3, 3, { 2, 0, 1 } },
        { drovel, "ENVELOPE FOLLOWER", 485, 70, 270, 2, 2, { 3, 4 } },
        { drovel, "RETURN", 770, 0, 230, 2, 2, { 5, 6 } },
        { kaspen, "VOWEL / MORPH", 0, 0, 280, 2, 2, { 0, 1 } },
        { kaspen, "MOTION", 295, 75, 280, 2, 2, { 2, 3 } },
        { kaspen, "RESONATORS / RETURN", 590, 0, 410, 2, 4, { 4, 5, 6, 7 } },
        { xandel, "RECORD / TRANSPORT", 0, 0, 420, 3, 3, { 0, 1, 2 } },
        { xandel, "TAPE CHARACTER", 435, 65, 280, 2, 2, { 3, 4 } },
        { xandel, "REPRO RETURN", 730, 0, 270, 2, 2, { 5, 6 } },
        { yorvel, "MASTER RECORD", 0, 0, 290, 2, 2, { 0, 3 } },
        { yorvel, "HEAD / HIGH TRIM", 305, 0, 380, 2, 2, { 1, 2 } },
        { yorvel, "MASTER RETURN", 700, 80, 300, 2, 2, { 4, 5 } },
        { zelmar, "CASSETTE CONDITION", 0, 0, 440, 3, 3, { 1, 2, 3 } },
        { zelmar, "RECORD / BANDWIDTH", 455, 60, 300, 2, 2, { 0, 4 } },
        { zelmar, "PLAYBACK", 770, 0, 230, 2, 2, { 5, 6 } },
        { aubrel, "VALVE DRIVE", 0, 0, 250, 1, 1, { 0 } },
        { aubrel, "BIAS / TONE", 265, 85, 400, 2, 2, { 1, 2 } },
        { aubrel, "RETURN", 680, 0, 320, 2, 2, { 3, 4 } },
        { belmic, "CORE EXCITATION", 0, 70, 330, 2, 2, { 0, 1 } },
        { belmic, "HF DAMPING", 345, 0, 260, 1, 1, { 2 } },
        { belmic, "OUTPUT / MIX", 620, 70, 380, 2, 2, { 3, 4 } },
        { quessel, "INPUT / EMPHASIS", 0, 0, 400, 2, 2, { 0, 1 } },
        { quessel, "QUESSEL", 415, 0, 180, 1, 1, { 2 } },
        { quessel, "BUS RETURN", 610, 0, 390, 2, 2, { 3, 4 } },
        { sorvel, "DIODE PAIR", 0, 0, 480, 2, 2, { 0, 1 } },
        { sorvel, "TONE", 495, 65, 200, 1, 1, { 2 } },
        { sorvel, "CLIPPER RETURN", 710, 0, 290, 2, 2, { 3, 4 } },
        { epsel, "FUZZ / BIAS", 0, 0, 360, 1, 2, { 0, 1 } },
        { epsel, "TONE SHAPING", 375, 80, 260, 1, 1, { 2 } },
        { epsel, "RETURN", 650, 0, 350, 2, 2, { 3, 4 } },
        { yallim, "FOLD DEPTH", 0, 0, 300, 1, 1, { 0 } },
        { yallim, "SYMMETRY / OFFSET", 315, 0, 420, 2, 2, { 1, 2 } },
        { yallim, "RETURN", 750, 100, 250, 2, 2, { 3, 4 } },
        { grelby, "QUANTIZATION", 0, 0, 250, 1, 1, { 0 } },
        { grelby, "SAMPLE CLOCK", 265, 0, 400, 2, 2, { 1, 2 } },
        { grelby, "FILTER / RETURN", 680, 0, 320, 2, 3, { 3, 4, 5 } },
        { alvern, "CHAMBER GEOMETRY", 0, 0, 320, 2, 2, { 0, 4 } },
        { alvern, "ARRIVAL / TAIL", 335, 0, 400, 3, 3, { 2, 1, 3 } },
        { alvern, "STEREO RETURN", 750, 60, 250, 2, 2, { 5, 6 } },
        { brisel, "PLATE EXCITATION", 0, 0, 300, 2, 2, { 2, 1 } },
        { brisel, "PLATE TAIL", 315, 80, 420, 3, 3, { 0, 3, 4 } },
        { brisel, "RETURN", 750, 0, 250, 2, 2, { 5, 6 } },
        { corwyl, "SPRING ASSEMBLY", 0, 0, 490, 3, 3, { 0, 3, 4 } },
        { corwyl, "DECAY / TONE", 505, 0, 250, 2, 2, { 1, 2 } },
        { corwyl, "RETURN", 770, 80, 230, 2, 2, { 5, 6 } },
        { delvane, "ROOM ARRIVAL", 0, 0, 320, 2, 2, { 0, 4 } },
        { delvane, "EARLY / LATE FIELD", 335, 0, 420, 3, 3, { 1, 3, 2 } },
        { delvane, "RETURN", 770, 0, 230, 2, 2, { 5, 6 } },
        { elmora, "HALL SCALE", 0, 0, 250, 1, 1, { 0 } },
        { elmora, "DIFFUSE TAIL", 265, 0, 470, 3, 4, { 1, 2, 4, 5 } },
        { elmora, "STEREO RETURN", 750, 0, 250, 2, 2, { 3, 6 } },
        { faruel, "ECHO LOOP", 0, 0, 300, 2, 2, { 0, 1 } },
        { faruel, "TAPE PATH", 315, 0, 430, 3, 3, { 2, 4, 3 } },
        { faruel, "RETURN", 760, 100, 240, 2, 2, { 5, 6 } },
        { gisbel, "BUCKET CLOCK", 0, 0, 450, 3, 3, { 0, 2, 4 } },
        { gisbel, "REGENERATION", 465, 80, 290, 2, 2, { 1, 3 } },
        { gisbel, "RETURN", 770, 0, 230, 2, 2, { 5, 6 } },
        { hovrel, "LEFT DELAY", 0, 0, 220, 1, 1, { 0 } },
        { hovrel, "CROSSED FEEDBACK", 235, 60, 310, 2, 2, { 2, 3 } },
        { hovrel, "RIGHT DELAY", 560, 0, 220, 1, 1, { 1 } },
        { hovrel, "TONE / RETURN", 795, 0, 205, 1, 3, { 4, 5, 6 } },
        { istrel, "TAP 1", 0, 0, 190, 1, 3, { 0, 1, 2 } },
        { istrel, "TAP 2", 202, 0, 190, 1, 3, { 3, 4, 5 } },
        { istrel, "TAP 3", 404, 0, 190, 1, 3, { 6, 7, 8 } },
        { istrel, "TAP 4", 606, 0, 190, 1, 3, { 9, 10, 11 } },
        { istrel, "LOOP / RETURN", 808, 0, 192, 1, 3, { 12, 13, 14 } },
        { jovane, "PITCH FEEDBACK", 0, 0, 360, 2, 2, { 0, 2 } },
        { jovane, "SCATTERING SPACE", 375, 0, 380, 3, 3, { 4, 1, 3 } },
        { jovane, "RETURN", 770, 50, 230, 2, 2, { 5, 6 } },
        { kelmar, "VOICE BANK", 0, 0, 370, 2, 2, { 2, 4 } },
        { kelmar, "MODULATION", 385, 60, 320, 2, 2, { 0, 1 } },
        { kelmar, "ENSEMBLE RETURN", 720, 0, 280, 2, 2, { 3, 5 } },
        { lorvic, "ZERO CROSSING", 0, 0, 390, 3, 3, { 0, 3, 5 } },
        { lorvic, "SWEEP / FEEDBACK", 405, 0, 400, 3, 3, { 4, 1, 2 } },
        { lorvic, "MIX", 820, 90, 180, 1, 1, { 6 } },
        { marnel, "ALL-PASS BANK", 0, 0, 330, 2, 2, { 0, 4 } },
        { marnel, "SWEEP", 345, 0, 270, 2, 2, { 1, 2 } },
        { marnel, "REGEN / STEREO", 630, 60, 370, 3, 3, { 3, 5, 6 } },
        { nevrin, "MOTOR", 0, 0, 280, 2, 2, { 0, 1 } },
        { nevrin, "HORN / BASS ROTOR", 295, 70, 430, 3, 3, { 2, 4, 3 } },
        { nevrin, "DRIVE / MIX", 740, 0, 260, 2, 2, { 5, 6 } },
        { ombrel, "MOTION SHAPE", 0, 0, 450, 3, 3, { 0, 1, 2 } },
        { ombrel, "STEREO MOTION", 465, 0, 300, 2, 2, { 3, 4 } },
        { ombrel, "RETURN", 780, 50, 220, 1, 1, { 5 } },
        { parvel, "MID / SIDE", 0, 0, 340, 2, 2, { 0, 3 } },
        { parvel, "BASS FOLD", 355, 90, 300, 2, 2, { 1, 2 } },
        { parvel, "OUTPUT / MIX", 670, 0, 330, 2, 2, { 4, 5 } },
        { quorin, "MICRO PITCH", 0, 0, 330, 2, 2, { 0, 1 } },
        { quorin, "GRAIN WINDOW", 345, 60, 230, 1, 1, { 3 } },
        { quorin, "VOICE IMAGE", 590, 0, 410, 3, 3, { 2, 4, 5 } },
        { rasmel, "SIDEBAND TUNING", 0, 0, 440, 3, 3, { 0, 1, 3 } },
        { rasmel, "RING BLEND", 455, 90, 230, 1, 1, { 2 } },
        { rasmel, "RETURN", 700, 0, 300, 2, 2, { 4, 5 } },
        { sevrin, "FRONT", 0, 0, 210, 1, 1, { 0 } },
        { sevrin, "CLARITY", 225, 45, 210, 1, 1, { 1 } },
        { sevrin, "WEIGHT / BODY", 450, 90, 280, 2, 2, { 2, 3 } },
        { sevrin, "RETURN", 745, 0, 255, 2, 2, { 4, 5 } },
        { wemral, "TONAL TARGET", 0, 0, 460, 2, 2, { 0, 1 } },
        { wemral, "CORRECTION", 475, 75, 280, 2, 2, { 2, 3 } },
        { wemral, "RETURN", 770, 0, 230, 2, 2, { 4, 5 } },
        { varnel, "TONAL TARGET", 0, 0, 340, 1, 2, { 0, 1 } },
        { varnel, "HARMONY VOICES", 355, 0, 400, 2, 2, { 2, 3 } },
        { varnel, "IMAGE / RETURN", 770, 0, 230, 1, 3, { 4, 5, 6 } },
        { ulvane, "PREAMP GAIN", 0, 0, 180, 1, 1, { 0 } },
        { ulvane, "TONE STACK", 195, 0, 420, 3, 3, { 1, 2, 3 } },
        { ulvane, "POWER / RETURN", 630, 70, 370, 3, 3, { 4, 5, 6 } },
        { tamsel, "CABINET BAND LIMITS", 0, 0, 380, 2, 2, { 0, 1 } },
        { tamsel, "ROOM REFLECTIONS", 395, 90, 260, 1, 1, { 2 } },
        { tamsel, "RETURN", 670, 0, 330, 2, 2, { 3, 4 } },
        { hathel, "BASS DRIVE", 0, 60, 260, 1, 1, { 0 } },
        { hathel, "THREE-BAND TONE", 275, 0, 440, 3, 3, { 1, 2, 3 } },
        { hathel, "RETURN", 730, 60, 270, 2, 2, { 4, 5 } },
        { imbrel, "DUAL OSCILLATOR", 0, 0, 360, 3, 3, { 5, 6, 7 } },
        { imbrel, "LADDER / KEY", 375, 0, 360, 2, 4, { 8, 9, 10, 11 } },
        { imbrel, "VIBRATO / IMAGE", 750, 0, 250, 2, 4, { 12, 13, 14, 0 } },
        { imbrel, "AMPLITUDE ENVELOPE", 0, 350, 735, 4, 4, { 1, 2, 3, 4 } },
        { jastel, "OSCILLATOR / SUB", 0, 0, 400, 3, 3, { 5, 6, 7 } },
        { jastel, "FILTER", 415, 0, 400, 3, 3, { 8, 9, 10 } },
        { jastel, "LEGATO", 830, 0, 170, 1, 2, { 11, 12 } },
        { jastel, "AMPLITUDE / OUTPUT", 0, 350, 1000, 5, 5, { 1, 2, 3, 4, 0 } },
        { korvel, "OPERATOR 1", 0, 0, 180, 1, 1, { 5 } },
        { korvel, "OPERATOR 2", 195, 0, 180, 1, 2, { 6, 9 } },
        { korvel, "OPERATOR 3", 390, 0, 180, 1, 2, { 7, 10 } },
        { korvel, "OPERATOR 4", 585, 0, 180, 1, 3, { 8, 11, 12 } },
        { korvel, "FM STRUCTURE", 780, 0, 220, 1, 3, { 13, 14, 15 } },
        { korvel, "AMPLITUDE / OUTPUT", 0, 500, 1000, 5, 5, { 1, 2, 3, 4, 0 } },
        { lemvar, "SPECTRAL TABLE", 0, 0, 430, 3, 3, { 5, 6, 7 } },
        { lemvar, "SCAN", 445, 0, 270, 2, 2, { 10, 11 } },
        { lemvar, "FILTER", 730, 0, 270, 2, 2, { 8, 9 } },
        { lemvar, "AMPLITUDE / OUTPUT", 160, 200, 840, 5, 5, { 1, 2, 3, 4, 0 } },
        { morvaine, "TINE MODES", 0, 0, 440, 3, 3, { 5, 6, 7 } },
        { morvaine, "PICKUP", 455, 65, 200, 1, 1, { 10 } },
        { morvaine, "TREMOLO", 670, 0, 330, 2, 2, { 8, 9 } },
        { morvaine, "AMPLITUDE / OUTPUT", 0, 270, 1000, 5, 5, { 1, 2, 3, 4, 0 } },
        { nalder, "NINE HARMONIC DRAWBARS", 0, 0, 1000, 9, 9, { 5, 6, 7, 8, 9, 10, 11, 12, 13 } },
        { nalder, "PERCUSSION / LEAKAGE", 0, 200, 480, 2, 4, { 14, 15, 16, 17 } },
        { nalder, "ROTARY / OUTPUT", 495, 200, 505, 3, 3, { 18, 19, 0 } },
        { nalder, "AMPLITUDE ENVELOPE", 495, 400, 505, 4, 4, { 1, 2, 3, 4 } },
        { orsel, "KICK / SNARE / CLAP", 0, 0, 490, 3, 3, { 7, 8, 10 } },
        { orsel, "HAT / TOM / METAL", 505, 0, 495, 3, 3, { 9, 11, 12 } },
        { orsel, "KIT / OUTPUT", 0, 200, 400, 3, 3, { 5, 6, 0 } },
        { orsel, "ATTACK / BODY / TAIL", 415, 200, 585, 4, 4, { 1, 2, 3, 4 } },
        { pivrel, "PITCH DROP", 0, 0, 430, 3, 3, { 5, 6, 7 } },
        { pivrel, "GLIDE", 445, 70, 200, 1, 1, { 8 } },
        { pivrel, "DRIVE / CLICK", 660, 0, 340, 2, 2, { 9, 10 } },
        { pivrel, "AMPLITUDE / OUTPUT", 0, 270, 840, 5, 5, { 1, 2, 3, 4, 0 } },
    };

    // Shift from table x to design x. The cell origin 58 in addSection and the fixed 50, 58 and 61
    // of the fallback plates include this margin as numbers, so they have to change with it.
    constexpr int designLeft = 50;

    // Distance from the top of the design space to table y 0, the same for all rows of a product.
    int verticalOffset (int productId) noexcept
    {
        // The spectrum view ends at 120 + 240 = 360, so 400 leaves 40 units between it and the
        // first plates.
        return kivsuite::productFacts (productId).spectrumFeed ? 400 : 270; // room for the spectrum view
    }

    // Records a plate only; the caller places the controls itself, so a full list costs a frame
    // and title but no slider. Coordinates arrive in design units with margin and offset already
    // added.
    void appendSection (FaceplateLayout& layout, const char* title, int x, int y, int width, int height)
    {
        // More than 16 plates only happen with fallback sections for a catalogue entry the table
        // does not cover; the controls are still placed, the extra plates are not recorded.
        if (layout.sectionCount >= FaceplateLayout::maxSections)
            return;

        // Takes the next free slot and counts it in one step, so sectionCount is both the number
        // of valid plates and the index of the next one.
        auto& section = layout.sections[layout.sectionCount++];
        section.x = x;
        section.y = y;
        section.width = width;
        section.height = height;
        section.title = title;
    }

    // Adds the plate of one table row, then divides its inside into equal cells, each with a
    // caption above a slider. Bounds are stored by parameter index rather than by position, so an
    // index listed twice would keep only the later cell.
    void addSection (FaceplateLayout& layout, const SectionRow& row, int yOffset)
    {
        // Keeps the divisions and the modulo below from dividing by zero if a row gives no
        // columns.
        const int columns = std::max (1, row.columns);
        // Rounds up, so a partly filled last line still gets its height: 3 controls in 2 columns
        // need (3 + 1) / 2 = 2 lines.
        const int rows = (row.count + columns - 1) / columns;
        // Each line takes 148 units and 38 go to the title area and lower edge: one line gives
        // 186, two give 334, three give 482.
        const int height = 148 * rows + 38;
        const int top = row.y + yOffset;

        appendSection (layout, row.title, row.x + designLeft, top, row.width, height);

        for (int k = 0; k < row.count; ++k)
        {
            const int p = row.params[k];
            // Guards the fixed-size bounds arrays. A skipped entry still uses up its cell, because
            // position follows k, so the remaining controls stay where they were.
            if (p < 0 || p >= FaceplateLayout::maxParams)
                continue;

            const int col = k % columns;
            const int rowIndex = k / columns;
            // Multiplying by the column before dividing stops rounding loss from adding up across
            // the plate. With width 420 and 3 columns, 404 units are shared and the cells start at
            // 0, 134 and 269.
            const int m = (row.width - 16) * col;
            // 58 is the left margin of 50 plus the 8 units of padding inside the plate.
            const int cellX = row.x + 58 + m / columns;
            // Start of the next cell minus start of this one, so neighbours meet without gap or
            // overlap. In the same example the widths are 134, 135 and 135, which add up to
            // exactly 404.
            const int cellW = (m + row.width - 16) / columns - m / columns;

            // The first caption spans 32 to 66 below the plate's top, which leaves the strip above
            // it for the section title.
            layout.captionBounds[p] = { cellX, top + 32 + 148 * rowIndex, cellW, 34 };
            // The slider spans 68 to 176, inset by 3 at each side. The next caption starts at 180,
            // and below the last slider 10 units remain to the plate's edge.
            layout.sliderBounds[p] = { cellX + 3, top + 68 + 148 * rowIndex, cellW - 6, 108 };
        }

        // A maximum, since the last row need not reach lowest: a one-line plate staggered by 80
        // ends at 266 below the offset, a later one at 0 ends at 186. The editor's design height
        // is built on this value.
        layout.contentBottom = std::max (layout.contentBottom, top + height);
    }

} // namespace

// Places the table's sections first and then whatever they left out. A product without rows gets
// one full-width plate per parameter, so a new catalogue entry has usable controls before it has a
// table entry.
FaceplateLayout computeFaceplateLayout (int productId, const kivsuite::ProductSpec& spec)
{
    FaceplateLayout layout;
    const int yOffset = verticalOffset (productId);

    bool hasRow = false;
    // Scans the whole table without stopping at the first match, because a product has several
    // rows. Their table order becomes the order of the recorded plates.
    for (const auto& row : sectionTable)
    {
        if (row.productId == productId)
        {
            addSection (layout, row, yOffset);
            hasRow = true;
        }
    }

    // Fallback for parameters the row does not place.
    int nextY = hasRow ? layout.contentBottom + 16 : 276;
    // Parameters at or beyond maxParams have no slot in the bounds arrays and get no rectangle.
    const int count = std::min<int> (spec.paramCount, FaceplateLayout::maxParams);

    for (int i = 0; i < count; ++i)
    {
        // An empty slider rectangle is the only sign that a parameter is unplaced, so placed
        // controls must always have positive width and height.
        const auto& bounds = layout.sliderBounds[i];
        if (bounds.getWidth() > 0 && bounds.getHeight() > 0)
            continue;

        // The same geometry as a one-line, one-column table row of width 1000: height 148 + 38 =
        // 186, caption width 1000 - 16 = 984, slider width 984 - 6 = 978.
        appendSection (layout, "ADDITIONAL CONTROL", 50, nextY, 1000, 186);
        layout.captionBounds[i] = { 58, nextY + 32, 984, 34 };
        layout.sliderBounds[i] = { 61, nextY + 68, 978, 108 };
        layout.contentBottom = std::max (layout.contentBottom, nextY + 186);
        // Stacks the plates with 16 units between them. With contentBottom at 456 the first starts
        // at 472 and ends at 658, and the next starts at 674.
        nextY = layout.contentBottom + 16;
    }

    return layout;
}

} // namespace kivplugin
