// Faceplate layout: the documented layout figures, the section table against the
// catalogue, the fallback sections, and for every ID 0 to 63 non-empty, non-overlapping sliders
// inside the design width.
#include <gtest/gtest.h>

#include "catalogue/ProductSpec.h"
#include "editor/FaceplateLayout.h"
#include "support/ProductTable.h"

#include <cstring>
#include <string>

using kivplugin::computeFaceplateLayout;
using kivplugin::FaceplateLayout;
using juce::Rectangle;

namespace
{

constexpr int designWidth = 1100;

int designHeightOf (int id, const FaceplateLayout& layout)
{
    return layout.contentBottom + (kivsuite::isInstrument (id) ? 125 : 45);
}

FaceplateLayout layoutOf (int id)
{
    return computeFaceplateLayout (id, kivsuite::makeProductSpec (id));
}

void expectSection (const FaceplateLayout& layout, int index, const char* title, Rectangle<int> bounds)
{
    ASSERT_LT (index, layout.sectionCount);
    const auto& s = layout.sections[index];
    EXPECT_STREQ (s.title, title);
    EXPECT_EQ (Rectangle<int> (s.x, s.y, s.width, s.height), bounds) << title;
}

int countTitled (const FaceplateLayout& layout, const char* title)
{
    int n = 0;
    for (int s = 0; s < layout.sectionCount; ++s)
        n += std::strcmp (layout.sections[s].title, title) == 0 ? 1 : 0;
    return n;
}

} // namespace

TEST (FaceplateLayout, Product46SectionsAndBassMono)
{
    const auto layout = layoutOf (46);

    ASSERT_EQ (layout.sectionCount, 3);
    expectSection (layout, 0, "MID / SIDE", { 50, 270, 340, 186 });
    expectSection (layout, 1, "BASS FOLD", { 405, 360, 300, 186 });
    expectSection (layout, 2, "OUTPUT / MIX", { 720, 270, 330, 186 });
    EXPECT_EQ (layout.contentBottom, 546);
    EXPECT_EQ (designHeightOf (46, layout), 591);

    EXPECT_STREQ (kivsuite::makeProductSpec (46).params[1].id, "bassmono");
    EXPECT_EQ (layout.captionBounds[1], Rectangle<int> (413, 392, 142, 34));
    EXPECT_EQ (layout.sliderBounds[1], Rectangle<int> (416, 428, 136, 108));

    // Second cell of "BASS FOLD": frequency (2); the remainder of width - 16 goes to the cells.
    EXPECT_EQ (layout.captionBounds[2], Rectangle<int> (555, 392, 142, 34));
    EXPECT_EQ (layout.sliderBounds[2], Rectangle<int> (558, 428, 136, 108));

    // width (0) is the first cell of "MID / SIDE", rotation (3) the second.
    EXPECT_EQ (layout.captionBounds[0], Rectangle<int> (58, 302, 162, 34));
    EXPECT_EQ (layout.sliderBounds[0], Rectangle<int> (61, 338, 156, 108));
    EXPECT_EQ (layout.captionBounds[3], Rectangle<int> (220, 302, 162, 34));

    // Nothing beyond the product's six parameters.
    for (int i = 6; i < FaceplateLayout::maxParams; ++i)
    {
        EXPECT_TRUE (layout.sliderBounds[i].isEmpty());
        EXPECT_EQ (layout.sliderBounds[i], Rectangle<int>());
        EXPECT_EQ (layout.captionBounds[i], Rectangle<int>());
    }
}

TEST (FaceplateLayout, ContentBottomAndEditorHeightFollowTheSections)
{
    EXPECT_EQ (layoutOf (39).contentBottom, 752);
    EXPECT_EQ (layoutOf (39).sectionCount, 5);

    const auto eq = layoutOf (16);
    EXPECT_EQ (eq.contentBottom, 786);
    ASSERT_EQ (eq.sectionCount, 3);
    EXPECT_EQ (eq.sections[0].y, 400);     // yOffset 400 for the equaliser products
    EXPECT_EQ (eq.sections[2].y, 600);     // "MASTER GAIN" below the two six-column sections
    EXPECT_STREQ (eq.sections[2].title, "MASTER GAIN");

    const auto fm = layoutOf (57);
    EXPECT_EQ (fm.contentBottom, 956);
    EXPECT_EQ (designHeightOf (57, fm), 1081);
    ASSERT_EQ (fm.sectionCount, 6);
    EXPECT_STREQ (fm.sections[5].title, "AMPLITUDE / OUTPUT");
    EXPECT_EQ (fm.sections[5].y, 770);

    for (int id : { 0, 1 })
    {
        const auto layout = layoutOf (id);
        EXPECT_EQ (layout.sectionCount, 0) << id;
        EXPECT_EQ (layout.contentBottom, 260) << id;
        EXPECT_EQ (designHeightOf (id, layout), 305) << id;
    }
}

