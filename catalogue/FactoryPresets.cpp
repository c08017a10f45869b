/*
 * Stores the factory presets of the catalogue's products in a compile-time table and turns a
 * chosen preset into a full set of parameter values. A caller first looks up a product ID and
 * receives a view of that product's presets, then passes one preset with the matching product spec
 * to obtain one float per parameter position. The presets hold sparse pairs of parameter ID and
 * value, so the spec supplies both the order and the defaults. Unused slots are marked by null
 * pointers, and two small counting functions find where the used part ends. Nothing here writes to
 * shared state.
 */
#include "FactoryPresets.h"

#include <cstring>

namespace kivsuite
{
namespace
{
    /** The factory presets of one catalogue ID; unused slots keep a null name. */
    struct ProductPresets
    {
        // This is the search key, compared by value in factoryPresets; the row's position in the
        // table plays no part. The first row, at index 0, holds ID 2, so index and ID must not be
        // used in place of each other. The rows carry the IDs 2 to 62, each once, and none uses
        // the default of 0. As the first member, it also takes the first item in each row's
        // braces, so moving it below the presets would break every initialiser in the table.
        int productId = 0;
        // Presets must fill this array from the front without gaps, because countPresets stops at
        // the first null name and whatever follows would not be counted. The empty braces,
        // together with the shorter lists in the table, leave the remaining slots
        // value-initialised, which gives the null names that mark the end. The capacity has to be
        // at least six, since IDs 2, 3 and 60 each list six presets; a row with more than
        // maxFactoryPresets does not compile. Callers of factoryPresets read this array in place,
        // so its element order is the order in which they see the presets.
        FactoryPreset presets[maxFactoryPresets] {};
    };

