/*
 * Turns a product ID into the positions of its section plates, captions and sliders, all in design
 * units. A fixed table says which parameters share a plate and in how many columns, and cell sizes
 * and plate heights are derived from that. Table sections are placed first. Their lowest edge is
 * where the fallback plates start, one for each catalogue parameter the table left without bounds.
 * The passes communicate through the layout being filled: a non-empty slider rectangle means
 * "already placed", and contentBottom tracks the lowest plate edge so far.
 */
#include "editor/FaceplateLayout.h"

#include <algorithm>

namespace kivplugin
{

namespace
{

/** One section of the per-product table: title, position before the +50 and the
    vertical offset, width, columns and the catalogue parameter indices in placement order. */
struct SectionRow
{
    int productId;
    const char* title;
    // Measured from the left edge of the plate area. In the table x + width never exceeds 1000, so
    // once designLeft is added a plate ends at 1050 at the latest, the right edge of the area the
    // renderer clips to.
    int x;
    // Zero for plates in the top tier, small values to stagger a plate, large ones for a second
    // tier. A second tier has to clear the plates above it: those are 186 units high with one row
    // of controls, 334 with two and 482 with three, hence values such as 200, 350 and 500.
    int y;
    int width;
    // Controls fill a plate row by row, left to right. There is no height field because the height
    // follows from count and columns.
    int columns;
    // Needed because unused entries of params are zero-filled and 0 is itself a valid parameter
    // index. It must match the number of indices written in the braces: too small drops controls,
    // too large places parameter 0 again.
    int count;
    // Twelve is the most one section can hold; the longest list in the table has nine. A longer
    // list needs a bigger array here.
    int params[12];
};

// The section table, grouped by product ID in ascending order; within a product the
// rows are in the order the sections are added. Products 0 and 1 have no rows.
constexpr SectionRow sectionTable[] = {
    { 2, "INPUT / IRON", 0, 0, 250, 2, 2, { 0, 5 } },
    { 2, "FEEDBACK TIMING", 265, 0, 420, 3, 3, { 1, 2, 3 } },
    { 2, "OUTPUT / PARALLEL", 700, 0, 300, 2, 2, { 4, 6 } },
    { 3, "DETECTOR", 0, 0, 320, 2, 4, { 0, 4, 1, 5 } },
    { 3, "BUS TIMING", 335, 0, 320, 2, 2, { 2, 3 } },
    { 3, "MAKEUP / BLEND", 670, 0, 330, 2, 2, { 6, 7 } },
    { 4, "VALVE INPUT", 0, 0, 300, 2, 4, { 0, 3, 1, 5 } },
    { 4, "PROGRAM TIMING", 315, 80, 360, 2, 2, { 4, 2 } },
    { 4, "RETURN", 690, 0, 310, 2, 2, { 6, 7 } },
    { 5, "CRUSH ENGINE", 0, 0, 540, 3, 3, { 0, 1, 2 } },
    { 5, "PARALLEL RETURN", 555, 80, 445, 3, 3, { 4, 3, 5 } },
    { 6, "ATTACK / SUSTAIN", 0, 0, 370, 2, 2, { 0, 1 } },
    { 6, "ENVELOPE DETECTION", 385, 50, 330, 2, 2, { 2, 3 } },
    { 6, "RETURN", 730, 100, 270, 2, 2, { 4, 5 } },
    { 7, "OPEN / CLOSE", 0, 0, 350, 2, 4, { 0, 5, 1, 6 } },
    { 7, "GATE TIMING", 365, 0, 450, 3, 3, { 4, 2, 3 } },
    { 7, "BLEND", 830, 0, 170, 1, 1, { 7 } },
    { 8, "SIBILANCE BAND", 0, 0, 420, 3, 3, { 0, 4, 3 } },
    { 8, "ATTENUATION", 435, 0, 365, 2, 4, { 1, 2, 5, 6 } },
    { 9, "INPUT / CEILING", 0, 0, 340, 2, 2, { 3, 0 } },
    { 9, "LOOKAHEAD", 355, 0, 200, 1, 1, { 1 } },
    { 9, "RECOVERY / MIX", 570, 70, 430, 2, 2, { 2, 4 } },
    { 10, "CROSSOVERS", 0, 0, 280, 2, 2, { 0, 1 } },
    { 10, "LOW / MID / HIGH THRESHOLDS", 295, 0, 420, 3, 3, { 2, 3, 4 } },
    { 10, "LINKED RESPONSE", 730, 0, 270, 2, 3, { 5, 6, 7 } },
    { 11, "LOW BOOST / CUT", 0, 0, 360, 3, 3, { 0, 1, 2 } },
    { 11, "HIGH BOOST / CUT", 375, 0, 450, 3, 4, { 3, 4, 5, 6 } },
    { 11, "TRIM", 840, 0, 160, 1, 1, { 7 } },
    { 12, "LOW END", 0, 0, 260, 2, 2, { 0, 1 } },
    { 12, "MID BELL", 275, 0, 420, 3, 3, { 2, 3, 4 } },
    { 12, "HIGH / RETURN", 710, 0, 290, 2, 3, { 5, 6, 7 } },
    { 13, "SHELF TURNOVER", 0, 0, 420, 2, 2, { 0, 2 } },
    { 13, "AIR GAIN", 435, 0, 220, 1, 1, { 1 } },
    { 13, "OUTPUT / MIX", 670, 0, 330, 2, 2, { 3, 4 } },
    { 14, "SUBSONIC / RESONANCE", 0, 0, 330, 2, 2, { 0, 3 } },
    { 14, "FOUNDATION", 345, 40, 330, 2, 2, { 1, 2 } },
    { 14, "RETURN", 690, 0, 310, 2, 2, { 4, 5 } },
    { 15, "SIX GAIN BANDS", 0, 0, 760, 6, 6, { 0, 1, 2, 3, 4, 5 } },
    { 15, "BAND GEOMETRY", 775, 0, 225, 1, 2, { 6, 7 } },
    { 16, "LOW OCTAVES", 0, 0, 490, 6, 6, { 0, 1, 2, 3, 4, 5 } },
    { 16, "HIGH OCTAVES", 505, 0, 495, 6, 6, { 6, 7, 8, 9, 10, 11 } },
    { 16, "MASTER GAIN", 380, 200, 240, 1, 1, { 12 } },
    { 17, "FOUR DYNAMIC RANGES", 0, 0, 560, 4, 4, { 0, 1, 2, 3 } },
    { 17, "BELL DETECTION", 575, 0, 425, 2, 4, { 4, 5, 6, 7 } },
    { 18, "MID SHELVES", 0, 0, 240, 2, 2, { 0, 1 } },
    { 18, "SIDE SHELVES", 255, 0, 240, 2, 2, { 2, 3 } },
    { 18, "TURNOVERS", 510, 0, 240, 2, 2, { 4, 5 } },
    { 18, "RETURN", 765, 0, 235, 2, 2, { 6, 7 } },
    { 19, "LADDER CORE", 0, 0, 470, 3, 3, { 2, 0, 1 } },
    { 19, "ENVELOPE FOLLOWER", 485, 70, 270, 2, 2, { 3, 4 } },
    { 19, "RETURN", 770, 0, 230, 2, 2, { 5, 6 } },
    { 20, "VOWEL / MORPH", 0, 0, 280, 2, 2, { 0, 1 } },
    { 20, "MOTION", 295, 75, 280, 2, 2, { 2, 3 } },
    { 20, "RESONATORS / RETURN", 590, 0, 410, 2, 4, { 4, 5, 6, 7 } },
    { 21, "RECORD / TRANSPORT", 0, 0, 420, 3, 3, { 0, 1, 2 } },
    { 21, "TAPE CHARACTER", 435, 65, 280, 2, 2, { 3, 4 } },
    { 21, "REPRO RETURN", 730, 0, 270, 2, 2, { 5, 6 } },
    { 22, "MASTER RECORD", 0, 0, 290, 2, 2, { 0, 3 } },
    { 22, "HEAD / HIGH TRIM", 305, 0, 380, 2, 2, { 1, 2 } },
    { 22, "MASTER RETURN", 700, 80, 300, 2, 2, { 4, 5 } },
    { 23, "CASSETTE CONDITION", 0, 0, 440, 3, 3, { 1, 2, 3 } },
    { 23, "RECORD / BANDWIDTH", 455, 60, 300, 2, 2, { 0, 4 } },
    { 23, "PLAYBACK", 770, 0, 230, 2, 2, { 5, 6 } },
    { 24, "VALVE DRIVE", 0, 0, 250, 1, 1, { 0 } },
    { 24, "BIAS / TONE", 265, 85, 400, 2, 2, { 1, 2 } },
    { 24, "RETURN", 680, 0, 320, 2, 2, { 3, 4 } },
    { 25, "CORE EXCITATION", 0, 70, 330, 2, 2, { 0, 1 } },
    { 25, "HF DAMPING", 345, 0, 260, 1, 1, { 2 } },
    { 25, "OUTPUT / MIX", 620, 70, 380, 2, 2, { 3, 4 } },
    { 26, "INPUT / EMPHASIS", 0, 0, 400, 2, 2, { 0, 1 } },
    { 26, "QUESSEL", 415, 0, 180, 1, 1, { 2 } },
    { 26, "BUS RETURN", 610, 0, 390, 2, 2, { 3, 4 } },
    { 27, "DIODE PAIR", 0, 0, 480, 2, 2, { 0, 1 } },
    { 27, "TONE", 495, 65, 200, 1, 1, { 2 } },
    { 27, "CLIPPER RETURN", 710, 0, 290, 2, 2, { 3, 4 } },
    { 28, "FUZZ / BIAS", 0, 0, 360, 1, 2, { 0, 1 } },
    { 28, "TONE SHAPING", 375, 80, 260, 1, 1, { 2 } },
    { 28, "RETURN", 650, 0, 350, 2, 2, { 3, 4 } },
    { 29, "FOLD DEPTH", 0, 0, 300, 1, 1, { 0 } },
    { 29, "SYMMETRY / OFFSET", 315, 0, 420, 2, 2, { 1, 2 } },
    { 29, "RETURN", 750, 100, 250, 2, 2, { 3, 4 } },
    { 30, "QUANTIZATION", 0, 0, 250, 1, 1, { 0 } },
    { 30, "SAMPLE CLOCK", 265, 0, 400, 2, 2, { 1, 2 } },
    { 30, "FILTER / RETURN", 680, 0, 320, 2, 3, { 3, 4, 5 } },
    { 31, "CHAMBER GEOMETRY", 0, 0, 320, 2, 2, { 0, 4 } },
    { 31, "ARRIVAL / TAIL", 335, 0, 400, 3, 3, { 2, 1, 3 } },
    { 31, "STEREO RETURN", 750, 60, 250, 2, 2, { 5, 6 } },
    { 32, "PLATE EXCITATION", 0, 0, 300, 2, 2, { 2, 1 } },
    { 32, "PLATE TAIL", 315, 80, 420, 3, 3, { 0, 3, 4 } },
    { 32, "RETURN", 750, 0, 250, 2, 2, { 5, 6 } },
    { 33, "SPRING ASSEMBLY", 0, 0, 490, 3, 3, { 0, 3, 4 } },
    { 33, "DECAY / TONE", 505, 0, 250, 2, 2, { 1, 2 } },
    { 33, "RETURN", 770, 80, 230, 2, 2, { 5, 6 } },
    { 34, "ROOM ARRIVAL", 0, 0, 320, 2, 2, { 0, 4 } },
    { 34, "EARLY / LATE FIELD", 335, 0, 420, 3, 3, { 1, 3, 2 } },
    { 34, "RETURN", 770, 0, 230, 2, 2, { 5, 6 } },
    { 35, "HALL SCALE", 0, 0, 250, 1, 1, { 0 } },
    { 35, "DIFFUSE TAIL", 265, 0, 470, 3, 4, { 1, 2, 4, 5 } },
    { 35, "STEREO RETURN", 750, 0, 250, 2, 2, { 3, 6 } },
    { 36, "ECHO LOOP", 0, 0, 300, 2, 2, { 0, 1 } },
    { 36, "TAPE PATH", 315, 0, 430, 3, 3, { 2, 4, 3 } },
    { 36, "RETURN", 760, 100, 240, 2, 2, { 5, 6 } },
    { 37, "BUCKET CLOCK", 0, 0, 450, 3, 3, { 0, 2, 4 } },
    { 37, "REGENERATION", 465, 80, 290, 2, 2, { 1, 3 } },
    { 37, "RETURN", 770, 0, 230, 2, 2, { 5, 6 } },
    { 38, "LEFT DELAY", 0, 0, 220, 1, 1, { 0 } },
    { 38, "CROSSED FEEDBACK", 235, 60, 310, 2, 2, { 2, 3 } },
    { 38, "RIGHT DELAY", 560, 0, 220, 1, 1, { 1 } },
    { 38, "TONE / RETURN", 795, 0, 205, 1, 3, { 4, 5, 6 } },
    { 39, "TAP 1", 0, 0, 190, 1, 3, { 0, 1, 2 } },
    { 39, "TAP 2", 202, 0, 190, 1, 3, { 3, 4, 5 } },
    { 39, "TAP 3", 404, 0, 190, 1, 3, { 6, 7, 8 } },
    { 39, "TAP 4", 606, 0, 190, 1, 3, { 9, 10, 11 } },
    { 39, "LOOP / RETURN", 808, 0, 192, 1, 3, { 12, 13, 14 } },
    { 40, "PITCH FEEDBACK", 0, 0, 360, 2, 2, { 0, 2 } },
    { 40, "SCATTERING SPACE", 375, 0, 380, 3, 3, { 4, 1, 3 } },
    { 40, "RETURN", 770, 50, 230, 2, 2, { 5, 6 } },
    { 41, "VOICE BANK", 0, 0, 370, 2, 2, { 2, 4 } },
    { 41, "MODULATION", 385, 60, 320, 2, 2, { 0, 1 } },
    { 41, "ENSEMBLE RETURN", 720, 0, 280, 2, 2, { 3, 5 } },
    { 42, "ZERO CROSSING", 0, 0, 390, 3, 3, { 0, 3, 5 } },
    { 42, "SWEEP / FEEDBACK", 405, 0, 400, 3, 3, { 4, 1, 2 } },
    { 42, "MIX", 820, 90, 180, 1, 1, { 6 } },
    { 43, "ALL-PASS BANK", 0, 0, 330, 2, 2, { 0, 4 } },
    { 43, "SWEEP", 345, 0, 270, 2, 2, { 1, 2 } },
    { 43, "REGEN / STEREO", 630, 60, 370, 3, 3, { 3, 5, 6 } },
    { 44, "MOTOR", 0, 0, 280, 2, 2, { 0, 1 } },
    { 44, "HORN / BASS ROTOR", 295, 70, 430, 3, 3, { 2, 4, 3 } },
    { 44, "DRIVE / MIX", 740, 0, 260, 2, 2, { 5, 6 } },
    { 45, "MOTION SHAPE", 0, 0, 450, 3, 3, { 0, 1, 2 } },
    { 45, "STEREO MOTION", 465, 0, 300, 2, 2, { 3, 4 } },
    { 45, "RETURN", 780, 50, 220, 1, 1, { 5 } },
    { 46, "MID / SIDE", 0, 0, 340, 2, 2, { 0, 3 } },
    { 46, "BASS FOLD", 355, 90, 300, 2, 2, { 1, 2 } },
    { 46, "OUTPUT / MIX", 670, 0, 330, 2, 2, { 4, 5 } },
    { 47, "MICRO PITCH", 0, 0, 330, 2, 2, { 0, 1 } },
    { 47, "GRAIN WINDOW", 345, 60, 230, 1, 1, { 3 } },
    { 47, "VOICE IMAGE", 590, 0, 410, 3, 3, { 2, 4, 5 } },
    { 48, "SIDEBAND TUNING", 0, 0, 440, 3, 3, { 0, 1, 3 } },
    { 48, "RING BLEND", 455, 90, 230, 1, 1, { 2 } },
    { 48, "RETURN", 700, 0, 300, 2, 2, { 4, 5 } },
    { 49, "FRONT", 0, 0, 210, 1, 1, { 0 } },
    { 49, "CLARITY", 225, 45, 210, 1, 1, { 1 } },
    { 49, "WEIGHT / BODY", 450, 90, 280, 2, 2, { 2, 3 } },
    { 49, "RETURN", 745, 0, 255, 2, 2, { 4, 5 } },
    { 50, "TONAL TARGET", 0, 0, 460, 2, 2, { 0, 1 } },
    { 50, "CORRECTION", 475, 75, 280, 2, 2, { 2, 3 } },
    { 50, "RETURN", 770, 0, 230, 2, 2, { 4, 5 } },
    { 51, "TONAL TARGET", 0, 0, 340, 1, 2, { 0, 1 } },
    { 51, "HARMONY VOICES", 355, 0, 400, 2, 2, { 2, 3 } },
    { 51, "IMAGE / RETURN", 770, 0, 230, 1, 3, { 4, 5, 6 } },
    { 52, "PREAMP GAIN", 0, 0, 180, 1, 1, { 0 } },
    { 52, "TONE STACK", 195, 0, 420, 3, 3, { 1, 2, 3 } },
    { 52, "POWER / RETURN", 630, 70, 370, 3, 3, { 4, 5, 6 } },
    { 53, "CABINET BAND LIMITS", 0, 0, 380, 2, 2, { 0, 1 } },
    { 53, "ROOM REFLECTIONS", 395, 90, 260, 1, 1, { 2 } },
    { 53, "RETURN", 670, 0, 330, 2, 2, { 3, 4 } },
    { 54, "BASS DRIVE", 0, 60, 260, 1, 1, { 0 } },
    { 54, "THREE-BAND TONE", 275, 0, 440, 3, 3, { 1, 2, 3 } },
    { 54, "RETURN", 730, 60, 270, 2, 2, { 4, 5 } },
    { 55, "DUAL OSCILLATOR", 0, 0, 360, 3, 3, { 5, 6, 7 } },
    { 55, "LADDER / KEY", 375, 0, 360, 2, 4, { 8, 9, 10, 11 } },
    { 55, "VIBRATO / IMAGE", 750, 0, 250, 2, 4, { 12, 13, 14, 0 } },
    { 55, "AMPLITUDE ENVELOPE", 0, 350, 735, 4, 4, { 1, 2, 3, 4 } },
    { 56, "OSCILLATOR / SUB", 0, 0, 400, 3, 3, { 5, 6, 7 } },
    { 56, "FILTER", 415, 0, 400, 3, 3, { 8, 9, 10 } },
    { 56, "LEGATO", 830, 0, 170, 1, 2, { 11, 12 } },
    { 56, "AMPLITUDE / OUTPUT", 0, 350, 1000, 5, 5, { 1, 2, 3, 4, 0 } },
    { 57, "OPERATOR 1", 0, 0, 180, 1, 1, { 5 } },
    { 57, "OPERATOR 2", 195, 0, 180, 1, 2, { 6, 9 } },
    { 57, "OPERATOR 3", 390, 0, 180, 1, 2, { 7, 10 } },
    { 57, "OPERATOR 4", 585, 0, 180, 1, 3, { 8, 11, 12 } },
    { 57, "FM STRUCTURE", 780, 0, 220, 1, 3, { 13, 14, 15 } },
    { 57, "AMPLITUDE / OUTPUT", 0, 500, 1000, 5, 5, { 1, 2, 3, 4, 0 } },
    { 58, "SPECTRAL TABLE", 0, 0, 430, 3, 3, { 5, 6, 7 } },
    { 58, "SCAN", 445, 0, 270, 2, 2, { 10, 11 } },
    { 58, "FILTER", 730, 0, 270, 2, 2, { 8, 9 } },
    { 58, "AMPLITUDE / OUTPUT", 160, 200, 840, 5, 5, { 1, 2, 3, 4, 0 } },
    { 59, "TINE MODES", 0, 0, 440, 3, 3, { 5, 6, 7 } },
    { 59, "PICKUP", 455, 65, 200, 1, 1, { 10 } },
    { 59, "TREMOLO", 670, 0, 330, 2, 2, { 8, 9 } },
    { 59, "AMPLITUDE / OUTPUT", 0, 270, 1000, 5, 5, { 1, 2, 3, 4, 0 } },
    { 60, "NINE HARMONIC DRAWBARS", 0, 0, 1000, 9, 9, { 5, 6, 7, 8, 9, 10, 11, 12, 13 } },
    { 60, "PERCUSSION / LEAKAGE", 0, 200, 480, 2, 4, { 14, 15, 16, 17 } },
    { 60, "ROTARY / OUTPUT", 495, 200, 505, 3, 3, { 18, 19, 0 } },
    { 60, "AMPLITUDE ENVELOPE", 495, 400, 505, 4, 4, { 1, 2, 3, 4 } },
    { 61, "KICK / SNARE / CLAP", 0, 0, 490, 3, 3, { 7, 8, 10 } },
    { 61, "HAT / TOM / METAL", 505, 0, 495, 3, 3, { 9, 11, 12 } },
    { 61, "KIT / OUTPUT", 0, 200, 400, 3, 3, { 5, 6, 0 } },
    { 61, "ATTACK / BODY / TAIL", 415, 200, 585, 4, 4, { 1, 2, 3, 4 } },
    { 62, "PITCH DROP", 0, 0, 430, 3, 3, { 5, 6, 7 } },
    { 62, "GLIDE", 445, 70, 200, 1, 1, { 8 } },
    { 62, "DRIVE / CLICK", 660, 0, 340, 2, 2, { 9, 10 } },
    { 62, "AMPLITUDE / OUTPUT", 0, 270, 840, 5, 5, { 1, 2, 3, 4, 0 } },
};

// Shifts plates from table coordinates to design units. The cell offset 58 in addSection and the
// literals 50, 58 and 61 in the fallback already contain this 50, so moving the left edge means
// changing those as well.
constexpr int designLeft = 50;

int verticalOffset (int productId) noexcept
{
    // The header zone above the plates differs. Products 11 to 18 get a line of level text at y
    // 370 to 392, so their plates start at 400; the others get a bay from 120 to 252 and start at
    // 270. The ID range has to agree with isEqualiser in FaceplateRenderer.cpp, otherwise plates
    // and header overlap or drift apart.
    return (productId >= 11 && productId <= 18) ? 400 : 270;
}

// Records a plate only; placing the controls on it and updating contentBottom is left to the
// caller, which is why a dropped plate doesn't lose any control.
void appendSection (FaceplateLayout& layout, const char* title, int x, int y, int width, int height)
{
    // More than 16 plates only happen with fallback sections for a catalogue entry the table
    // does not cover; the controls are still placed, the extra plates are not recorded.
    if (layout.sectionCount >= FaceplateLayout::maxSections)
        return;

    // The limit check above must come first, since this both takes the next free slot and counts
    // it.
    auto& section = layout.sections[layout.sectionCount++];
    section.x = x;
    section.y = y;
    section.width = width;
    section.height = height;
    // Only the pointer is kept, so the title must outlive the layout. String literals, as used by
    // the table and the fallback, do.
    section.title = title;
}

// Places one table row: works out the plate's size from its number of control rows, records the
// plate, then gives each listed parameter a caption with a slider beneath it.
void addSection (FaceplateLayout& layout, const SectionRow& row, int yOffset)
{
    // Keeps the divisions below defined even if a row were entered with zero columns.
    const int columns = std::max (1, row.columns);
    // Rounds up, so a partly filled last row still counts: 4 controls in 3 columns give (4 + 2) /
    // 3 = 2 rows.
    const int rows = (row.count + columns - 1) / columns;
    // One control row takes 148 units, and 38 more cover the title area and the bottom margin. Two
    // rows give 334. The last slider then ends at 68 + 148 + 108 = 324, which leaves 10 units
    // below it.
    const int height = 148 * rows + 38;
    const int top = row.y + yOffset;

    appendSection (layout, row.title, row.x + designLeft, top, row.width, height);

    for (int k = 0; k < row.count; ++k)
    {
        const int p = row.params[k];
        // An index outside the arrays is skipped before anything is written. Its cell stays blank,
        // because the column and row come from k and not from a count of placed controls.
        if (p < 0 || p >= FaceplateLayout::maxParams)
            continue;

        const int col = k % columns;
        const int rowIndex = k / columns;
        // Multiplying before dividing spreads the rounding over the columns, so the cells touch
        // and add up exactly to the plate width less 16. With width 420 and 3 columns, 404 is
        // split at 0, 134, 269 and 404, giving cells of 134, 135 and 135. Dividing first would
        // give 3 * 134 = 402 and leave a gap at the right.
        const int m = (row.width - 16) * col;
        // 58 is the left edge of 50 plus a margin of 8. The other 8 of the 16 units taken off the
        // width remain at the right.
        const int cellX = row.x + 58 + m / columns;
        // The right edge of this cell minus its left edge, each rounded down on its own; the right
        // edge equals the next cell's left edge.
        const int cellW = (m + row.width - 16) / columns - m / columns;

        // Captions start 32 below the plate's top, under the title band, which the renderer ends
        // at 28. If two rows name the same parameter, the later bounds replace the earlier ones.
        layout.captionBounds[p] = { cellX, top + 32 + 148 * rowIndex, cellW, 34 };
        // Starts 2 units below the caption, which ends at 66, and is inset by 3 on both sides so
        // that neighbouring sliders stay 6 apart.
        layout.sliderBounds[p] = { cellX + 3, top + 68 + 148 * rowIndex, cellW - 6, 108 };
    }

    // Plates of one product end at different heights and the last one need not be the lowest. For
    // product 4 the first plate ends at 270 + 334 = 604 and the second at 350 + 186 = 536, so
    // plain assignment would lose the 604.
    layout.contentBottom = std::max (layout.contentBottom, top + height);
}

} // namespace

// The catalogue entry contributes just its parameter count; everything else comes from the ID and
// the table. An ID without rows, such as 0 or 1, gets a column of fallback plates.
FaceplateLayout computeFaceplateLayout (int productId, const kivsuite::ProductSpec& spec)
{
    FaceplateLayout layout;
    const int yOffset = verticalOffset (productId);

    bool hasRow = false;
    // Scans the whole table, so the code doesn't depend on the rows being sorted by product. The
    // order within a product does matter: it becomes the section order, and the renderer marks
    // sections 0 to 3 of products 39 and 57.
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
    // A catalogue entry with more than 32 parameters is cut off here, as the bounds arrays have no
    // entries beyond that.
    const int count = std::min<int> (spec.paramCount, FaceplateLayout::maxParams);

    for (int i = 0; i < count; ++i)
    {
        const auto& bounds = layout.sliderBounds[i];
        // Both sizes start at zero, so a positive width and height can only come from the table
        // pass.
        if (bounds.getWidth() > 0 && bounds.getHeight() > 0)
            continue;

        // Same geometry as a full-width table section with one column: a cell 1000 - 16 = 984 wide
        // at x 58, a slider 978 wide at 61, and the one-row height of 186.
        appendSection (layout, "ADDITIONAL CONTROL", 50, nextY, 1000, 186);
        layout.captionBounds[i] = { 58, nextY + 32, 984, 34 };
        layout.sliderBounds[i] = { 61, nextY + 68, 978, 108 };
        layout.contentBottom = std::max (layout.contentBottom, nextY + 186);
        // Stacks the next plate 16 units lower. Without table rows the first covers 276 to 462, so
        // the second starts at 478.
        nextY = layout.contentBottom + 16;
    }

    return layout;
}

} // namespace kivplugin