namespace
{
/** One test per product. */
class FaceplateLayoutProduct : public kivtest::ProductTest
{
};
} // namespace

TEST_P (FaceplateLayoutProduct, VerticalOffsetOnlyForTheEqualisers)
{
    const int id = GetParam();
    const auto layout = layoutOf (id);
    ASSERT_GT (layout.sectionCount, 0) << id;
    int top = 100000;
    for (int s = 0; s < layout.sectionCount; ++s)
        top = std::min (top, layout.sections[s].y);
    EXPECT_EQ (top, (id >= 11 && id <= 18) ? 400 : 270) << id;
}

namespace
{
/** One test per catalogue ID from 0 to 63: the products and the fallback entries around them. */
class FaceplateLayoutId : public kivtest::ProductTest
{
};
} // namespace

TEST_P (FaceplateLayoutId, IsAPureFunction)
{
    const int id = GetParam();
    const auto a = layoutOf (id);
    const auto b = layoutOf (id);
    EXPECT_EQ (a.sectionCount, b.sectionCount);
    EXPECT_EQ (a.contentBottom, b.contentBottom);
    for (int i = 0; i < FaceplateLayout::maxParams; ++i)
    {
        EXPECT_EQ (a.sliderBounds[i], b.sliderBounds[i]);
        EXPECT_EQ (a.captionBounds[i], b.captionBounds[i]);
    }
}

// For every ID from 0 to 63: every parameter has a non-empty slider and caption inside the design
// width, inside one of the section plates, and no two sliders (or captions) overlap.
TEST_P (FaceplateLayoutId, EveryParameterOfEveryIdHasItsOwnSliderInsideTheDesignWidth)
{
    const int id = GetParam();
    const auto spec = kivsuite::makeProductSpec (id);
    const auto layout = computeFaceplateLayout (id, spec);
    const int count = std::min<int> (spec.paramCount, FaceplateLayout::maxParams);

    EXPECT_LE (layout.sectionCount, FaceplateLayout::maxSections) << id;

    for (int i = 0; i < count; ++i)
    {
        const auto slider = layout.sliderBounds[i];
        const auto caption = layout.captionBounds[i];
        SCOPED_TRACE ("ID " + std::to_string (id) + " parameter " + std::to_string (i) + " " + spec.params[i].id);

        EXPECT_FALSE (slider.isEmpty());
        EXPECT_FALSE (caption.isEmpty());
        EXPECT_GE (slider.getX(), 0);
        EXPECT_LE (slider.getRight(), designWidth);
        EXPECT_GE (caption.getX(), 0);
        EXPECT_LE (caption.getRight(), designWidth);
        EXPECT_LE (slider.getBottom(), layout.contentBottom);
        EXPECT_LE (caption.getBottom(), slider.getY());

        bool inPlate = false;
        for (int s = 0; s < layout.sectionCount; ++s)
        {
            const auto& sec = layout.sections[s];
            const Rectangle<int> plate (sec.x, sec.y, sec.width, sec.height);
            inPlate = inPlate || (plate.contains (slider) && plate.contains (caption));
        }
        EXPECT_TRUE (inPlate);

        for (int j = 0; j < i; ++j)
        {
            EXPECT_FALSE (slider.intersects (layout.sliderBounds[j])) << "overlaps parameter " << j;
            EXPECT_FALSE (caption.intersects (layout.captionBounds[j])) << "caption overlaps parameter " << j;
        }
    }

    // The section plates themselves stay inside the design width and do not overlap.
    for (int s = 0; s < layout.sectionCount; ++s)
    {
        const auto& a = layout.sections[s];
        EXPECT_GE (a.x, 0) << id;
        EXPECT_LE (a.x + a.width, designWidth) << id;
        EXPECT_NE (std::string (a.title), "") << id;
        for (int t = 0; t < s; ++t)
        {
            const auto& b = layout.sections[t];
            EXPECT_FALSE (Rectangle<int> (a.x, a.y, a.width, a.height)
                              .intersects (Rectangle<int> (b.x, b.y, b.width, b.height)))
                << "ID " << id << ": " << a.title << " overlaps " << b.title;
        }
    }
}