    /** Every product's factory presets, in ID order. Each preset names only the parameters it
        moves away from their defaults; values are plain, in the catalogue's own units. */
    constexpr ProductPresets presetTable[] = {
        { 2, {
                 { "Vocal grab", { { "input", 10.0f }, { "attack", 0.8f }, { "release", 120.0f }, { "ratio", 4.0f }, { "output", -4.0f }, { "colour", 0.3f } } },
                 { "Drum smash", { { "input", 30.0f }, { "attack", 0.05f }, { "release", 60.0f }, { "ratio", 20.0f }, { "output", -16.0f }, { "colour", 0.6f } } },
                 { "Parallel crush", { { "input", 28.0f }, { "attack", 0.02f }, { "release", 80.0f }, { "ratio", 12.0f }, { "output", -14.0f }, { "colour", 0.5f }, { "mix", 40.0f } } },
                 { "Bass levelling", { { "input", 12.0f }, { "attack", 2.0f }, { "release", 250.0f }, { "ratio", 4.0f }, { "output", -6.0f }, { "colour", 0.2f } } },
                 { "All buttons in", { { "input", 24.0f }, { "attack", 0.2f }, { "release", 50.0f }, { "ratio", 20.0f }, { "output", -12.0f }, { "colour", 1.0f } } },
                 { "Gentle glue", { { "input", 4.0f }, { "attack", 3.0f }, { "release", 400.0f }, { "ratio", 2.0f }, { "output", -2.0f }, { "colour", 0.1f } } },
             } },
        { 3, {
                 { "Gentle bus", { { "threshold", -14.0f }, { "ratio", 2.0f }, { "attack", 30.0f }, { "release", 300.0f }, { "sc_hpf", 90.0f }, { "knee", 9.0f }, { "makeup", 2.0f } } },
                 { "Drum smash", { { "threshold", -32.0f }, { "ratio", 10.0f }, { "attack", 0.1f }, { "release", 60.0f }, { "sc_hpf", 40.0f }, { "knee", 0.0f }, { "makeup", 10.0f }, { "mix", 60.0f } } },
                 { "Mix glue", { { "threshold", -20.0f }, { "ratio", 4.0f }, { "attack", 10.0f }, { "release", 100.0f }, { "sc_hpf", 120.0f }, { "knee", 6.0f }, { "makeup", 4.0f } } },
                 { "Mastering touch", { { "threshold", -10.0f }, { "ratio", 1.5f }, { "attack", 30.0f }, { "release", 600.0f }, { "sc_hpf", 150.0f }, { "knee", 12.0f }, { "makeup", 1.0f } } },
                 { "Pumping room", { { "threshold", -36.0f }, { "ratio", 10.0f }, { "attack", 3.0f }, { "release", 150.0f }, { "sc_hpf", 20.0f }, { "knee", 0.0f }, { "makeup", 12.0f } } },
                 { "Vocal bus", { { "threshold", -18.0f }, { "ratio", 3.0f }, { "attack", 5.0f }, { "release", 180.0f }, { "sc_hpf", 150.0f }, { "knee", 6.0f }, { "makeup", 3.0f } } },
             } },
        { 4, {
                 { "Mastering glow", { { "drive", 3.0f }, { "threshold", -8.0f }, { "recovery", 800.0f }, { "attack", 40.0f }, { "warmth", 0.2f }, { "output", -1.0f } } },
                 { "Vocal velvet", { { "drive", 8.0f }, { "threshold", -18.0f }, { "recovery", 300.0f }, { "attack", 10.0f }, { "warmth", 0.4f }, { "output", -4.0f } } },
                 { "Bus thickener", { { "drive", 12.0f }, { "threshold", -20.0f }, { "recovery", 500.0f }, { "attack", 20.0f }, { "warmth", 0.6f }, { "output", -6.0f } } },
                 { "Slow leveller", { { "drive", 6.0f }, { "threshold", -24.0f }, { "recovery", 2000.0f }, { "attack", 100.0f }, { "warmth", 0.3f }, { "output", -3.0f } } },
                 { "Saturated drums", { { "drive", 20.0f }, { "threshold", -30.0f }, { "recovery", 120.0f }, { "attack", 2.0f }, { "warmth", 0.9f }, { "output", -10.0f }, { "mix", 70.0f } } },
             } },
        { 5, {
                 { "Room smash", { { "crush", 85.0f }, { "attack", 0.5f }, { "sustain", 400.0f }, { "blend", 45.0f }, { "tone", 6000.0f }, { "output", -3.0f } } },
                 { "Subtle parallel", { { "crush", 40.0f }, { "attack", 10.0f }, { "sustain", 200.0f }, { "blend", 25.0f }, { "tone", 12000.0f } } },
                 { "Snare explosion", { { "crush", 100.0f }, { "attack", 0.1f }, { "sustain", 800.0f }, { "blend", 60.0f }, { "tone", 9000.0f }, { "output", -6.0f } } },
                 { "Dark grit", { { "crush", 70.0f }, { "attack", 3.0f }, { "sustain", 250.0f }, { "blend", 40.0f }, { "tone", 1500.0f } } },
                 { "Full destruction", { { "crush", 100.0f }, { "attack", 0.1f }, { "sustain", 1500.0f }, { "blend", 100.0f }, { "tone", 18000.0f }, { "output", -9.0f } } },
             } },
        { 6, {
                 { "Punchy kick", { { "attack", 9.0f }, { "sustain", -3.0f }, { "sensitivity", 60.0f }, { "length", 60.0f } } },
                 { "Tight snare", { { "attack", 6.0f }, { "sustain", -9.0f }, { "sensitivity", 50.0f }, { "length", 80.0f } } },
                 { "Room bloom", { { "attack", -3.0f }, { "sustain", 9.0f }, { "sensitivity", 50.0f }, { "length", 300.0f }, { "output", -3.0f } } },
                 { "Soft picking", { { "attack", -9.0f }, { "sustain", 2.0f }, { "sensitivity", 70.0f }, { "length", 40.0f } } },
                 { "Drum bus snap", { { "attack", 5.0f }, { "sustain", 0.0f }, { "sensitivity", 40.0f }, { "length", 100.0f }, { "mix", 60.0f } } },
             } },
        { 7, {
                 { "Tight kick", { { "threshold", -30.0f }, { "range", 80.0f }, { "hold", 20.0f }, { "release", 60.0f }, { "attack", 0.1f }, { "hysteresis", 6.0f }, { "expansion", 20.0f } } },
                 { "Snare gate", { { "threshold", -28.0f }, { "range", 40.0f }, { "hold", 40.0f }, { "release", 120.0f }, { "attack", 0.1f }, { "hysteresis", 8.0f }, { "expansion", 12.0f } } },
                 { "Tom ring", { { "threshold", -35.0f }, { "range", 30.0f }, { "hold", 100.0f }, { "release", 300.0f }, { "attack", 0.5f }, { "hysteresis", 6.0f }, { "expansion", 8.0f } } },
                 { "Gentle noise cleanup", { { "threshold", -55.0f }, { "range", 12.0f }, { "hold", 50.0f }, { "release", 250.0f }, { "attack", 2.0f }, { "hysteresis", 4.0f }, { "expansion", 2.0f } } },
                 { "Gated reverb chop", { { "threshold", -24.0f }, { "range", 90.0f }, { "hold", 180.0f }, { "release", 15.0f }, { "attack", 0.05f }, { "hysteresis", 3.0f }, { "expansion", 20.0f } } },
             } },
        { 8, {
                 { "Female vocal", { { "frequency", 7500.0f }, { "threshold", -28.0f }, { "range", 8.0f }, { "width", 1.2f }, { "release", 60.0f } } },
                 { "Male vocal", { { "frequency", 5500.0f }, { "threshold", -26.0f }, { "range", 8.0f }, { "width", 1.0f }, { "release", 70.0f } } },
                 { "Gentle air", { { "frequency", 10000.0f }, { "threshold", -20.0f }, { "range", 4.0f }, { "width", 0.7f }, { "release", 100.0f } } },
                 { "Harsh cymbals", { { "frequency", 8500.0f }, { "threshold", -30.0f }, { "range", 12.0f }, { "width", 0.6f }, { "release", 120.0f } } },
                 { "Listen to sibilance", { { "frequency", 6500.0f }, { "threshold", -30.0f }, { "range", 12.0f }, { "listen", 1.0f }, { "width", 1.5f } } },
             } },
        { 9, {
                 { "Transparent master", { { "ceiling", -1.0f }, { "lookahead", 5.0f }, { "release", 200.0f }, { "input", 3.0f } } },
                 { "Loud master", { { "ceiling", -0.3f }, { "lookahead", 8.0f }, { "release", 80.0f }, { "input", 9.0f } } },
                 { "Drum bus peaks", { { "ceiling", -3.0f }, { "lookahead", 1.0f }, { "release", 30.0f }, { "input", 6.0f } } },
                 { "Safety ceiling", { { "ceiling", -1.0f }, { "lookahead", 10.0f }, { "release", 500.0f }, { "input", 0.0f } } },
                 { "Brickwall crush", { { "ceiling", -0.1f }, { "lookahead", 0.5f }, { "release", 10.0f }, { "input", 18.0f } } },
             } },
        { 10, {
                  { "Mastering balance", { { "low_x", 150.0f }, { "high_x", 4000.0f }, { "low_threshold", -20.0f }, { "mid_threshold", -18.0f }, { "high_threshold", -20.0f }, { "ratio", 2.0f }, { "makeup", 1.0f } } },
                  { "Tame the low end", { { "low_x", 200.0f }, { "high_x", 5000.0f }, { "low_threshold", -30.0f }, { "mid_threshold", -12.0f }, { "high_threshold", -12.0f }, { "ratio", 4.0f }, { "makeup", 2.0f } } },
                  { "Vocal smoother", { { "low_x", 250.0f }, { "high_x", 4500.0f }, { "low_threshold", -18.0f }, { "mid_threshold", -22.0f }, { "high_threshold", -28.0f }, { "ratio", 3.0f }, { "makeup", 3.0f } } },
                  { "Upfront mix", { { "low_x", 120.0f }, { "high_x", 3000.0f }, { "low_threshold", -24.0f }, { "mid_threshold", -26.0f }, { "high_threshold", -24.0f }, { "ratio", 6.0f }, { "makeup", 6.0f }, { "mix", 60.0f } } },
                  { "De-harsh top", { { "high_x", 3000.0f }, { "low_threshold", -6.0f }, { "mid_threshold", -6.0f }, { "high_threshold", -32.0f }, { "ratio", 5.0f } } },
              } },
        { 11, {
                  { "Kick thump", { { "low_boost", 6.0f }, { "low_cut", 3.0f }, { "low_freq", 60.0f }, { "output", -2.0f } } },
                  { "Bass weight", { { "low_boost", 4.0f }, { "low_freq", 100.0f }, { "high_cut", 2.0f }, { "high_freq", 8000.0f }, { "output", -1.0f } } },
                  { "Vocal air", { { "high_boost", 5.0f }, { "high_freq", 12000.0f }, { "bandwidth", 0.5f }, { "output", -1.0f } } },
                  { "Mix polish", { { "low_boost", 2.0f }, { "low_freq", 60.0f }, { "high_boost", 3.0f }, { "high_freq", 10000.0f }, { "output", -1.5f } } },
                  { "Dark vintage", { { "low_boost", 3.0f }, { "low_freq", 100.0f }, { "high_cut", 6.0f }, { "high_freq", 5000.0f } } },
              } },
        { 12, {
                  { "Vocal presence", { { "hpf", 90.0f }, { "low", -2.0f }, { "mid_freq", 3000.0f }, { "mid_gain", 3.0f }, { "mid_q", 1.0f }, { "high", 2.0f } } },
                  { "Kick drum", { { "hpf", 30.0f }, { "low", 5.0f }, { "mid_freq", 400.0f }, { "mid_gain", -5.0f }, { "mid_q", 1.5f }, { "high", 2.0f } } },
                  { "Acoustic guitar", { { "hpf", 80.0f }, { "low", -3.0f }, { "mid_freq", 2500.0f }, { "mid_gain", 2.0f }, { "high", 3.0f } } },
                  { "Bass guitar", { { "hpf", 35.0f }, { "low", 4.0f }, { "mid_freq", 800.0f }, { "mid_gain", 2.0f }, { "mid_q", 1.2f }, { "high", -2.0f } } },
                  { "Telephone", { { "hpf", 400.0f }, { "low", -18.0f }, { "mid_freq", 1500.0f }, { "mid_gain", 8.0f }, { "mid_q", 2.0f }, { "high", -18.0f }, { "output", 4.0f } } },
              } },
        { 13, {
                  { "Vocal air", { { "frequency", 12000.0f }, { "gain", 4.0f }, { "slope", 0.7f } } },
                  { "Gentle sparkle", { { "frequency", 16000.0f }, { "gain", 2.0f }, { "slope", 0.5f } } },
                  { "Tame harshness", { { "frequency", 5000.0f }, { "gain", -4.0f }, { "slope", 0.6f } } },
                  { "Dark tape", { { "frequency", 3000.0f }, { "gain", -8.0f }, { "slope", 0.9f } } },
                  { "Bright cymbals", { { "frequency", 8000.0f }, { "gain", 5.0f }, { "slope", 1.0f }, { "output", -1.0f } } },
              } },
        { 14, {
                  { "Kick fundamental", { { "low_cut", 30.0f }, { "fundamental", 55.0f }, { "boost", 6.0f }, { "resonance", 1.2f }, { "output", -2.0f } } },
                  { "808 weight", { { "low_cut", 20.0f }, { "fundamental", 45.0f }, { "boost", 8.0f }, { "resonance", 1.5f }, { "output", -4.0f } } },
                  { "Bass guitar body", { { "low_cut", 35.0f }, { "fundamental", 90.0f }, { "boost", 4.0f }, { "resonance", 0.9f }, { "output", -1.0f } } },
                  { "Tight low end", { { "low_cut", 50.0f }, { "fundamental", 80.0f }, { "boost", 2.0f }, { "resonance", 0.707f } } },
                  { "Mud removal", { { "low_cut", 40.0f }, { "fundamental", 250.0f }, { "boost", -6.0f }, { "resonance", 1.0f } } },
              } },
        { 15, {
                  { "Smile", { { "gain1", 4.0f }, { "gain2", 2.0f }, { "gain3", -1.0f }, { "gain4", -1.0f }, { "gain5", 2.0f }, { "gain6", 4.0f } } },
                  { "Vocal forward", { { "gain1", -2.0f }, { "gain2", -1.0f }, { "gain4", 3.0f }, { "gain5", 2.0f }, { "gain6", 1.0f }, { "q", 0.8f } } },
                  { "Low mid cleanup", { { "gain2", -3.0f }, { "gain3", -4.0f }, { "q", 1.5f } } },
                  { "Warm blanket", { { "gain1", 2.0f }, { "gain2", 2.0f }, { "gain5", -3.0f }, { "gain6", -4.0f }, { "q", 0.7f } } },
                  { "Radio voice", { { "gain1", -18.0f }, { "gain2", -8.0f }, { "gain4", 6.0f }, { "gain6", -12.0f }, { "q", 1.2f } } },
              } },
        { 16, {
                  { "Smile curve", { { "gain1", 6.0f }, { "gain2", 4.0f }, { "gain3", 2.0f }, { "gain5", -2.0f }, { "gain6", -3.0f }, { "gain7", -3.0f }, { "gain8", -2.0f }, { "gain10", 2.0f }, { "gain11", 4.0f }, { "gain12", 6.0f }, { "master", -3.0f } } },
                  { "Loudness", { { "gain1", 8.0f }, { "gain2", 6.0f }, { "gain3", 3.0f }, { "gain10", 2.0f }, { "gain11", 4.0f }, { "gain12", 6.0f }, { "master", -4.0f } } },
                  { "Vocal presence", { { "gain1", -6.0f }, { "gain2", -4.0f }, { "gain3", -2.0f }, { "gain7", 2.0f }, { "gain8", 3.0f }, { "gain9", 4.0f }, { "gain10", 2.0f } } },
                  { "Bass cut", { { "gain1", -15.0f }, { "gain2", -12.0f }, { "gain3", -6.0f }, { "gain4", -2.0f } } },
                  { "Telephone", { { "gain1", -15.0f }, { "gain2", -15.0f }, { "gain3", -12.0f }, { "gain4", -6.0f }, { "gain6", 4.0f }, { "gain7", 6.0f }, { "gain8", 4.0f }, { "gain10", -6.0f }, { "gain11", -12.0f }, { "gain12", -15.0f }, { "master", 3.0f } } },
              } },
        { 17, {
                  { "Vocal smoother", { { "range1", 0.0f }, { "range2", -4.0f }, { "range3", -6.0f }, { "range4", -8.0f }, { "q", 1.5f }, { "threshold", -30.0f } } },
                  { "Bass tamer", { { "range1", -9.0f }, { "range2", -3.0f }, { "range3", 0.0f }, { "range4", 0.0f }, { "threshold", -24.0f } } },
                  { "Harshness control", { { "range1", 0.0f }, { "range2", 0.0f }, { "range3", -9.0f }, { "range4", -6.0f }, { "q", 2.0f }, { "threshold", -32.0f } } },
                  { "Dynamic lift", { { "range1", 3.0f }, { "range2", 2.0f }, { "range3", 3.0f }, { "range4", 4.0f }, { "q", 0.8f }, { "threshold", -36.0f } } },
                  { "Gentle master", { { "range1", -3.0f }, { "range2", -2.0f }, { "range3", -2.0f }, { "range4", -3.0f }, { "q", 0.7f }, { "threshold", -20.0f } } },
              } },
        { 18, {
                  { "Wider top", { { "side_high", 4.0f }, { "high_freq", 6000.0f } } },
                  { "Mono bass", { { "side_low", -18.0f }, { "low_freq", 150.0f } } },
                  { "Focused centre", { { "mid_low", 1.0f }, { "mid_high", 2.0f }, { "side_low", -3.0f }, { "side_high", -2.0f } } },
                  { "Airy master", { { "mid_high", 1.5f }, { "side_high", 3.0f }, { "high_freq", 10000.0f }, { "side_low", -4.0f }, { "low_freq", 120.0f } } },
                  { "Vocal space", { { "mid_low", -1.0f }, { "mid_high", -2.0f }, { "side_high", 3.0f }, { "low_freq", 250.0f }, { "high_freq", 4000.0f } } },
              } },
        { 19, {
                  { "Warm low-pass", { { "cutoff", 1500.0f }, { "resonance", 0.2f }, { "drive", 6.0f } } },
                  { "Acid squelch", { { "cutoff", 500.0f }, { "resonance", 0.85f }, { "drive", 12.0f }, { "tracking", 3.0f }, { "response", 30.0f }, { "output", -4.0f } } },
                  { "Envelope wah", { { "cutoff", 400.0f }, { "resonance", 0.6f }, { "drive", 4.0f }, { "tracking", 4.0f }, { "response", 20.0f } } },
                  { "Dark drive", { { "cutoff", 800.0f }, { "resonance", 0.1f }, { "drive", 24.0f }, { "output", -9.0f } } },
                  { "Telephone filter", { { "cutoff", 3000.0f }, { "resonance", 0.4f }, { "drive", 3.0f }, { "tracking", -1.0f }, { "response", 100.0f } } },
              } },
        { 20, {
                  { "Talking A", { { "vowel", 0.0f }, { "depth", 0.0f }, { "resonance", 8.0f } } },
                  { "Slow vowel sweep", { { "vowel", 2.0f }, { "rate", 0.2f }, { "depth", 1.5f }, { "resonance", 6.0f } } },
                  { "Robot chatter", { { "vowel", 1.0f }, { "morph", 0.5f }, { "rate", 6.0f }, { "depth", 1.0f }, { "resonance", 12.0f }, { "output", -3.0f } } },
                  { "Formant shift up", { { "vowel", 3.0f }, { "depth", 0.2f }, { "shift", 7.0f }, { "resonance", 5.0f }, { "mix", 70.0f } } },
                  { "Gentle wah", { { "vowel", 4.0f }, { "rate", 1.0f }, { "depth", 0.8f }, { "resonance", 4.0f }, { "mix", 60.0f } } },
              } },
        { 21, {
                  { "Warm 15 ips", { { "speed", 15.0f }, { "drive", 6.0f }, { "wow", 0.05f }, { "tone", -1.0f } } },
                  { "Hot 30 ips", { { "speed", 30.0f }, { "drive", 12.0f }, { "bias", 0.2f }, { "wow", 0.02f }, { "tone", 1.0f }, { "output", -4.0f } } },
                  { "Lo-fi 7.5 ips", { { "speed", 7.5f }, { "drive", 10.0f }, { "bias", -0.4f }, { "wow", 0.6f }, { "tone", -6.0f }, { "output", -2.0f } } },
                  { "Drum bus tape", { { "speed", 15.0f }, { "drive", 16.0f }, { "bias", 0.1f }, { "wow", 0.05f }, { "tone", 0.0f }, { "output", -6.0f } } },
                  { "Gentle glue", { { "speed", 30.0f }, { "drive", 3.0f }, { "wow", 0.0f }, { "tone", 0.0f } } },
              } },
        { 22, {
                  { "Mastering warmth", { { "drive", 3.0f }, { "bump", 2.0f }, { "air", 1.0f }, { "softness", 1.0f } } },
                  { "Low-end bump", { { "drive", 4.0f }, { "bump", 6.0f }, { "air", -1.0f }, { "softness", 1.2f }, { "output", -1.0f } } },
                  { "Silky top", { { "drive", 2.0f }, { "bump", 1.0f }, { "air", 3.0f }, { "softness", 1.6f } } },
                  { "Saturated master", { { "drive", 12.0f }, { "bump", 3.0f }, { "air", -2.0f }, { "softness", 0.7f }, { "output", -5.0f } } },
                  { "Subtle print", { { "drive", 1.0f }, { "bump", 1.0f }, { "air", 0.5f }, { "mix", 0.5f } } },
              } },
        { 23, {
                  { "Fresh tape", { { "drive", 3.0f }, { "age", 0.1f }, { "noise", 0.02f }, { "flutter", 0.1f }, { "bandwidth", 14000.0f } } },
                  { "Worn walkman", { { "drive", 8.0f }, { "age", 0.7f }, { "noise", 0.2f }, { "flutter", 0.6f }, { "bandwidth", 6000.0f } } },
                  { "Dusty loop", { { "drive", 6.0f }, { "age", 0.9f }, { "noise", 0.35f }, { "flutter", 0.4f }, { "bandwidth", 4000.0f } } },
                  { "Warped memory", { { "drive", 4.0f }, { "age", 0.5f }, { "noise", 0.1f }, { "flutter", 1.0f }, { "bandwidth", 8000.0f } } },
                  { "Subtle cassette", { { "drive", 2.0f }, { "age", 0.2f }, { "noise", 0.03f }, { "flutter", 0.15f }, { "bandwidth", 12000.0f }, { "mix", 0.6f } } },
              } },
        { 24, {
                  { "Warm glow", { { "drive", 4.0f }, { "bias", 0.12f }, { "tone", 0.0f } } },
                  { "Even harmonics", { { "drive", 10.0f }, { "bias", 0.4f }, { "tone", 0.1f }, { "output", -3.0f } } },
                  { "Dark tube", { { "drive", 12.0f }, { "bias", 0.2f }, { "tone", -0.6f }, { "output", -3.0f } } },
                  { "Bright crunch", { { "drive", 20.0f }, { "bias", 0.1f }, { "tone", 0.5f }, { "output", -8.0f } } },
                  { "Parallel heat", { { "drive", 24.0f }, { "bias", 0.3f }, { "output", -8.0f }, { "mix", 0.4f } } },
              } },
        { 25, {
                  { "Bass thickener", { { "drive", 8.0f }, { "low", 8.0f }, { "damp", 6000.0f }, { "output", -3.0f } } },
                  { "Smooth vocal", { { "drive", 5.0f }, { "low", 1.0f }, { "damp", 9000.0f }, { "output", -2.0f } } },
                  { "Drum crunch", { { "drive", 18.0f }, { "low", 4.0f }, { "damp", 10000.0f }, { "output", -8.0f } } },
                  { "Dark fuzz", { { "drive", 26.0f }, { "low", 6.0f }, { "damp", 2500.0f }, { "output", -10.0f } } },
                  { "Gentle colour", { { "drive", 3.0f }, { "low", 2.0f }, { "damp", 16000.0f }, { "output", -1.0f } } },
              } },
        { 26, {
                  { "Clean console", { { "input", 0.0f }, { "tone", 0.0f }, { "drive", 2.0f } } },
                  { "Hot channel", { { "input", 6.0f }, { "tone", 1.0f }, { "drive", 8.0f }, { "output", -4.0f } } },
                  { "Bright bus", { { "tone", 3.0f }, { "drive", 4.0f }, { "output", -1.0f } } },
                  { "Dark warmth", { { "input", 3.0f }, { "tone", -3.0f }, { "drive", 6.0f }, { "output", -2.0f } } },
                  { "Overdriven desk", { { "input", 12.0f }, { "drive", 18.0f }, { "output", -10.0f } } },
              } },
        { 27, {
                  { "Soft clip", { { "drive", 4.0f }, { "symmetry", 1.0f }, { "tone", 16000.0f }, { "output", -1.0f } } },
                  { "Drum transient clip", { { "drive", 9.0f }, { "symmetry", 0.9f }, { "tone", 14000.0f }, { "output", -3.0f } } },
                  { "Diode crunch", { { "drive", 20.0f }, { "symmetry", 0.5f }, { "tone", 6000.0f }, { "output", -8.0f } } },
                  { "Asymmetric fuzz", { { "drive", 30.0f }, { "symmetry", 0.2f }, { "tone", 4000.0f }, { "output", -12.0f } } },
                  { "Parallel grit", { { "drive", 24.0f }, { "symmetry", 0.6f }, { "tone", 8000.0f }, { "output", -9.0f }, { "mix", 0.35f } } },
              } },
        { 28, {
                  { "Classic fuzz", { { "fuzz", 24.0f }, { "bias", 0.0f }, { "tone", 3000.0f }, { "output", -10.0f } } },
                  { "Gated sputter", { { "fuzz", 30.0f }, { "bias", 0.4f }, { "tone", 2500.0f }, { "output", -10.0f } } },
                  { "Warm overdrive", { { "fuzz", 8.0f }, { "bias", 0.1f }, { "tone", 5000.0f }, { "output", -3.0f } } },
                  { "Thick bass fuzz", { { "fuzz", 20.0f }, { "bias", -0.2f }, { "tone", 1200.0f }, { "output", -8.0f }, { "mix", 0.6f } } },
                  { "Wall of fuzz", { { "fuzz", 36.0f }, { "tone", 7000.0f }, { "output", -14.0f } } },
              } },
        { 29, {
                  { "Gentle folds", { { "fold", 1.5f }, { "symmetry", 1.0f }, { "output", -1.0f } } },
                  { "Metallic", { { "fold", 6.0f }, { "symmetry", 0.8f }, { "offset", 0.1f }, { "output", -6.0f } } },
                  { "Asymmetric buzz", { { "fold", 4.0f }, { "symmetry", 0.4f }, { "offset", 0.3f }, { "output", -5.0f } } },
                  { "Extreme folding", { { "fold", 12.0f }, { "symmetry", 1.0f }, { "output", -9.0f } } },
                  { "Parallel harmonics", { { "fold", 3.0f }, { "symmetry", 0.7f }, { "offset", 0.2f }, { "output", -3.0f }, { "mix", 0.4f } } },
              } },
        { 30, {
                  { "Early sampler", { { "bits", 12.0f }, { "rate", 26000.0f }, { "jitter", 0.05f }, { "filter", 11000.0f } } },
                  { "Vintage 8-bit", { { "bits", 8.0f }, { "rate", 16000.0f }, { "jitter", 0.1f }, { "filter", 7000.0f } } },
                  { "Crushed drums", { { "bits", 6.0f }, { "rate", 11000.0f }, { "jitter", 0.2f }, { "filter", 9000.0f }, { "output", -3.0f } } },
                  { "Telephone line", { { "bits", 10.0f }, { "rate", 8000.0f }, { "jitter", 0.3f }, { "filter", 3400.0f } } },
                  { "Broken toy", { { "bits", 4.0f }, { "rate", 4000.0f }, { "jitter", 0.8f }, { "filter", 2500.0f }, { "output", -4.0f }, { "mix", 0.8f } } },
              } },
        { 31, {
                  { "Drum chamber", { { "size", 0.8f }, { "decay", 1.2f }, { "predelay", 5.0f }, { "damping", 8000.0f }, { "diffusion", 0.7f }, { "mix", 0.25f } } },
                  { "Vocal chamber", { { "size", 1.1f }, { "decay", 2.2f }, { "predelay", 30.0f }, { "damping", 6000.0f }, { "diffusion", 0.65f }, { "mix", 0.3f } } },
                  { "Small room", { { "size", 0.5f }, { "decay", 0.5f }, { "predelay", 2.0f }, { "damping", 9000.0f }, { "diffusion", 0.5f }, { "mix", 0.2f } } },
                  { "Large hall", { { "size", 1.8f }, { "decay", 4.5f }, { "predelay", 40.0f }, { "damping", 5000.0f }, { "diffusion", 0.75f }, { "width", 1.2f }, { "mix", 0.35f } } },
                  { "Infinite space", { { "size", 2.0f }, { "decay", 12.0f }, { "predelay", 60.0f }, { "damping", 3500.0f }, { "diffusion", 0.8f }, { "width", 1.5f }, { "mix", 0.5f } } },
              } },
        { 32, {
                  { "Vocal plate", { { "decay", 1.8f }, { "diffusion", 0.7f }, { "predelay", 25.0f }, { "damping", 7000.0f }, { "modulation", 0.25f }, { "mix", 0.3f } } },
                  { "Snare plate", { { "decay", 1.2f }, { "diffusion", 0.75f }, { "predelay", 5.0f }, { "damping", 9000.0f }, { "modulation", 0.1f }, { "mix", 0.3f } } },
                  { "Bright plate", { { "decay", 2.5f }, { "diffusion", 0.8f }, { "predelay", 15.0f }, { "damping", 14000.0f }, { "modulation", 0.2f }, { "mix", 0.3f } } },
                  { "Dark plate", { { "decay", 3.0f }, { "diffusion", 0.6f }, { "predelay", 20.0f }, { "damping", 2500.0f }, { "modulation", 0.3f }, { "mix", 0.35f } } },
                  { "Long shimmer plate", { { "decay", 8.0f }, { "diffusion", 0.8f }, { "predelay", 50.0f }, { "damping", 6000.0f }, { "modulation", 0.7f }, { "width", 1.4f }, { "mix", 0.4f } } },
              } },
        { 33, {
                  { "Guitar amp spring", { { "tension", 0.5f }, { "decay", 2.0f }, { "tone", 4000.0f }, { "dispersion", 0.65f }, { "drive", 1.2f }, { "mix", 0.3f } } },
                  { "Surf drip", { { "tension", 0.7f }, { "decay", 3.0f }, { "tone", 5000.0f }, { "dispersion", 0.85f }, { "drive", 2.0f }, { "mix", 0.45f } } },
                  { "Tight short spring", { { "tension", 0.8f }, { "decay", 0.8f }, { "tone", 6000.0f }, { "dispersion", 0.5f }, { "mix", 0.25f } } },
                  { "Dark tank", { { "tension", 0.3f }, { "decay", 3.5f }, { "tone", 1800.0f }, { "dispersion", 0.7f }, { "drive", 1.5f }, { "mix", 0.35f } } },
                  { "Kicked tank", { { "tension", 0.6f }, { "decay", 4.0f }, { "tone", 4500.0f }, { "dispersion", 0.8f }, { "drive", 5.0f }, { "width", 1.3f }, { "mix", 0.5f } } },
              } },
        { 34, {
                  { "Studio ambience", { { "size", 0.6f }, { "earlylate", 0.3f }, { "damping", 8000.0f }, { "decay", 0.6f }, { "predelay", 3.0f }, { "mix", 0.25f } } },
                  { "Drum room", { { "size", 0.9f }, { "earlylate", 0.5f }, { "damping", 7000.0f }, { "decay", 1.0f }, { "predelay", 5.0f }, { "mix", 0.3f } } },
                  { "Wooden booth", { { "size", 0.35f }, { "earlylate", 0.2f }, { "damping", 5000.0f }, { "decay", 0.3f }, { "predelay", 1.0f }, { "mix", 0.2f } } },
                  { "Concert stage", { { "size", 1.6f }, { "earlylate", 0.6f }, { "damping", 6000.0f }, { "decay", 2.2f }, { "predelay", 20.0f }, { "width", 1.2f }, { "mix", 0.3f } } },
                  { "Late-only wash", { { "size", 1.5f }, { "earlylate", 1.0f }, { "damping", 4500.0f }, { "decay", 4.0f }, { "predelay", 40.0f }, { "mix", 0.4f } } },
              } },
        { 35, {
                  { "Lush hall", { { "size", 1.6f }, { "decay", 3.5f }, { "modulation", 0.5f }, { "width", 1.3f }, { "damping", 6000.0f }, { "predelay", 30.0f } } },
                  { "Chorused room", { { "size", 0.8f }, { "decay", 1.2f }, { "modulation", 0.7f }, { "damping", 8000.0f }, { "predelay", 10.0f }, { "mix", 0.25f } } },
                  { "Pad wash", { { "size", 2.0f }, { "decay", 8.0f }, { "modulation", 0.8f }, { "width", 1.6f }, { "damping", 4000.0f }, { "predelay", 60.0f }, { "mix", 0.5f } } },
                  { "Vintage digital", { { "size", 1.0f }, { "decay", 2.0f }, { "modulation", 0.3f }, { "damping", 7000.0f }, { "predelay", 20.0f }, { "mix", 0.3f } } },
                  { "Still ambience", { { "size", 0.6f }, { "decay", 0.8f }, { "modulation", 0.0f }, { "damping", 9000.0f }, { "predelay", 5.0f }, { "mix", 0.2f } } },
              } },
        { 36, {
                  { "Slapback", { { "time", 110.0f }, { "feedback", 0.1f }, { "age", 0.2f }, { "tone", 7000.0f }, { "wow", 0.1f }, { "width", 0.5f }, { "mix", 0.3f } } },
                  { "Quarter note echo", { { "time", 500.0f }, { "feedback", 0.35f }, { "age", 0.3f }, { "tone", 5000.0f }, { "wow", 0.2f }, { "mix", 0.3f } } },
                  { "Worn tape loop", { { "time", 420.0f }, { "feedback", 0.6f }, { "age", 0.8f }, { "tone", 2500.0f }, { "wow", 0.6f }, { "mix", 0.4f } } },
                  { "Dub spiral", { { "time", 650.0f }, { "feedback", 0.85f }, { "age", 0.5f }, { "tone", 3000.0f }, { "wow", 0.3f }, { "width", 1.4f }, { "mix", 0.45f } } },
                  { "Doubling echo", { { "time", 60.0f }, { "feedback", 0.05f }, { "age", 0.1f }, { "tone", 9000.0f }, { "wow", 0.15f }, { "width", 1.5f }, { "mix", 0.3f } } },
              } },
        { 37, {
                  { "Analog slap", { { "time", 120.0f }, { "feedback", 0.15f }, { "colour", 0.4f }, { "tone", 5000.0f }, { "mix", 0.3f } } },
                  { "Warm repeats", { { "time", 380.0f }, { "feedback", 0.45f }, { "colour", 0.6f }, { "tone", 3500.0f }, { "noise", 0.001f }, { "mix", 0.3f } } },
                  { "Dark bucket", { { "time", 550.0f }, { "feedback", 0.6f }, { "colour", 0.8f }, { "tone", 1800.0f }, { "noise", 0.002f } } },
                  { "Self-oscillation edge", { { "time", 300.0f }, { "feedback", 0.92f }, { "colour", 0.7f }, { "tone", 2500.0f }, { "noise", 0.003f }, { "mix", 0.4f } } },
                  { "Short chorus delay", { { "time", 25.0f }, { "feedback", 0.2f }, { "colour", 0.3f }, { "tone", 6000.0f }, { "width", 1.5f } } },
              } },
        { 38, {
                  { "Ping-pong eighths", { { "timeL", 250.0f }, { "timeR", 500.0f }, { "feedback", 0.45f }, { "crossfeed", 1.0f }, { "damping", 7000.0f }, { "mix", 0.3f } } },
                  { "Wide slap", { { "timeL", 80.0f }, { "timeR", 115.0f }, { "feedback", 0.1f }, { "crossfeed", 0.2f }, { "damping", 9000.0f }, { "width", 1.5f }, { "mix", 0.3f } } },
                  { "Dotted stereo", { { "timeL", 375.0f }, { "timeR", 500.0f }, { "feedback", 0.4f }, { "crossfeed", 0.6f }, { "damping", 6000.0f }, { "mix", 0.3f } } },
                  { "Haas widener", { { "timeL", 1.0f }, { "timeR", 18.0f }, { "feedback", 0.0f }, { "crossfeed", 0.0f }, { "damping", 18000.0f }, { "width", 2.0f }, { "mix", 0.5f } } },
                  { "Ambient cascade", { { "timeL", 700.0f }, { "timeR", 1050.0f }, { "feedback", 0.75f }, { "crossfeed", 0.8f }, { "damping", 3500.0f }, { "width", 1.3f }, { "mix", 0.4f } } },
              } },
        { 39, {
                  { "Spread eighths", { { "time1", 125.0f }, { "gain1", 0.7f }, { "pan1", -0.9f }, { "time2", 250.0f }, { "gain2", 0.55f }, { "pan2", 0.9f }, { "time3", 375.0f }, { "gain3", 0.4f }, { "pan3", -0.4f }, { "time4", 500.0f }, { "gain4", 0.3f }, { "pan4", 0.4f }, { "feedback", 0.3f } } },
                  { "Rhythmic triplets", { { "time1", 167.0f }, { "gain1", 0.7f }, { "pan1", -0.6f }, { "time2", 333.0f }, { "gain2", 0.5f }, { "pan2", 0.6f }, { "time3", 500.0f }, { "gain3", 0.4f }, { "pan3", -0.3f }, { "time4", 667.0f }, { "gain4", 0.3f }, { "pan4", 0.3f }, { "feedback", 0.35f } } },
                  { "Early reflections", { { "time1", 11.0f }, { "gain1", 0.6f }, { "pan1", -0.7f }, { "time2", 17.0f }, { "gain2", -0.5f }, { "pan2", 0.7f }, { "time3", 23.0f }, { "gain3", 0.4f }, { "pan3", -0.3f }, { "time4", 31.0f }, { "gain4", -0.3f }, { "pan4", 0.3f }, { "feedback", 0.1f }, { "damping", 8000.0f }, { "mix", 0.3f } } },
                  { "Bouncing ball", { { "time1", 400.0f }, { "gain1", 0.8f }, { "pan1", 0.0f }, { "time2", 640.0f }, { "gain2", 0.6f }, { "pan2", 0.0f }, { "time3", 820.0f }, { "gain3", 0.45f }, { "pan3", 0.0f }, { "time4", 940.0f }, { "gain4", 0.3f }, { "pan4", 0.0f }, { "feedback", 0.0f } } },
                  { "Dark multitap", { { "time1", 200.0f }, { "gain1", 0.6f }, { "pan1", -1.0f }, { "time2", 450.0f }, { "gain2", 0.5f }, { "pan2", 1.0f }, { "time3", 700.0f }, { "gain3", 0.4f }, { "pan3", -0.5f }, { "time4", 950.0f }, { "gain4", 0.3f }, { "pan4", 0.5f }, { "feedback", 0.55f }, { "damping", 2000.0f } } },
              } },
        { 40, {
                  { "Octave shimmer", { { "shift", 12.0f }, { "decay", 5.0f }, { "feedback", 0.5f }, { "damping", 8000.0f }, { "size", 1.5f }, { "mix", 0.4f } } },
                  { "Fifth shimmer", { { "shift", 7.0f }, { "decay", 4.0f }, { "feedback", 0.45f }, { "damping", 7000.0f }, { "size", 1.3f } } },
                  { "Dark descent", { { "shift", -12.0f }, { "decay", 4.0f }, { "feedback", 0.4f }, { "damping", 3000.0f }, { "size", 1.5f } } },
                  { "Crystal cloud", { { "shift", 12.0f }, { "decay", 10.0f }, { "feedback", 0.7f }, { "damping", 12000.0f }, { "size", 2.0f }, { "width", 1.6f }, { "mix", 0.5f } } },
                  { "Subtle lift", { { "shift", 12.0f }, { "decay", 2.0f }, { "feedback", 0.25f }, { "damping", 6000.0f }, { "size", 1.0f }, { "mix", 0.2f } } },
              } },
        { 41, {
                  { "Classic chorus", { { "rate", 0.8f }, { "depth", 2.5f }, { "voices", 2.0f }, { "delay", 18.0f }, { "mix", 0.4f } } },
                  { "Lush ensemble", { { "rate", 0.4f }, { "depth", 4.0f }, { "voices", 6.0f }, { "width", 1.5f }, { "delay", 22.0f }, { "mix", 0.5f } } },
                  { "Subtle thickener", { { "rate", 0.25f }, { "depth", 1.2f }, { "voices", 3.0f }, { "delay", 15.0f }, { "mix", 0.25f } } },
                  { "Vibrato", { { "rate", 5.0f }, { "depth", 2.0f }, { "voices", 1.0f }, { "delay", 12.0f }, { "mix", 1.0f } } },
                  { "Seasick", { { "rate", 2.0f }, { "depth", 8.0f }, { "voices", 4.0f }, { "delay", 30.0f }, { "mix", 0.5f } } },
              } },
        { 42, {
                  { "Through-zero jet", { { "delay", 0.0f }, { "depth", 3.0f }, { "feedback", 0.5f }, { "throughzero", 1.0f }, { "rate", 0.15f }, { "polarity", 1.0f }, { "mix", 0.5f } } },
                  { "Classic flange", { { "delay", 2.0f }, { "depth", 2.0f }, { "feedback", 0.6f }, { "throughzero", 0.0f }, { "rate", 0.3f }, { "polarity", 1.0f }, { "mix", 0.5f } } },
                  { "Metallic negative", { { "delay", 1.5f }, { "depth", 1.2f }, { "feedback", -0.8f }, { "throughzero", 0.0f }, { "rate", 0.5f }, { "polarity", -1.0f }, { "mix", 0.5f } } },
                  { "Slow sweep", { { "delay", 2.5f }, { "depth", 2.5f }, { "feedback", 0.3f }, { "throughzero", 0.0f }, { "rate", 0.05f }, { "mix", 0.4f } } },
                  { "Wobbly chorus-flange", { { "delay", 4.0f }, { "depth", 1.0f }, { "feedback", 0.1f }, { "throughzero", 0.0f }, { "rate", 1.5f } } },
              } },
        { 43, {
                  { "Four-stage swirl", { { "stages", 4.0f }, { "rate", 0.5f }, { "depth", 0.7f }, { "feedback", 0.3f }, { "centre", 800.0f }, { "mix", 0.5f } } },
                  { "Slow deep phase", { { "stages", 12.0f }, { "rate", 0.1f }, { "depth", 0.9f }, { "feedback", 0.5f }, { "centre", 600.0f }, { "spread", 120.0f }, { "mix", 0.5f } } },
                  { "Vintage six", { { "stages", 6.0f }, { "rate", 0.8f }, { "depth", 0.6f }, { "feedback", 0.2f }, { "centre", 1000.0f }, { "mix", 0.5f } } },
                  { "Resonant sweep", { { "stages", 8.0f }, { "rate", 0.3f }, { "depth", 1.0f }, { "feedback", 0.8f }, { "centre", 900.0f }, { "spread", 60.0f }, { "mix", 0.5f } } },
                  { "Fast wobble", { { "stages", 2.0f }, { "rate", 6.0f }, { "depth", 0.5f }, { "feedback", -0.3f }, { "centre", 1500.0f }, { "spread", 180.0f }, { "mix", 0.4f } } },
              } },
        { 44, {
                  { "Slow chorale", { { "fast", 0.0f }, { "acceleration", 1.5f }, { "balance", 0.6f }, { "mic", 0.6f }, { "mix", 0.8f } } },
                  { "Fast tremolo", { { "fast", 1.0f }, { "acceleration", 1.0f }, { "balance", 0.6f }, { "mic", 0.7f }, { "mix", 0.8f } } },
                  { "Overdriven cabinet", { { "fast", 1.0f }, { "acceleration", 0.7f }, { "balance", 0.5f }, { "mic", 0.8f }, { "drive", 3.0f }, { "mix", 1.0f } } },
                  { "Close mics", { { "fast", 0.0f }, { "acceleration", 1.0f }, { "balance", 0.5f }, { "mic", 1.0f }, { "mix", 0.7f } } },
                  { "Subtle motion", { { "fast", 0.0f }, { "acceleration", 2.0f }, { "balance", 0.7f }, { "mic", 0.3f } } },
              } },
        { 45, {
                  { "Amp tremolo", { { "rate", 5.0f }, { "shape", 0.2f }, { "depth", 0.6f }, { "mix", 1.0f } } },
                  { "Square chop", { { "rate", 6.0f }, { "shape", 1.0f }, { "depth", 1.0f }, { "mix", 1.0f } } },
                  { "Slow auto-pan", { { "rate", 0.25f }, { "shape", 0.0f }, { "depth", 0.8f }, { "phase", 180.0f }, { "pan", 1.0f }, { "mix", 1.0f } } },
                  { "Harmonic shimmer", { { "rate", 4.0f }, { "shape", 0.5f }, { "depth", 0.5f }, { "phase", 90.0f }, { "pan", 0.5f }, { "mix", 0.7f } } },
                  { "Gentle pulse", { { "rate", 2.0f }, { "shape", 0.0f }, { "depth", 0.3f }, { "mix", 1.0f } } },
              } },
        { 46, {
                  { "Wide master", { { "width", 1.3f }, { "bassmono", 1.0f }, { "frequency", 120.0f } } },
                  { "Mono bass", { { "width", 1.0f }, { "bassmono", 1.0f }, { "frequency", 200.0f } } },
                  { "Extra wide pad", { { "width", 1.8f }, { "bassmono", 1.0f }, { "frequency", 250.0f }, { "output", -1.0f } } },
                  { "Narrow focus", { { "width", 0.6f }, { "bassmono", 1.0f }, { "frequency", 150.0f } } },
                  { "Mono check", { { "width", 0.0f }, { "bassmono", 1.0f } } },
              } },
        { 47, {
                  { "Vocal doubler", { { "detune", 8.0f }, { "delay", 20.0f }, { "spread", 1.0f }, { "window", 35.0f } } },
                  { "Wide guitars", { { "detune", 12.0f }, { "delay", 25.0f }, { "spread", 1.0f }, { "window", 40.0f }, { "mix", 0.5f } } },
                  { "Subtle thickener", { { "detune", 4.0f }, { "delay", 10.0f }, { "spread", 0.7f }, { "window", 30.0f }, { "mix", 0.25f } } },
                  { "Detuned chorus", { { "detune", 25.0f }, { "delay", 30.0f }, { "spread", 1.0f }, { "window", 50.0f }, { "mix", 0.5f } } },
                  { "Tight stereo", { { "detune", 6.0f }, { "delay", 3.0f }, { "spread", 1.0f }, { "window", 15.0f }, { "mix", 0.4f } } },
              } },
        { 48, {
                  { "Barber-pole swirl", { { "shift", 0.0f }, { "fine", 0.5f }, { "mix", 0.5f } } },
                  { "Stereo drift", { { "shift", 0.0f }, { "fine", 2.0f }, { "stereo", 4.0f }, { "mix", 0.5f } } },
                  { "Ring bell", { { "shift", 440.0f }, { "ring", 1.0f }, { "output", -3.0f }, { "mix", 0.6f } } },
                  { "Robot voice", { { "shift", 120.0f }, { "ring", 1.0f }, { "output", -3.0f }, { "mix", 1.0f } } },
                  { "Upward shift", { { "shift", 200.0f }, { "stereo", 10.0f }, { "mix", 0.4f } } },
              } },
        { 49, {
                  { "Pop vocal", { { "front", 0.5f }, { "clarity", 5.0f }, { "weight", 2.0f }, { "body", 180.0f } } },
                  { "Warm narrator", { { "front", 0.3f }, { "clarity", 2.0f }, { "weight", 5.0f }, { "body", 140.0f } } },
                  { "Bright podcast", { { "front", 0.6f }, { "clarity", 7.0f }, { "weight", 3.0f }, { "body", 200.0f }, { "output", -1.0f } } },
                  { "Upfront rap", { { "front", 0.8f }, { "clarity", 6.0f }, { "weight", 4.0f }, { "body", 160.0f }, { "output", -2.0f } } },
                  { "Gentle polish", { { "front", 0.2f }, { "clarity", 2.0f }, { "weight", 1.0f }, { "body", 220.0f } } },
              } },
        { 50, {
                  { "Natural C major", { { "key", 0.0f }, { "scale", 1.0f }, { "retune", 60.0f }, { "amount", 0.8f } } },
                  { "Hard tune chromatic", { { "key", 0.0f }, { "scale", 0.0f }, { "retune", 1.0f }, { "amount", 1.0f } } },
                  { "Gentle A minor", { { "key", 9.0f }, { "scale", 2.0f }, { "retune", 80.0f }, { "amount", 0.7f } } },
                  { "Chromatic tidy", { { "key", 0.0f }, { "scale", 0.0f }, { "retune", 120.0f }, { "amount", 0.5f } } },
                  { "Robot G major", { { "key", 7.0f }, { "scale", 1.0f }, { "retune", 1.0f }, { "amount", 1.0f } } },
              } },
        { 51, {
                  { "Thirds and fifths", { { "key", 0.0f }, { "scale", 1.0f }, { "interval1", 4.0f }, { "interval2", 7.0f }, { "spread", 0.7f } } },
                  { "Octave doubling", { { "interval1", 12.0f }, { "interval2", -12.0f }, { "spread", 0.5f }, { "mix", 0.4f } } },
                  { "Harmony below", { { "interval1", -5.0f }, { "interval2", -8.0f }, { "spread", 0.6f } } },
                  { "Power fifths", { { "interval1", 7.0f }, { "interval2", 12.0f }, { "spread", 0.4f }, { "mix", 0.45f } } },
                  { "Wide choir", { { "interval1", 4.0f }, { "interval2", -5.0f }, { "spread", 1.0f }, { "mix", 0.6f } } },
              } },
        { 52, {
                  { "Clean sparkle", { { "gain", 4.0f }, { "bass", 1.0f }, { "mid", -1.0f }, { "treble", 3.0f }, { "presence", 0.5f } } },
                  { "Blues crunch", { { "gain", 18.0f }, { "bass", 0.0f }, { "mid", 3.0f }, { "treble", 1.0f }, { "presence", 0.4f }, { "output", -4.0f } } },
                  { "Classic rock", { { "gain", 26.0f }, { "bass", 2.0f }, { "mid", 2.0f }, { "treble", 2.0f }, { "presence", 0.5f }, { "output", -8.0f } } },
                  { "Modern high gain", { { "gain", 38.0f }, { "bass", 4.0f }, { "mid", -5.0f }, { "treble", 3.0f }, { "presence", 0.7f }, { "output", -12.0f } } },
                  { "Scooped metal", { { "gain", 42.0f }, { "bass", 6.0f }, { "mid", -10.0f }, { "treble", 5.0f }, { "presence", 0.8f }, { "output", -14.0f } } },
              } },
        { 53, {
                  { "Close mic", { { "lowcut", 70.0f }, { "highcut", 9000.0f }, { "room", 0.05f } } },
                  { "Room mic", { { "lowcut", 90.0f }, { "highcut", 6500.0f }, { "room", 0.6f } } },
                  { "Vintage tight", { { "lowcut", 120.0f }, { "highcut", 5000.0f }, { "room", 0.15f } } },
                  { "Full range", { { "lowcut", 40.0f }, { "highcut", 14000.0f }, { "room", 0.2f } } },
                  { "Lo-fi radio", { { "lowcut", 400.0f }, { "highcut", 3000.0f }, { "room", 0.1f }, { "output", 3.0f } } },
              } },
        { 54, {
                  { "Clean DI", { { "drive", 2.0f }, { "low", 1.0f }, { "mid", 0.0f }, { "high", 0.0f } } },
                  { "Growl", { { "drive", 16.0f }, { "low", 3.0f }, { "mid", 4.0f }, { "high", 2.0f }, { "output", -5.0f } } },
                  { "Vintage thump", { { "drive", 8.0f }, { "low", 5.0f }, { "mid", -2.0f }, { "high", -4.0f }, { "output", -2.0f } } },
                  { "Slap bright", { { "drive", 4.0f }, { "low", 3.0f }, { "mid", -4.0f }, { "high", 5.0f }, { "output", -1.0f } } },
                  { "Fuzz bass", { { "drive", 28.0f }, { "low", 4.0f }, { "mid", 2.0f }, { "high", 3.0f }, { "output", -10.0f }, { "mix", 0.7f } } },
              } },
        { 55, {
                  { "Warm pad", { { "attack", 0.8f }, { "decay", 1.5f }, { "sustain", 0.8f }, { "release", 2.0f }, { "shape", 0.3f }, { "detune", 12.0f }, { "cutoff", 1800.0f }, { "resonance", 0.15f }, { "filterenv", 1.0f }, { "lfodepth", 0.05f }, { "spread", 0.9f } } },
                  { "Brass stab", { { "attack", 0.03f }, { "decay", 0.4f }, { "sustain", 0.6f }, { "release", 0.2f }, { "shape", 0.1f }, { "detune", 6.0f }, { "cutoff", 900.0f }, { "resonance", 0.2f }, { "filterenv", 3.0f } } },
                  { "Pluck", { { "attack", 0.001f }, { "decay", 0.3f }, { "sustain", 0.0f }, { "release", 0.25f }, { "shape", 0.2f }, { "cutoff", 600.0f }, { "resonance", 0.35f }, { "filterenv", 4.0f } } },
                  { "Fat bass", { { "attack", 0.002f }, { "decay", 0.25f }, { "sustain", 0.6f }, { "release", 0.1f }, { "shape", 0.2f }, { "detune", 10.0f }, { "cutoff", 400.0f }, { "resonance", 0.3f }, { "filterenv", 2.5f }, { "spread", 0.2f } } },
                  { "String ensemble", { { "attack", 0.4f }, { "decay", 1.0f }, { "sustain", 0.9f }, { "release", 1.2f }, { "shape", 0.0f }, { "detune", 18.0f }, { "cutoff", 5000.0f }, { "resonance", 0.05f }, { "filterenv", 0.5f }, { "lforate", 5.5f }, { "lfodepth", 0.08f }, { "spread", 1.0f } } },
              } },
        { 56, {
                  { "Gliding lead", { { "attack", 0.005f }, { "decay", 0.5f }, { "sustain", 0.8f }, { "release", 0.25f }, { "shape", 0.8f }, { "cutoff", 2500.0f }, { "resonance", 0.35f }, { "filterenv", 2.0f }, { "glide", 0.12f }, { "drive", 1.5f } } },
                  { "Sub bass", { { "attack", 0.003f }, { "decay", 0.3f }, { "sustain", 0.9f }, { "release", 0.1f }, { "shape", 0.2f }, { "sub", 0.8f }, { "cutoff", 500.0f }, { "resonance", 0.1f }, { "filterenv", 1.0f }, { "glide", 0.03f }, { "drive", 0.5f } } },
                  { "Acid line", { { "attack", 0.001f }, { "decay", 0.2f }, { "sustain", 0.2f }, { "release", 0.1f }, { "shape", 1.0f }, { "cutoff", 400.0f }, { "resonance", 0.8f }, { "filterenv", 4.5f }, { "glide", 0.06f }, { "drive", 3.0f } } },
                  { "Square hook", { { "shape", 0.0f }, { "pulse", 0.3f }, { "sub", 0.2f }, { "cutoff", 3000.0f }, { "resonance", 0.2f }, { "filterenv", 1.5f }, { "glide", 0.05f } } },
                  { "Growl bass", { { "attack", 0.002f }, { "decay", 0.4f }, { "sustain", 0.5f }, { "release", 0.12f }, { "shape", 0.7f }, { "sub", 0.6f }, { "cutoff", 700.0f }, { "resonance", 0.5f }, { "filterenv", 3.0f }, { "glide", 0.04f }, { "drive", 5.0f } } },
              } },
        { 57, {
                  { "Electric piano", { { "decay", 1.8f }, { "sustain", 0.2f }, { "release", 0.6f }, { "ratio1", 1.0f }, { "ratio2", 1.0f }, { "index2", 2.0f }, { "ratio3", 7.0f }, { "index3", 0.5f }, { "index4", 0.0f }, { "feedback", 0.0f }, { "moddecay", 0.8f }, { "modsustain", 0.1f } } },
                  { "FM bell", { { "attack", 0.001f }, { "decay", 4.0f }, { "sustain", 0.0f }, { "release", 3.0f }, { "ratio1", 1.0f }, { "ratio2", 3.5f }, { "index2", 3.0f }, { "ratio3", 7.0f }, { "index3", 1.5f }, { "index4", 0.5f }, { "moddecay", 3.0f }, { "modsustain", 0.05f } } },
                  { "Slap bass", { { "decay", 0.5f }, { "sustain", 0.3f }, { "release", 0.1f }, { "ratio1", 0.5f }, { "ratio2", 1.0f }, { "index2", 4.0f }, { "ratio3", 2.0f }, { "index3", 1.0f }, { "feedback", 0.5f }, { "moddecay", 0.25f }, { "modsustain", 0.15f } } },
                  { "Glass pad", { { "attack", 0.6f }, { "decay", 2.0f }, { "sustain", 0.8f }, { "release", 2.0f }, { "ratio2", 2.0f }, { "index2", 1.0f }, { "ratio3", 4.0f }, { "index3", 0.8f }, { "index4", 0.3f }, { "feedback", 0.1f }, { "algorithm", 1.0f }, { "moddecay", 3.0f }, { "modsustain", 0.5f } } },
                  { "Metal clang", { { "decay", 1.2f }, { "sustain", 0.0f }, { "release", 0.8f }, { "ratio2", 1.41f }, { "index2", 6.0f }, { "ratio3", 3.7f }, { "index3", 4.0f }, { "ratio4", 7.0f }, { "index4", 2.0f }, { "feedback", 1.2f }, { "moddecay", 0.6f }, { "modsustain", 0.1f } } },
              } },
        { 58, {
                  { "Evolving pad", { { "attack", 0.7f }, { "decay", 1.0f }, { "sustain", 0.8f }, { "release", 2.0f }, { "table", 0.0f }, { "position", 0.4f }, { "warp", 0.2f }, { "cutoff", 6000.0f }, { "scanrate", 0.1f }, { "scandepth", 0.4f } } },
                  { "Digital bell", { { "attack", 0.001f }, { "decay", 1.5f }, { "sustain", 0.0f }, { "release", 1.2f }, { "table", 1.0f }, { "position", 0.7f }, { "warp", 0.4f }, { "cutoff", 12000.0f }, { "scanrate", 0.5f }, { "scandepth", 0.1f } } },
                  { "Vocal scan", { { "sustain", 0.8f }, { "table", 2.0f }, { "position", 0.5f }, { "warp", 0.1f }, { "cutoff", 8000.0f }, { "scanrate", 2.0f }, { "scandepth", 0.3f } } },
                  { "Warped bass", { { "attack", 0.002f }, { "decay", 0.3f }, { "sustain", 0.7f }, { "release", 0.1f }, { "table", 1.0f }, { "position", 0.2f }, { "warp", 0.8f }, { "cutoff", 1500.0f }, { "resonance", 0.3f }, { "scanrate", 0.01f }, { "scandepth", 0.0f } } },
                  { "Sweeping lead", { { "table", 0.0f }, { "position", 0.8f }, { "warp", 0.3f }, { "cutoff", 5000.0f }, { "resonance", 0.25f }, { "scanrate", 4.0f }, { "scandepth", 0.2f } } },
              } },
        { 59, {
                  { "Classic tines", { { "tone", 0.6f }, { "tine", 0.45f }, { "inharmonic", 0.008f }, { "tremrate", 4.0f }, { "tremdepth", 0.25f }, { "drive", 0.5f } } },
                  { "Bell tines", { { "decay", 4.0f }, { "tone", 0.8f }, { "tine", 0.8f }, { "inharmonic", 0.02f }, { "tremdepth", 0.0f } } },
                  { "Mellow ballad", { { "decay", 3.0f }, { "tone", 0.3f }, { "tine", 0.25f }, { "tremrate", 3.0f }, { "tremdepth", 0.35f }, { "drive", 0.2f } } },
                  { "Driven bark", { { "output", -12.0f }, { "tone", 0.75f }, { "tine", 0.6f }, { "tremdepth", 0.1f }, { "drive", 3.0f } } },
                  { "Stereo vibe", { { "tone", 0.55f }, { "tremrate", 6.0f }, { "tremdepth", 0.7f } } },
              } },
        { 60, {
                  { "Gospel", { { "draw16", 8.0f }, { "draw513", 8.0f }, { "draw8", 8.0f }, { "draw4", 0.0f }, { "draw223", 0.0f }, { "draw2", 0.0f }, { "draw135", 0.0f }, { "draw113", 0.0f }, { "draw1", 0.0f }, { "percussion", 0.6f }, { "percharm", 3.0f }, { "percdecay", 0.25f }, { "rotary", 6.5f }, { "depth", 0.5f } } },
                  { "Jazz percussion", { { "draw16", 8.0f }, { "draw513", 0.0f }, { "draw8", 8.0f }, { "draw4", 0.0f }, { "draw223", 0.0f }, { "draw2", 0.0f }, { "draw135", 0.0f }, { "draw113", 0.0f }, { "draw1", 0.0f }, { "percussion", 0.7f }, { "percharm", 3.0f }, { "percdecay", 0.2f }, { "rotary", 0.8f }, { "depth", 0.3f } } },
                  { "Full organ", { { "draw16", 8.0f }, { "draw513", 8.0f }, { "draw8", 8.0f }, { "draw4", 8.0f }, { "draw223", 8.0f }, { "draw2", 8.0f }, { "draw135", 8.0f }, { "draw113", 8.0f }, { "draw1", 8.0f }, { "percussion", 0.0f }, { "rotary", 6.5f }, { "depth", 0.5f }, { "output", -14.0f } } },
                  { "Soft flutes", { { "draw16", 0.0f }, { "draw513", 0.0f }, { "draw8", 8.0f }, { "draw4", 4.0f }, { "draw223", 0.0f }, { "draw2", 0.0f }, { "draw135", 0.0f }, { "draw113", 0.0f }, { "draw1", 0.0f }, { "percussion", 0.0f }, { "rotary", 0.8f } } },
                  { "Rock bars", { { "draw16", 8.0f }, { "draw513", 8.0f }, { "draw8", 8.0f }, { "draw4", 6.0f }, { "draw223", 0.0f }, { "draw2", 0.0f }, { "draw135", 0.0f }, { "draw113", 0.0f }, { "draw1", 4.0f }, { "percussion", 0.4f }, { "percharm", 2.0f }, { "leakage", 0.03f }, { "rotary", 6.8f }, { "depth", 0.6f } } },
                  { "Chorale", { { "draw16", 8.0f }, { "draw513", 6.0f }, { "draw8", 8.0f }, { "draw4", 4.0f }, { "draw223", 0.0f }, { "draw2", 2.0f }, { "draw135", 0.0f }, { "draw113", 0.0f }, { "draw1", 0.0f }, { "percussion", 0.0f }, { "rotary", 0.8f }, { "depth", 0.35f } } },
              } },
        { 61, {
                  { "Tight studio kit", { { "decay", 0.4f }, { "body", 0.6f }, { "tail", 0.35f }, { "tone", 0.55f } } },
                  { "Big room kit", { { "decay", 1.2f }, { "body", 0.8f }, { "tail", 1.2f }, { "pitch", -2.0f }, { "tone", 0.5f } } },
                  { "Electro kit", { { "decay", 0.5f }, { "body", 0.9f }, { "tail", 0.6f }, { "pitch", 2.0f }, { "tone", 0.75f }, { "kick", 1.3f }, { "hat", 0.8f }, { "clap", 1.2f }, { "metal", 0.3f } } },
                  { "Low tuned kit", { { "decay", 0.8f }, { "body", 0.9f }, { "tail", 0.8f }, { "pitch", -7.0f }, { "tone", 0.35f }, { "kick", 1.2f }, { "tom", 1.1f } } },
                  { "Lo-fi brushes", { { "decay", 0.3f }, { "body", 0.4f }, { "tail", 0.3f }, { "tone", 0.3f }, { "kick", 0.6f }, { "snare", 0.8f }, { "hat", 0.4f }, { "clap", 0.2f }, { "metal", 0.2f } } },
              } },
        { 62, {
                  { "Deep 808", { { "decay", 2.5f }, { "release", 0.3f }, { "drop", 12.0f }, { "dropdecay", 0.05f }, { "drive", 2.0f }, { "click", 0.1f } } },
                  { "Punchy kick bass", { { "decay", 0.6f }, { "drop", 24.0f }, { "dropdecay", 0.03f }, { "drive", 4.0f }, { "click", 0.5f } } },
                  { "Gliding sub", { { "decay", 4.0f }, { "sustain", 0.6f }, { "drop", 5.0f }, { "dropdecay", 0.1f }, { "glide", 0.25f }, { "drive", 1.0f }, { "click", 0.0f } } },
                  { "Distorted boom", { { "output", -12.0f }, { "decay", 2.0f }, { "drop", 18.0f }, { "dropdecay", 0.06f }, { "drive", 10.0f }, { "click", 0.3f } } },
                  { "Long zap", { { "decay", 3.0f }, { "drop", 36.0f }, { "dropdecay", 0.3f }, { "drive", 3.0f }, { "click", 0.2f } } },
              } },
    };

