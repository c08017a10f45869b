// Faceplate layout: the documented layout figures, the section table against the
// catalogue, the fallback sections, and for every ID 0 to 63 non-empty, non-overlapping sliders
// inside the design width.
#include <gtest/gtest.h>

#include "catalogue/ProductIds.h"
#include "catalogue/ProductSpec.h"
#include "editor/FaceplateLayout.h"
#include "support/ProductTable.h"

#include <cstring>
#include <string>

namespace products = kivsuite::products;

using juce::Rectangle;
using kivplugin::computeFaceplateLayout;
using kivplugin::FaceplateLayout;

namespace
{

// The plates pinned below run from x 50 to 1050, for example 50 + 1000, which leaves a margin of
// 50 on both sides of this width.
constexpr int designWidth = 1100;

// Adds the strip under the content to the layout's own figure: 125 for an instrument, 45
// otherwise. The layout supplies only contentBottom, so the sum is made here: 546 + 45 = 591 for
// ID 46 and 956 + 125 = 1081 for ID 57.
int designHeightOf (int id, const FaceplateLayout& layout)
{
    return layout.contentBottom + (kivsuite::isInstrument (id) ? 125 : 45);
}

// Passes the same ID twice, once to choose the layout and once to build the matching parameter
// list. Tests that alter the list or invent one call computeFaceplateLayout directly instead.
FaceplateLayout layoutOf (int id)
{
    return computeFaceplateLayout (id, kivsuite::makeProductSpec (id));
}

// Compares one plate's title by text and its four integers as a rectangle, so a failure prints
// both rectangles whole.
void expectSection (const FaceplateLayout& layout, int index, const char* title, Rectangle<int> bounds)
{
    // A failed ASSERT leaves only this helper, not the calling test. It keeps the read of
    // sections[index] within the filled entries; callers assert the exact section count themselves
    // before they come here.
    ASSERT_LT (index, layout.sectionCount);
    const auto& s = layout.sections[index];
    EXPECT_STREQ (s.title, title);
    EXPECT_EQ (Rectangle<int> (s.x, s.y, s.width, s.height), bounds) << title;
}

int countTitled (const FaceplateLayout& layout, const char* title)
{
    // Only the first sectionCount entries are looked at, since strcmp needs a real string and
    // entries past the count are not promised one.
    int n = 0;
    for (int s = 0; s < layout.sectionCount; ++s)
        n += std::strcmp (layout.sections[s].title, title) == 0 ? 1 : 0;
    return n;
}

} // namespace

TEST (FaceplateLayout, Product46SectionsAndBassMono)
{
    const auto layout = layoutOf (products::parvel);

    // Fatal on purpose: the checks that follow describe three particular plates and mean nothing
    // with another count.
    ASSERT_EQ (layout.sectionCount, 3);
    // The three plates leave gaps of 15 between them: 50 + 340 = 390, then 405 + 300 = 705, then
    // 720 + 330 = 1050.
    expectSection (layout, 0, "MID / SIDE", { 50, 270, 340, 186 });
    // This plate sits 90 lower than its neighbours, so it alone sets the content bottom: 360 + 186
    // = 546, while the other two end at 270 + 186 = 456.
    expectSection (layout, 1, "BASS FOLD", { 405, 360, 300, 186 });
    expectSection (layout, 2, "OUTPUT / MIX", { 720, 270, 330, 186 });
    EXPECT_EQ (layout.contentBottom, 546);
    EXPECT_EQ (designHeightOf (46, layout), 591);

    // Ties index 1 to its parameter before the bounds at index 1 are checked. If the catalogue
    // order changed, this line would say so rather than leave a puzzling geometry failure.
    EXPECT_STREQ (kivsuite::makeProductSpec (products::parvel).params[1].id, "bassmono");
    // First cell of the plate at (405, 360): 8 in from the left gives 413, 32 down gives 392, and
    // two cells share 300 - 16 = 284, so each is 142 wide.
    EXPECT_EQ (layout.captionBounds[1], Rectangle<int> (413, 392, 142, 34));
    // The slider is inset by 3 on both sides of its cell, 413 + 3 = 416 and 142 - 6 = 136. It
    // starts 68 below the plate's top, 360 + 68 = 428, and ends at 536, 10 above the plate's
    // bottom.
    EXPECT_EQ (layout.sliderBounds[1], Rectangle<int> (416, 428, 136, 108));

    // Second cell of "BASS FOLD": frequency (2); the remainder of width - 16 goes to the cells.
    EXPECT_EQ (layout.captionBounds[2], Rectangle<int> (555, 392, 142, 34));
    // Same insets from the second cell's left edge: 413 + 142 = 555, and 555 + 3 = 558.
    EXPECT_EQ (layout.sliderBounds[2], Rectangle<int> (558, 428, 136, 108));

    // width (0) is the first cell of "MID / SIDE", rotation (3) the second.
    EXPECT_EQ (layout.captionBounds[0], Rectangle<int> (58, 302, 162, 34));
    // A wider plate gives wider sliders at the same height: (340 - 16) / 2 = 162 for the cell,
    // less 6 for the slider.
    EXPECT_EQ (layout.sliderBounds[0], Rectangle<int> (61, 338, 156, 108));
    EXPECT_EQ (layout.captionBounds[3], Rectangle<int> (220, 302, 162, 34));

    // Nothing beyond the product's six parameters.
    for (int i = 6; i < FaceplateLayout::maxParams; ++i)
    {
        EXPECT_TRUE (layout.sliderBounds[i].isEmpty());
        // Stricter than isEmpty, which also accepts a zero-sized rectangle at some other position:
        // unused slots must keep the default value, origin included.
        EXPECT_EQ (layout.sliderBounds[i], Rectangle<int>());
        EXPECT_EQ (layout.captionBounds[i], Rectangle<int>());
    }
}