// The table places every catalogue parameter by its row: the fallback adds nothing for the
// catalogue as built, and no row names an index outside its product's entry.
TEST_P (FaceplateLayoutId, TheTableCoversTheCatalogueExactly)
{
    const int id = GetParam();
    const auto spec = kivsuite::makeProductSpec (id);
    const auto layout = computeFaceplateLayout (id, spec);
    EXPECT_EQ (countTitled (layout, "ADDITIONAL CONTROL"), 0) << id;

    for (int i = spec.paramCount; i < FaceplateLayout::maxParams; ++i)
        EXPECT_TRUE (layout.sliderBounds[i].isEmpty()) << "ID " << id << " places unknown index " << i;
}

// The Time family table shows catalogue ids next to the indices; they must name the same
// parameters as the catalogue.
TEST (FaceplateLayout, TimeFamilyTableNamesTheCatalogueParameters)
{
    struct Named { int id; int index; const char* name; };
    static const Named table[] = {
    { 31, 0, "size" },
    { 31, 4, "diffusion" },
    { 31, 2, "predelay" },
    { 31, 1, "decay" },
    { 31, 3, "damping" },
    { 31, 5, "width" },
    { 31, 6, "mix" },
    { 32, 2, "predelay" },
    { 32, 1, "diffusion" },
    { 32, 0, "decay" },
    { 32, 3, "damping" },
    { 32, 4, "modulation" },
    { 32, 5, "width" },
    { 32, 6, "mix" },
    { 33, 0, "tension" },
    { 33, 3, "dispersion" },
    { 33, 4, "drive" },
    { 33, 1, "decay" },
    { 33, 2, "tone" },
    { 33, 5, "width" },
    { 33, 6, "mix" },
    { 34, 0, "size" },
    { 34, 4, "predelay" },
    { 34, 1, "earlylate" },
    { 34, 3, "decay" },
    { 34, 2, "damping" },
    { 34, 5, "width" },
    { 34, 6, "mix" },
    { 35, 0, "size" },
    { 35, 1, "decay" },
    { 35, 2, "modulation" },
    { 35, 4, "damping" },
    { 35, 5, "predelay" },
    { 35, 3, "width" },
    { 35, 6, "mix" },
    { 36, 0, "time" },
    { 36, 1, "feedback" },
    { 36, 2, "age" },
    { 36, 4, "wow" },
    { 36, 3, "tone" },
    { 36, 5, "width" },
    { 36, 6, "mix" },
    { 37, 0, "time" },
    { 37, 2, "colour" },
    { 37, 4, "noise" },
    { 37, 1, "feedback" },
    { 37, 3, "tone" },
    { 37, 5, "width" },
    { 37, 6, "mix" },
    { 38, 0, "timeL" },
    { 38, 2, "feedback" },
    { 38, 3, "crossfeed" },
    { 38, 1, "timeR" },
    { 38, 4, "damping" },
    { 38, 5, "width" },
    { 38, 6, "mix" },
    { 39, 0, "time1" },
    { 39, 1, "gain1" },
    { 39, 2, "pan1" },
    { 39, 3, "time2" },
    { 39, 4, "gain2" },
    { 39, 5, "pan2" },
    { 39, 6, "time3" },
    { 39, 7, "gain3" },
    { 39, 8, "pan3" },
    { 39, 9, "time4" },
    { 39, 10, "gain4" },
    { 39, 11, "pan4" },
    { 39, 12, "feedback" },
    { 39, 13, "damping" },
    { 39, 14, "mix" },
    { 40, 0, "shift" },
    { 40, 2, "feedback" },
    { 40, 4, "size" },
    { 40, 1, "decay" },
    { 40, 3, "damping" },
    { 40, 5, "width" },
    { 40, 6, "mix" },
    { 41, 2, "voices" },
    { 41, 4, "delay" },
    { 41, 0, "rate" },
    { 41, 1, "depth" },
    { 41, 3, "width" },
    { 41, 5, "mix" },
    { 42, 0, "delay" },
    { 42, 3, "throughzero" },
    { 42, 5, "polarity" },
    { 42, 4, "rate" },
    { 42, 1, "depth" },
    { 42, 2, "feedback" },
    { 42, 6, "mix" },
    { 43, 0, "stages" },
    { 43, 4, "centre" },
    { 43, 1, "rate" },
    { 43, 2, "depth" },
    { 43, 3, "feedback" },
    { 43, 5, "spread" },
    { 43, 6, "mix" },
    { 44, 0, "fast" },
    { 44, 1, "acceleration" },
    { 44, 2, "balance" },
    { 44, 4, "crossover" },
    { 44, 3, "mic" },
    { 44, 5, "drive" },
    { 44, 6, "mix" },
    { 45, 0, "rate" },
    { 45, 1, "shape" },
    { 45, 2, "depth" },
    { 45, 3, "phase" },
    { 45, 4, "pan" },
    { 45, 5, "mix" },
    { 46, 0, "width" },
    { 46, 3, "rotation" },
    { 46, 1, "bassmono" },
    { 46, 2, "frequency" },
    { 46, 4, "output" },
    { 46, 5, "mix" },
    { 47, 0, "detune" },
    { 47, 1, "delay" },
    { 47, 3, "window" },
    { 47, 2, "spread" },
    { 47, 4, "balance" },
    { 47, 5, "mix" },
    { 48, 0, "shift" },
    { 48, 1, "fine" },
    { 48, 3, "stereo" },
    { 48, 2, "ring" },
    { 48, 4, "output" },
    { 48, 5, "mix" },
    };

    for (const auto& n : table)
    {
        const auto spec = kivsuite::makeProductSpec (n.id);
        ASSERT_LT (n.index, spec.paramCount) << n.id;
        EXPECT_STREQ (spec.params[n.index].id, n.name) << "ID " << n.id << " index " << n.index;
    }
}