    // Derives the number of presets by scanning instead of storing it, so a preset can be added to
    // a row or removed from it without a separate number to keep in step. The scan relies on the
    // used slots forming one block at the front. Only the name is examined: a slot with a name but
    // no values still counts as a preset, and one with values but a null name ends the count.
    // factoryPresets calls this for the row it has matched and hands the result out next to the
    // pointer to the same array.
    int countPresets (const ProductPresets& entry) noexcept
    {
        // Doubles as the index of the slot to examine next and as the number of named slots
        // already passed. The two agree because counting starts at slot 0 and moves by one: when
        // slot 3 is about to be tested, slots 0, 1 and 2 have been found to have names, and the
        // count is 3. Starting anywhere else would break that match.
        int count = 0;
        // The bound must be tested before the name. A row that uses all of its slots has no null
        // name to stop at, and the short-circuit then keeps the loop from reading one element past
        // the array. For ID 4 the slots 0 to 4 hold "Mastering glow" to "Saturated drums", so the
        // count climbs from 0 to 5 and the loop ends there, either at the null name in slot 5 or
        // at the bound. The test is on the pointer, not on the text it points to.
        while (count < maxFactoryPresets && entry.presets[count].name != nullptr)
            ++count;
        // Lies between 0 and maxFactoryPresets inclusive. Zero means that the first slot has no
        // name, and the upper limit means that the row is full. Any index below the result refers
        // to a preset with a non-null name, which is what lets a reader of the list loop up to the
        // count without checking names again.
        return count;
    }
} // namespace

// Finds a product's presets by a linear search over the table and returns a pointer to the row's
// array along with the count of used slots. No preset is copied: the pointer leads into
// presetTable, which has static storage duration, so it stays valid for as long as the program
// runs and must not be freed by the caller. The presets are constant and can only be read. Any int
// may be passed, including zero and negative numbers, since the ID is compared and not used as an
// index. Asking for ID 9 gives five presets, starting with "Transparent master".
FactoryPresetList factoryPresets (int productId) noexcept
{
    // The entry has to be bound by reference. With a plain "auto entry" the loop would copy each
    // row into a local variable, and the returned pointer would refer to that copy after it had
    // been destroyed. Rows are visited in table order and the first match returns at once, so a
    // second row with the same ID would not be reached; a product's presets therefore belong
    // together in one row. ID 2 is found on the first comparison and ID 62 on the last of 61. The
    // search does not depend on the rows being sorted.
    for (const auto& entry : presetTable)
        if (entry.productId == productId)
            return { entry.presets, countPresets (entry) };

    // Reached when no row has the requested ID, for example 0, 1, 63 or a negative number. The
    // result is then built from empty braces and refers to no row of the table. Having no presets
    // is an ordinary outcome here, reported through the returned list and not through an exception
    // or an error code, so a caller should go by the list's count before it reads a first preset.
    return {};
}

// Counts the settings in one preset by the same front-to-back rule that countPresets applies to a
// row, with the ID pointer as the marker in place of the name. It accepts any preset, not just one
// from the table, so a preset built elsewhere has to follow the layout too: used pairs first, and
// a null ID in the first unused slot unless all are taken. The numeric value plays no part in the
// test. A setting of 0.0 is a real setting, as with "sustain" in "Pluck" of ID 55, and must be
// counted like the others.
int presetValueCount (const FactoryPreset& preset) noexcept
{
    // Starts at zero so that a preset whose first ID is null yields 0 without any special case. As
    // in countPresets, the variable is at once the number of settings accepted and the position of
    // the next one to look at, so it may only grow after the ID at that position has been found to
    // be non-null.
    int count = 0;
    // The bound comes first for presets that fill their whole array, where no null ID follows the
    // last setting. Two examples show the scan: "Bright bus" of ID 26 has "tone", "drive" and
    // "output" in slots 0 to 2, so it stops with 3; "Early reflections" of ID 39 has four groups
    // of time, gain and pan plus "feedback", "damping" and "mix", which makes 4 x 3 + 3 = 15. That
    // preset also means that maxPresetValues cannot be lower than 15, or the table would fail to
    // compile.
    while (count < maxPresetValues && preset.values[count].id != nullptr)
        ++count;
    // Every slot below this number has a non-null ID. presetParameterValues depends on that
    // guarantee: it uses the number as the limit of its inner loop and passes those IDs to strcmp,
    // which must not be given a null pointer. Raising the limit to maxPresetValues there would
    // send the null IDs of the unused slots into the comparison.
    return count;
}

// Expands a sparse preset into a dense array whose index i belongs to spec.params[i]. Each
// parameter first receives its default, and then the preset's settings are matched to it by ID. A
// preset may therefore list its settings in any order, and moving a parameter within the spec
// needs no change to the table, whereas renaming an ID in the spec means renaming it in the
// presets as well. The function does not check that preset and spec belong to the same product;
// the caller has to pair them. The array is returned by value, so it has no tie to either
// argument.
std::array<float, maxParameters> presetParameterValues (const ProductSpec& spec, const FactoryPreset& preset) noexcept
{
    // The braces set all elements to 0.0, which matters because the loop below writes only the
    // positions that the spec really has. Without them, the elements from paramCount onwards would
    // be returned with indeterminate contents. The size is fixed at maxParameters whatever the
    // product, so no memory is allocated and the length of the result does not tell how many
    // parameters there are. A reader needs spec.paramCount to tell a parameter set to zero from an
    // unused position.
    std::array<float, maxParameters> values {};
    // Taken once, before the outer loop, because the count depends on the preset alone; calling
    // the function in the inner loop's condition would scan the preset again for each step. If it
    // is 0, the inner loop does no work and the result consists of the spec's defaults, so a
    // preset that has a name but no settings acts as a reset to the defaults.
    const int settings = presetValueCount (preset);

    // Two limits apply. paramCount keeps the loop to the parameters that the spec has filled, and
    // maxParameters is the size of the result array, so a larger paramCount cannot lead to a write
    // past its end. With a paramCount of 5 the loop writes positions 0 to 4 and leaves the others
    // at zero; with zero or a negative number it does not run, and the whole result stays zero.
    // The loop goes over the spec and not over the preset because parameters that the preset
    // leaves out need a value too.
    for (int i = 0; i < spec.paramCount && i < maxParameters; ++i)
    {
        // A reference is enough, as the spec outlives this call and is not changed by it. Where
        // the preset has settings, param.id goes to strcmp in the loop below, so each of the first
        // paramCount parameters must have a valid, null-terminated ID. A spec whose count is
        // greater than the number of parameters really filled in would break this precondition.
        const auto& param = spec.params[i];
        // The default has to be written before the settings are compared, since a match overwrites
        // it; in the opposite order each preset would end up as plain defaults. For "De-harsh top"
        // of ID 10, a "high_x" parameter starts at its default and is then changed to 3000.0,
        // while "low_x" and "makeup", which that preset does not mention, keep what is stored
        // here. The index i cannot be negative in this loop, so the cast to the array's unsigned
        // index type does not alter it.
        values[static_cast<std::size_t> (i)] = param.defaultValue;

        // Looks through all the settings for this parameter's ID. strcmp compares the characters,
        // which is needed because equal IDs in the spec and in the table may be separate strings
        // at different addresses. The match is exact and case-sensitive: "low" does not match
        // "low_cut", nor "timeL" "time1". There is no early exit, so if an ID occurred twice in a
        // preset, say "attack" with 1.0 and then 3.0, the later 3.0 would stand. A setting whose
        // ID is not in the spec matches nothing and has no effect. The value is copied as it is,
        // without clamping or scaling.
        for (int k = 0; k < settings; ++k)
            if (std::strcmp (preset.values[k].id, param.id) == 0)
                values[static_cast<std::size_t> (i)] = preset.values[k].value;
    }

    // As a worked case, take "Gentle glue" of ID 2 and a spec with just "ratio", "attack" and
    // "mix", in that order. Position 0 becomes 2.0 and position 1 becomes 3.0, although the preset
    // lists attack before ratio. Position 2 keeps the default of "mix", as the preset does not
    // name it, and later positions are 0.0. The preset's input, release, output and colour find no
    // partner and leave no trace. Switches and choices are floats like the rest, so the "polarity"
    // of -1.0 in "Metallic negative" comes out as exactly that number.
    return values;
}

} // namespace kivsuite
