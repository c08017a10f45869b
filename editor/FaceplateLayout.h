#pragma once

#include <juce_graphics/juce_graphics.h>

#include "catalogue/ProductSpec.h"

namespace kivplugin
{

/** One titled section plate of the faceplate, in design coordinates (1100 units wide).
    title points to a static upper-case string. */
struct FaceplateSection
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    const char* title = "";
};

/** The faceplate layout of one product, returned by value and fully initialised on
    every call. Entry i of sliderBounds and captionBounds belongs to catalogue parameter i;
    unplaced entries stay empty (0, 0, 0, 0). */
struct FaceplateLayout
{
    static constexpr int maxSections = 16;
    static constexpr int maxParams = 32;

    juce::Rectangle<int> sliderBounds[maxParams] {};
    juce::Rectangle<int> captionBounds[maxParams] {};
    FaceplateSection sections[maxSections] {};
    int sectionCount = 0;
    int contentBottom = 260;
};

/** Computes the faceplate layout of a product from its catalogue ID and catalogue entry: the
    section table row of the ID, then an "ADDITIONAL CONTROL" fallback section for every
    parameter the row does not place. Pure; no allocation; any thread. */
FaceplateLayout computeFaceplateLayout (int productId, const kivsuite::ProductSpec& spec);

} // namespace kivplugin