TEST (FaceplateLayout, MissingParametersGetAdditionalControlSections)
{
    auto spec = kivsuite::makeProductSpec (46);
    ASSERT_EQ (spec.paramCount, 6);
    spec.params[6] = { "extra", "Extra", 0.0f, 1.0f, 0.5f, "" };
    spec.params[7] = { "extra2", "Extra 2", 0.0f, 1.0f, 0.5f, "" };
    spec.paramCount = 8;

    const auto layout = computeFaceplateLayout (46, spec);
    ASSERT_EQ (layout.sectionCount, 5);
    expectSection (layout, 3, "ADDITIONAL CONTROL", { 50, 562, 1000, 186 });
    expectSection (layout, 4, "ADDITIONAL CONTROL", { 50, 764, 1000, 186 });
    EXPECT_EQ (layout.captionBounds[6], Rectangle<int> (58, 594, 984, 34));
    EXPECT_EQ (layout.sliderBounds[6], Rectangle<int> (61, 630, 978, 108));
    EXPECT_EQ (layout.captionBounds[7], Rectangle<int> (58, 796, 984, 34));
    EXPECT_EQ (layout.sliderBounds[7], Rectangle<int> (61, 832, 978, 108));
    EXPECT_EQ (layout.contentBottom, 950);

    // The placed parameters keep their table positions.
    EXPECT_EQ (layout.sliderBounds[1], Rectangle<int> (416, 428, 136, 108));
}

TEST (FaceplateLayout, ProductWithoutARowStacksEverythingFrom276)
{
    kivsuite::ProductSpec spec;
    spec.name = "Test";
    spec.paramCount = 2;
    spec.params[0] = { "a", "A", 0.0f, 1.0f, 0.0f, "" };
    spec.params[1] = { "b", "B", 0.0f, 1.0f, 0.0f, "" };

    const auto layout = computeFaceplateLayout (100, spec);
    ASSERT_EQ (layout.sectionCount, 2);
    expectSection (layout, 0, "ADDITIONAL CONTROL", { 50, 276, 1000, 186 });
    expectSection (layout, 1, "ADDITIONAL CONTROL", { 50, 478, 1000, 186 });
    EXPECT_EQ (layout.sliderBounds[0], Rectangle<int> (61, 344, 978, 108));
    EXPECT_EQ (layout.contentBottom, 664);
}

TEST (FaceplateLayout, MoreThanSixteenFallbackSectionsStillPlaceEveryControl)
{
    kivsuite::ProductSpec spec;
    spec.name = "Wide";
    spec.paramCount = 32;
    for (auto& p : spec.params)
        p = { "p", "P", 0.0f, 1.0f, 0.0f, "" };

    const auto layout = computeFaceplateLayout (100, spec);
    EXPECT_EQ (layout.sectionCount, FaceplateLayout::maxSections);
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ (layout.sliderBounds[i], Rectangle<int> (61, 276 + 202 * i + 68, 978, 108)) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE (layout.sliderBounds[i].intersects (layout.sliderBounds[j]));
    }
    EXPECT_EQ (layout.contentBottom, 276 + 202 * 31 + 186);
}

INSTANTIATE_TEST_SUITE_P (EveryProduct, FaceplateLayoutProduct, ::testing::ValuesIn (kivtest::allProductIds()), kivtest::ProductTestName());

INSTANTIATE_TEST_SUITE_P (EveryId, FaceplateLayoutId, ::testing::Range (0, 64), kivtest::ProductTestName());