TEST (FaceplateLayout, ContentBottomAndEditorHeightFollowTheSections)
{
    EXPECT_EQ (layoutOf (products::istrel).contentBottom, 752);
    EXPECT_EQ (layoutOf (products::istrel).sectionCount, 5);

    const auto eq = layoutOf (products::palomb);
    // The lowest plate decides here as well: it starts at 600, and 600 + 186 = 786.
    EXPECT_EQ (eq.contentBottom, 786);
    ASSERT_EQ (eq.sectionCount, 3);
    EXPECT_EQ (eq.sections[0].y, 400); // yOffset 400 for the equaliser products
    EXPECT_EQ (eq.sections[2].y, 600); // "MASTER GAIN" below the two six-column sections
    EXPECT_STREQ (eq.sections[2].title, "MASTER GAIN");

    const auto fm = layoutOf (products::korvel);
    EXPECT_EQ (fm.contentBottom, 956);
    // An instrument, so the taller strip applies: 956 + 125 = 1081.
    EXPECT_EQ (designHeightOf (57, fm), 1081);
    ASSERT_EQ (fm.sectionCount, 6);
    EXPECT_STREQ (fm.sections[5].title, "AMPLITUDE / OUTPUT");
    // 770 + 186 = 956, which is the content bottom expected above.
    EXPECT_EQ (fm.sections[5].y, 770);

    // Entries that yield no section still need a usable height. The content bottom is then 260,
    // and the editor height 260 + 45 = 305.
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

// Finds the highest plate rather than reading sections[0], so the check does not depend on the
// order of the sections.
TEST_P (FaceplateLayoutProduct, VerticalOffsetOnlyForTheEqualisers)
{
    const int id = GetParam();
    const auto layout = layoutOf (id);
    // Without a section the loop would leave the starting value of top in place and the comparison
    // would report a meaningless number.
    ASSERT_GT (layout.sectionCount, 0) << id;
    // Larger than the y of a real plate, so the first section replaces it.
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
    // Runs over the whole arrays, not just the parameters in use, so a slot left with an
    // indeterminate value could show up as a difference between the two calls.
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
    // Keeps the index inside the bounds arrays even if an entry lists more parameters than a
    // layout can hold.
    const int count = std::min<int> (spec.paramCount, FaceplateLayout::maxParams);

    EXPECT_LE (layout.sectionCount, FaceplateLayout::maxSections) << id;

    for (int i = 0; i < count; ++i)
    {
        const auto slider = layout.sliderBounds[i];
        const auto caption = layout.captionBounds[i];
        // Attaches the ID, index and parameter name to each failure in this pass of the loop,
        // which is why the checks below carry little text of their own.
        SCOPED_TRACE ("ID " + std::to_string (id) + " parameter " + std::to_string (i) + " " + spec.params[i].id);

        EXPECT_FALSE (slider.isEmpty());
        EXPECT_FALSE (caption.isEmpty());
        EXPECT_GE (slider.getX(), 0);
        EXPECT_LE (slider.getRight(), designWidth);
        EXPECT_GE (caption.getX(), 0);
        EXPECT_LE (caption.getRight(), designWidth);
        EXPECT_LE (slider.getBottom(), layout.contentBottom);
        // The caption stands above its slider. For bassmono the caption ends at 392 + 34 = 426 and
        // the slider starts at 428.
        EXPECT_LE (caption.getBottom(), slider.getY());

        bool inPlate = false;
        for (int s = 0; s < layout.sectionCount; ++s)
        {
            const auto& sec = layout.sections[s];
            const Rectangle<int> plate (sec.x, sec.y, sec.width, sec.height);
            // One and the same plate must hold both rectangles; a caption in one plate with its
            // slider in the next does not count.
            inPlate = inPlate || (plate.contains (slider) && plate.contains (caption));
        }
        EXPECT_TRUE (inPlate);

        // Comparing only with earlier indices visits each pair once. Rectangles that merely share
        // an edge do not intersect, so neighbouring captions such as 413 to 555 and 555 to 697
        // pass.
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
        // Wrapped in std::string so that the text is compared, not the address of the literal.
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
    // The fallback gives its plates this title, so a count of zero means that no parameter of this
    // ID was left without a place in the table. The title here must match the layout's text
    // exactly, or the check would pass without testing anything.
    EXPECT_EQ (countTitled (layout, "ADDITIONAL CONTROL"), 0) << id;

    // Starts at the first index the catalogue does not use. A non-empty slider here would mean a
    // table row naming a parameter that the product does not have.
    for (int i = spec.paramCount; i < FaceplateLayout::maxParams; ++i)
        EXPECT_TRUE (layout.sliderBounds[i].isEmpty()) << "ID " << id << " places unknown index " << i;
}

// The Time family table shows catalogue ids next to the indices; they must name the same
// parameters as the catalogue.
TEST (FaceplateLayout, TimeFamilyTableNamesTheCatalogueParameters)
{
    // One expectation: in the product with this ID, the parameter at this index carries this name.
    struct Named
    {
        int id;
        int index;
        const char* name;
    };
    // Rows are grouped by product but not sorted by index. For parvel the first four run 0, 3, 1,
    // 2, the order in which its first two plates show their cells.
    static const Named table[] = {
        { products::alvern, 0, "size" },
        { products::alvern, 4, "diffusion" },
        { products::alvern, 2, "predelay" },
        { products::alvern, 1, "decay" },
        { products::alvern, 3, "damping" },
        { products::alvern, 5, "width" },
        { products::alvern, 6, "mix" },
        { products::brisel, 2, "predelay" },
        { products::brisel, 1, "diffusion" },
        { products::brisel, 0, "decay" },
        { products::brisel, 3, "damping" },
        { products::brisel, 4, "modulation" },
        { products::brisel, 5, "width" },
        { products::brisel, 6, "mix" },
        { products::corwyl, 0, "tension" },
        { products::corwyl, 3, "dispersion" },
        { products::corwyl, 4, "drive" },
        { products::corwyl, 1, "decay" },
        { products::corwyl, 2, "tone" },
        { products::corwyl, 5, "width" },
        { products::corwyl, 6, "mix" },
        { products::delvane, 0, "size" },
        { products::delvane, 4, "predelay" },
        { products::delvane, 1, "earlylate" },
        { products::delvane, 3, "decay" },
        { products::delvane, 2, "damping" },
        { products::delvane, 5, "width" },
        { products::delvane, 6, "mix" },
        { products::elmora, 0, "size" },
        { products::elmora, 1, "decay" },
        { products::elmora, 2, "modulation" },
        { products::elmora, 4, "damping" },
        { products::elmora, 5, "predelay" },
        { products::elmora, 3, "width" },
        { products::elmora, 6, "mix" },
        { products::faruel, 0, "time" },
        { products::faruel, 1, "feedback" },
        { products::faruel, 2, "age" },
        { products::faruel, 4, "wow" },
        { products::faruel, 3, "tone" },
        { products::faruel, 5, "width" },
        { products::faruel, 6, "mix" },
        { products::gisbel, 0, "time" },
        { products::gisbel, 2, "colour" },
        { products::gisbel, 4, "noise" },
        { products::gisbel, 1, "feedback" },
        { products::gisbel, 3, "tone" },
        { products::gisbel, 5, "width" },
        { products::gisbel, 6, "mix" },
        { products::hovrel, 0, "timeL" },
        { products::hovrel, 2, "feedback" },
        { products::hovrel, 3, "crossfeed" },
        { products::hovrel, 1, "timeR" },
        { products::hovrel, 4, "damping" },
        { products::hovrel, 5, "width" },
        { products::hovrel, 6, "mix" },
        { products::istrel, 0, "time1" },
        { products::istrel, 1, "gain1" },
        { products::istrel, 2, "pan1" },
        { products::istrel, 3, "time2" },
        { products::istrel, 4, "gain2" },
        { products::istrel, 5, "pan2" },
        { products::istrel, 6, "time3" },
        { products::istrel, 7, "gain3" },
        { products::istrel, 8, "pan3" },
        { products::istrel, 9, "time4" },
        { products::istrel, 10, "gain4" },
        { products::istrel, 11, "pan4" },
        { products::istrel, 12, "feedback" },
        { products::istrel, 13, "damping" },
        { products::istrel, 14, "mix" },
        { products::jovane, 0, "shift" },
        { products::jovane, 2, "feedback" },
        { products::jovane, 4, "size" },
        { products::jovane, 1, "decay" },
        { products::jovane, 3, "damping" },
        { products::jovane, 5, "width" },
        { products::jovane, 6, "mix" },
        { products::kelmar, 2, "voices" },
        { products::kelmar, 4, "delay" },
        { products::kelmar, 0, "rate" },
        { products::kelmar, 1, "depth" },
        { products::kelmar, 3, "width" },
        { products::kelmar, 5, "mix" },
        { products::lorvic, 0, "delay" },
        { products::lorvic, 3, "throughzero" },
        { products::lorvic, 5, "polarity" },
        { products::lorvic, 4, "rate" },
        { products::lorvic, 1, "depth" },
        { products::lorvic, 2, "feedback" },
        { products::lorvic, 6, "mix" },
        { products::marnel, 0, "stages" },
        { products::marnel, 4, "centre" },
        { products::marnel, 1, "rate" },
        { products::marnel, 2, "depth" },
        { products::marnel, 3, "feedback" },
        { products::marnel, 5, "spread" },
        { products::marnel, 6, "mix" },
        { products::nevrin, 0, "fast" },
        { products::nevrin, 1, "acceleration" },
        { products::nevrin, 2, "balance" },
        { products::nevrin, 4, "crossover" },
        { products::nevrin, 3, "mic" },
        { products::nevrin, 5, "drive" },
        { products::nevrin, 6, "mix" },
        { products::ombrel, 0, "rate" },
        { products::ombrel, 1, "shape" },
        { products::ombrel, 2, "depth" },
        { products::ombrel, 3, "phase" },
        { products::ombrel, 4, "pan" },
        { products::ombrel, 5, "mix" },
        { products::parvel, 0, "width" },
        { products::parvel, 3, "rotation" },
        { products::parvel, 1, "bassmono" },
        { products::parvel, 2, "frequency" },
        { products::parvel, 4, "output" },
        { products::parvel, 5, "mix" },
        { products::quorin, 0, "detune" },
        { products::quorin, 1, "delay" },
        { products::quorin, 3, "window" },
        { products::quorin, 2, "spread" },
        { products::quorin, 4, "balance" },
        { products::quorin, 5, "mix" },
        { products::rasmel, 0, "shift" },
        { products::rasmel, 1, "fine" },
        { products::rasmel, 3, "stereo" },
        { products::rasmel, 2, "ring" },
        { products::rasmel, 4, "output" },
        { products::rasmel, 5, "mix" },
    };

    for (const auto& n : table)
    {
        const auto spec = kivsuite::makeProductSpec (n.id);
        // Fatal, because the next line reads params at this index.
        ASSERT_LT (n.index, spec.paramCount) << n.id;
        // The layout works by index, so the geometry tests would still pass if two catalogue
        // parameters swapped places and their controls landed under the wrong headings. Only the
        // names reveal that.
        EXPECT_STREQ (spec.params[n.index].id, n.name) << "ID " << n.id << " index " << n.index;
    }
}

TEST (FaceplateLayout, MissingParametersGetAdditionalControlSections)
{
    // A local copy of the entry, extended below with two parameters for which the product's table
    // row has no place.
    auto spec = kivsuite::makeProductSpec (products::parvel);
    ASSERT_EQ (spec.paramCount, 6);
    spec.params[6] = { "extra", "Extra", 0.0f, 1.0f, 0.5f, "" };
    spec.params[7] = { "extra2", "Extra 2", 0.0f, 1.0f, 0.5f, "" };
    // The count must be raised together with the entries, since it tells how many of them are in
    // use.
    spec.paramCount = 8;

    const auto layout = computeFaceplateLayout (products::parvel, spec);
    ASSERT_EQ (layout.sectionCount, 5);
    // Each missing parameter gets a full-width plate of its own, 16 below what came before: 546 +
    // 16 = 562, then 562 + 186 + 16 = 764.
    expectSection (layout, 3, "ADDITIONAL CONTROL", { 50, 562, 1000, 186 });
    expectSection (layout, 4, "ADDITIONAL CONTROL", { 50, 764, 1000, 186 });
    // A plate with a single cell gives it the full inner width, 1000 - 16 = 984, and the slider
    // 984 - 6 = 978. The vertical offsets are the usual ones: 562 + 32 = 594 and 562 + 68 = 630.
    EXPECT_EQ (layout.captionBounds[6], Rectangle<int> (58, 594, 984, 34));
    EXPECT_EQ (layout.sliderBounds[6], Rectangle<int> (61, 630, 978, 108));
    EXPECT_EQ (layout.captionBounds[7], Rectangle<int> (58, 796, 984, 34));
    EXPECT_EQ (layout.sliderBounds[7], Rectangle<int> (61, 832, 978, 108));
    // The added plates count towards the height: 764 + 186 = 950.
    EXPECT_EQ (layout.contentBottom, 950);

    // The placed parameters keep their table positions.
    EXPECT_EQ (layout.sliderBounds[1], Rectangle<int> (416, 428, 136, 108));
}

TEST (FaceplateLayout, ProductWithoutARowStacksEverythingFrom276)
{
    // Built by hand so that the test depends on no catalogue entry; the ID 100 passed below lies
    // outside the range 0 to 63 used by the other tests.
    kivsuite::ProductSpec spec;
    spec.name = "Test";
    spec.paramCount = 2;
    spec.params[0] = { "a", "A", 0.0f, 1.0f, 0.0f, "" };
    spec.params[1] = { "b", "B", 0.0f, 1.0f, 0.0f, "" };

    const auto layout = computeFaceplateLayout (100, spec);
    ASSERT_EQ (layout.sectionCount, 2);
    // 276 is the content bottom of an empty layout plus the usual gap, 260 + 16. The next plate
    // follows 186 + 16 = 202 further down, at 478.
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
    // All entries share one ID, which does no harm because controls are placed by index and not by
    // name.
    for (auto& p : spec.params)
        p = { "p", "P", 0.0f, 1.0f, 0.0f, "" };

    const auto layout = computeFaceplateLayout (100, spec);
    // The list of plates stops at its capacity, yet the loop below still expects bounds for all 32
    // controls.
    EXPECT_EQ (layout.sectionCount, FaceplateLayout::maxSections);
    for (int i = 0; i < 32; ++i)
    {
        // One plate every 202, with the slider 68 below the plate's top: index 0 gives 344 and
        // index 31 gives 276 + 6262 + 68 = 6606.
        EXPECT_EQ (layout.sliderBounds[i], Rectangle<int> (61, 276 + 202 * i + 68, 978, 108)) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE (layout.sliderBounds[i].intersects (layout.sliderBounds[j]));
    }
    // The height covers the last control even though the plate list is full: 276 + 6262 + 186 =
    // 6724.
    EXPECT_EQ (layout.contentBottom, 276 + 202 * 31 + 186);
}

// The TEST_P bodies above run only through these instantiations. This suite takes the product list
// alone, because its test requires at least one section and IDs 0 and 1 have none.
INSTANTIATE_TEST_SUITE_P (EveryProduct, FaceplateLayoutProduct, ::testing::ValuesIn (kivtest::allProductIds()), kivtest::ProductTestName());

// The end of Range is exclusive, so this yields 0 to 63.
INSTANTIATE_TEST_SUITE_P (EveryId, FaceplateLayoutId, ::testing::Range (0, 64), kivtest::ProductTestName());
