// Tests of the product facts table and the product names: every fact agrees with the catalogue
// entry it describes, the facts the shell relies on hold for exactly the products meant, and every
// named product ID and parameter position points where its name says.

#include "catalogue/ProductFacts.h"
#include "catalogue/ProductIds.h"
#include "catalogue/ProductSpec.h"
#include "engines/instrument/InstrumentParameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using kivsuite::Family;
using kivsuite::Illustration;
using kivsuite::ProductFacts;
using kivsuite::ProductSpec;
namespace products = kivsuite::products;

// Makes gtest compare and print characters instead of addresses. Null becomes a marker text, since
// a std::string must not be built from a null pointer.
std::string text (const char* s)
{
    return s != nullptr ? std::string (s) : std::string ("<null>");
}

// Compares the text of the ids in the used slots only, because strcmp needs two real strings. The
// caller must rule out a null id first.
bool hasParameter (const ProductSpec& spec, const char* id)
{
    for (int i = 0; i < spec.paramCount; ++i)
        if (std::strcmp (spec.params[i].id, id) == 0)
            return true;
    return false;
}

struct NamedId
{
    int id;
    const char* name;
};

// The order is part of the test: NameEveryProductOnce counts through the list and expects
// consecutive IDs, so a new product belongs at its place by ID. The names also become test names,
// so they must be unique and consist of letters, digits or underscores.
const NamedId namedProducts[] {
    { products::torvik, "Torvik" },
    { products::bramel, "Bramel" },
    { products::quillon, "Quillon" },
    { products::zandor, "Zandor" },
    { products::hesper, "Hesper" },
    { products::lumiro, "Lumiro" },
    { products::fennic, "Fennic" },
    { products::ostrel, "Ostrel" },
    { products::calveth, "Calveth" },
    { products::rundel, "Rundel" },
    { products::mireth, "Mireth" },
    { products::yaskel, "Yaskel" },
    { products::gorvan, "Gorvan" },
    { products::tessar, "Tessar" },
    { products::palomb, "Palomb" },
    { products::vintro, "Vintro" },
    { products::essary, "Essary" },
    { products::drovel, "Drovel" },
    { products::kaspen, "Kaspen" },
    { products::xandel, "Xandel" },
    { products::yorvel, "Yorvel" },
    { products::zelmar, "Zelmar" },
    { products::aubrel, "Aubrel" },
    { products::belmic, "Belmic" },
    { products::quessel, "Quessel" },
    { products::sorvel, "Sorvel" },
    { products::epsel, "Epsel" },
    { products::yallim, "Yallim" },
    { products::grelby, "Grelby" },
    { products::alvern, "Alvern" },
    { products::brisel, "Brisel" },
    { products::corwyl, "Corwyl" },
    { products::delvane, "Delvane" },
    { products::elmora, "Elmora" },
    { products::faruel, "Faruel" },
    { products::gisbel, "Gisbel" },
    { products::hovrel, "Hovrel" },
    { products::istrel, "Istrel" },
    { products::jovane, "Jovane" },
    { products::kelmar, "Kelmar" },
    { products::lorvic, "Lorvic" },
    { products::marnel, "Marnel" },
    { products::nevrin, "Nevrin" },
    { products::ombrel, "Ombrel" },
    { products::parvel, "Parvel" },
    { products::quorin, "Quorin" },
    { products::rasmel, "Rasmel" },
    { products::sevrin, "Sevrin" },
    { products::wemral, "Wemral" },
    { products::varnel, "Varnel" },
    { products::ulvane, "Ulvane" },
    { products::tamsel, "Tamsel" },
    { products::hathel, "Hathel" },
    { products::imbrel, "Imbrel" },
    { products::jastel, "Jastel" },
    { products::korvel, "Korvel" },
    { products::lemvar, "Lemvar" },
    { products::morvaine, "Morvaine" },
    { products::nalder, "Nalder" },
    { products::orsel, "Orsel" },
    { products::pivrel, "Pivrel" }
};

//==============================================================================
class ProductFactsOf : public testing::TestWithParam<NamedId>
{
};

// Looks up the entry and the facts by the same ID and checks one against the other. This catches a
// parameter renamed, moved or removed in the catalogue while the facts still refer to the old one.
TEST_P (ProductFactsOf, AgreeWithTheCatalogueEntry)
{
    const int id = GetParam().id;
    const auto spec = kivsuite::makeProductSpec (id);
    const auto facts = kivsuite::productFacts (id);

    EXPECT_EQ (text (spec.name), GetParam().name) << "the name of ID " << id;

    // A spectrum feed, curves and nodes come together; every node edits parameters of the product.
    EXPECT_EQ (facts.spectrumFeed, facts.spectrum.curves > 0);
    // Together with the line above, this makes the three agree in both directions: nodes without a
    // feed fail just as a feed without nodes does.
    EXPECT_EQ (facts.spectrumFeed, facts.spectrum.nodeCount > 0);
    EXPECT_LE (facts.spectrum.nodeCount, kivsuite::maxSpectrumNodes);
    for (int k = 0; k < facts.spectrum.nodeCount; ++k)
    {
        const auto& node = facts.spectrum.nodes[static_cast<std::size_t> (k)];
        // A node names its parameters by id, and null means that it has no control of that kind.
        // Only the ids that are present are looked up, which also keeps null away from strcmp.
        for (const char* parameter : { node.gain, node.frequency, node.q })
        {
            if (parameter != nullptr)
            {
                EXPECT_TRUE (hasParameter (spec, parameter)) << "node " << k << " edits \"" << parameter << "\"";
            }
        }
        // A node needs a gain or a frequency to be movable in at least one direction; a q alone
        // does not count.
        EXPECT_TRUE (node.gain != nullptr || node.frequency != nullptr) << "node " << k << " moves nothing";
        // Zero is excluded as well as negative values: a frequency of 0 Hz has no place on a
        // logarithmic axis.
        EXPECT_GT (node.defaultHz, 0.0f);
    }

    // A run includes both of its ends, so last below first marks an empty one, which is skipped. A
    // run from 2 to 4 covers three faders and needs a product with at least five parameters.
    for (const auto& run : facts.faders)
        if (run.last >= run.first)
        {
            EXPECT_GE (run.first, 0);
            EXPECT_LT (run.last, spec.paramCount) << "faders beyond the parameters";
        }

    // The products with a spectrum view draw no illustration; every other one has its caption
    // and a label in every box it draws.
    const auto& illustration = facts.illustration;
    // Comparing two conditions for equality demands both directions: a product with a spectrum
    // must have no drawing, and a product without one must have a drawing.
    EXPECT_EQ (illustration.drawing == Illustration::none, facts.spectrumFeed);
    if (! facts.spectrumFeed)
    {
        EXPECT_NE (illustration.caption, nullptr);
    }
    // The three detector drawings share one layout with four labelled boxes, so they are treated
    // alike when the labels are counted.
    const bool detector = illustration.drawing == Illustration::detector || illustration.drawing == Illustration::feedbackDetector
                          || illustration.drawing == Illustration::parallelDetector;
    // Drawings other than the detectors and threeBoxes give 0 here, so their labels are not
    // checked. A new drawing with boxes has to be added to this choice, or its missing labels go
    // unnoticed.
    const int boxes = detector ? 4 : (illustration.drawing == Illustration::threeBoxes ? 3 : 0);
    for (int b = 0; b < boxes; ++b)
        EXPECT_NE (illustration.labels[static_cast<std::size_t> (b)], nullptr) << "box " << b;

    EXPECT_EQ (facts.midi, kivsuite::isInstrument (id));
    // Zero is a valid tail: it is the value for products that are neither reverbs, delays nor
    // instruments.
    EXPECT_GE (facts.tailSeconds, 0.0);
}

// The generator uses the product name in place of a running number, so a failure report names the
// product directly.
INSTANTIATE_TEST_SUITE_P (EveryProduct, ProductFactsOf, testing::ValuesIn (namedProducts),
                          [] (const testing::TestParamInfo<NamedId>& product) { return std::string (product.param.name); });

//==============================================================================
TEST (ProductIds, NameEveryProductOnce)
{
    // The counter advances once per listed name, starting at ID 2. A gap, a repeat or a swap
    // therefore fails at the entry where it occurs.
    int expected = kivsuite::firstProductId;
    for (const auto& product : namedProducts)
        EXPECT_EQ (product.id, expected++) << product.name << ": the names run in ID order without gaps";
    // After 61 names the counter stands at 63, one past the last product. This catches names
    // missing at the end of the list, which the loop cannot see.
    EXPECT_EQ (expected, kivsuite::lastProductId + 1);
}

/** The products each shell and editor fact holds for; every other product has it unset. */
TEST (ProductFacts, HoldForExactlyTheProductsMeant)
{
    // Runs from -1 to 62 + 8 = 70, so the IDs around the products are tested too and a fact that
    // leaks beyond its range is found.
    for (int id = -1; id <= kivsuite::lastProductId + 8; ++id)
    {
        SCOPED_TRACE ("catalogue ID " + std::to_string (id));
        const auto facts = kivsuite::productFacts (id);
        const bool product = id >= kivsuite::firstProductId && id <= kivsuite::lastProductId;
        // Covers IDs 11 to 18 in one block. These conditions are stated independently of the facts
        // table, and they depend on the products keeping their ID order.
        const bool equaliser = product && id >= products::rundel && id <= products::essary;
        const bool reverbOrDelay = product && id >= products::alvern && id <= products::jovane;
        // There is no product test here, because familyOf also counts IDs above 62 as instruments.
        // The facts of those fallback IDs are expected to match: ID 65 has MIDI, wooden rails and
        // a tail of 10 seconds.
        const bool instrument = kivsuite::familyOf (id) == Family::instrument;

        EXPECT_EQ (facts.spectrumFeed, equaliser);
        EXPECT_EQ (facts.impulseResponse, id == products::tamsel);
        // Reverbs and delays, IDs 31 to 40, are tested first and get 30 seconds, instruments 10,
        // and the rest none. ID 45 is a time product but lies outside the first group, so it
        // expects 0.
        EXPECT_EQ (facts.tailSeconds, reverbOrDelay ? 30.0 : (instrument ? 10.0 : 0.0));
        EXPECT_EQ (facts.midi, instrument);
        EXPECT_EQ (facts.woodenRails, instrument || id == products::nevrin);
        // Vintro is named separately because it lies among the equalisers, away from the block of
        // IDs 2 to 10. It has both a spectrum and a reduction meter.
        EXPECT_EQ (facts.reductionMeter, (id >= products::torvik && id <= products::calveth) || id == products::vintro);
        // The comparison binds more tightly than the conditional, so this reads as 4 for either of
        // the two products and 0 otherwise.
        EXPECT_EQ (facts.barredSections, id == products::istrel || id == products::korvel ? 4 : 0);
        // The outer choice gives 0 to anything that is not an equaliser. Within that group Vintro
        // and Essary draw two curves and the others one.
        EXPECT_EQ (facts.spectrum.curves, ! equaliser ? 0 : (id == products::vintro || id == products::essary ? 2 : 1));
    }
}

TEST (ProductFacts, FadersAreTheRunsOfEachProduct)
{
    struct Case
    {
        int id;
        std::vector<int> faders;
    };
    // The cases include separate faders, as with Ostrel's 0 and 3, which need two runs because 1
    // and 2 lie between them. Parvel and the fallback ID 0 expect no faders at all.
    const Case cases[] { { products::hesper, { 0, 1 } },
                         { products::ostrel, { 0, 3 } },
                         { products::calveth, { 2, 3, 4 } },
                         { products::tessar, { 0, 1, 2, 3, 4, 5 } },
                         { products::palomb, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } },
                         { products::vintro, { 0, 1, 2, 3 } },
                         { products::nalder, { 5, 6, 7, 8, 9, 10, 11, 12, 13 } },
                         { products::orsel, { 7, 8, 9, 10, 11, 12 } },
                         { products::parvel, {} },
                         { 0, {} } };

    for (const auto& c : cases)
    {
        const auto facts = kivsuite::productFacts (c.id);
        std::vector<int> faders;
        // Probes one index below the first slot and one past the last, so isFader must also answer
        // false outside the parameter array.
        for (int i = -1; i <= kivsuite::maxParameters; ++i)
            if (kivsuite::isFader (facts, i))
                faders.push_back (i);
        EXPECT_EQ (faders, c.faders) << "ID " << c.id;
    }
}

TEST (ProductFacts, SpectrumNodesOfTheEqualisers)
{
    // The cut shelves of Rundel sit above their boost partners and pull the other way.
    const auto rundel = kivsuite::productFacts (products::rundel).spectrum;
    // The count is fatal here and in the blocks below because the following lines read nodes by
    // index.
    ASSERT_EQ (rundel.nodeCount, 4);
    EXPECT_EQ (text (rundel.nodes[1].gain), "low_cut");
    EXPECT_EQ (rundel.nodes[1].frequencyScale, 1.8f);
    // The negative scale reverses the direction: raising the cut parameter moves the node down,
    // while its boost partner moves up.
    EXPECT_EQ (rundel.nodes[1].gainScale, -1.0f);
    EXPECT_EQ (rundel.nodes[3].frequencyScale, 1.3f);
    EXPECT_EQ (text (rundel.nodes[2].q), "bandwidth");

    // The banded equalisers: one node per band gain, in band order, at the engine's centres.
    const auto tessar = kivsuite::productFacts (products::tessar).spectrum;
    ASSERT_EQ (tessar.nodeCount, 6);
    EXPECT_EQ (text (tessar.nodes[5].gain), "gain6");
    EXPECT_EQ (tessar.nodes[5].defaultHz, 12000.0f);
    // The parameter is a factor from 0.5 to 1.5 with a default of 1, so the scale carries the
    // centre itself. At the default 12000 * 1 gives the 12000 Hz expected above, and at 0.5 the
    // result is 6000 Hz.
    EXPECT_EQ (tessar.nodes[5].frequencyScale, 12000.0f) << "scaled by the shared frequency parameter";
    // Palomb has 13 parameters but 12 nodes: the master belongs to no band. It is still a fader,
    // as the fader test shows.
    EXPECT_EQ (kivsuite::productFacts (products::palomb).spectrum.nodeCount, 12);
    EXPECT_EQ (kivsuite::productFacts (products::palomb).spectrum.nodes[11].defaultHz, 16000.0f);
    // The gain of a node may name a parameter that is not called gain: for Vintro the fourth node
    // edits the range of band 4.
    EXPECT_EQ (text (kivsuite::productFacts (products::vintro).spectrum.nodes[3].gain), "range4");

    // Essary's side nodes, and only they, are drawn lower.
    const auto essary = kivsuite::productFacts (products::essary).spectrum;
    ASSERT_EQ (essary.nodeCount, 4);
    // Expects false for nodes 0 and 1 and true for 2 and 3, so the order of the nodes matters: the
    // two side nodes have to come last.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (essary.nodes[static_cast<std::size_t> (k)].lowered, k >= 2) << "node " << k;
}

//==============================================================================
/** The instrument engine reads its parameters at named positions: each must hold the parameter
    of that name in the product's catalogue entry. */
TEST (InstrumentParameterPositions, NameTheirCatalogueParameters)
{
    using namespace kivsuite::instrumentparams;
    struct Position
    {
        int product;
        int index;
        const char* id;
    };
    // Each row pairs a position constant with the id expected there, so inserting a parameter in
    // the catalogue without updating the constants fails here. Nalder's drawbars are represented
    // by the first alone; the loop near the end follows the others.
    const Position positions[] {
        { products::imbrel, imbrel::shape, "shape" },
        { products::imbrel, imbrel::detune, "detune" },
        { products::imbrel, imbrel::pulse, "pulse" },
        { products::imbrel, imbrel::cutoff, "cutoff" },
        { products::imbrel, imbrel::resonance, "resonance" },
        { products::imbrel, imbrel::filterenv, "filterenv" },
        { products::imbrel, imbrel::tracking, "tracking" },
        { products::imbrel, imbrel::lforate, "lforate" },
        { products::imbrel, imbrel::lfodepth, "lfodepth" },
        { products::imbrel, imbrel::spread, "spread" },
        { products::jastel, jastel::shape, "shape" },
        { products::jastel, jastel::pulse, "pulse" },
        { products::jastel, jastel::sub, "sub" },
        { products::jastel, jastel::cutoff, "cutoff" },
        { products::jastel, jastel::resonance, "resonance" },
        { products::jastel, jastel::filterenv, "filterenv" },
        { products::jastel, jastel::glide, "glide" },
        { products::jastel, jastel::drive, "drive" },
        { products::korvel, korvel::ratio1, "ratio1" },
        { products::korvel, korvel::ratio2, "ratio2" },
        { products::korvel, korvel::ratio3, "ratio3" },
        { products::korvel, korvel::ratio4, "ratio4" },
        { products::korvel, korvel::index2, "index2" },
        { products::korvel, korvel::index3, "index3" },
        { products::korvel, korvel::index4, "index4" },
        { products::korvel, korvel::feedback, "feedback" },
        { products::korvel, korvel::algorithm, "algorithm" },
        { products::korvel, korvel::moddecay, "moddecay" },
        { products::korvel, korvel::modsustain, "modsustain" },
        { products::lemvar, lemvar::table, "table" },
        { products::lemvar, lemvar::position, "position" },
        { products::lemvar, lemvar::warp, "warp" },
        { products::lemvar, lemvar::cutoff, "cutoff" },
        { products::lemvar, lemvar::resonance, "resonance" },
        { products::lemvar, lemvar::scanrate, "scanrate" },
        { products::lemvar, lemvar::scandepth, "scandepth" },
        { products::morvaine, morvaine::tone, "tone" },
        { products::morvaine, morvaine::tine, "tine" },
        { products::morvaine, morvaine::inharmonic, "inharmonic" },
        { products::morvaine, morvaine::tremrate, "tremrate" },
        { products::morvaine, morvaine::tremdepth, "tremdepth" },
        { products::morvaine, morvaine::drive, "drive" },
        { products::nalder, nalder::draw16, "draw16" },
        { products::nalder, nalder::percussion, "percussion" },
        { products::nalder, nalder::percharm, "percharm" },
        { products::nalder, nalder::percdecay, "percdecay" },
        { products::nalder, nalder::leakage, "leakage" },
        { products::nalder, nalder::rotary, "rotary" },
        { products::nalder, nalder::depth, "depth" },
        { products::orsel, orsel::body, "body" },
        { products::orsel, orsel::tail, "tail" },
        { products::orsel, orsel::pitch, "pitch" },
        { products::orsel, orsel::tone, "tone" },
        { products::orsel, orsel::kick, "kick" },
        { products::orsel, orsel::snare, "snare" },
        { products::orsel, orsel::hat, "hat" },
        { products::orsel, orsel::clap, "clap" },
        { products::orsel, orsel::tom, "tom" },
        { products::orsel, orsel::metal, "metal" },
        { products::pivrel, pivrel::pitch, "pitch" },
        { products::pivrel, pivrel::drop, "drop" },
        { products::pivrel, pivrel::dropdecay, "dropdecay" },
        { products::pivrel, pivrel::glide, "glide" },
        { products::pivrel, pivrel::drive, "drive" },
        { products::pivrel, pivrel::click, "click" }
    };

    for (const auto& p : positions)
    {
        const auto spec = kivsuite::makeProductSpec (p.product);
        // Stops at the first position beyond the used slots, before an empty parameter is read.
        // The message names the parameter and the product, since the loop covers all eight
        // instruments.
        ASSERT_LT (p.index, spec.paramCount) << p.id << " of ID " << p.product;
        EXPECT_EQ (text (spec.params[p.index].id), p.id) << "position " << p.index << " of ID " << p.product;
    }

    // The unqualified positions such as output and attack come from the using directive above and
    // are shared by the instruments, so one loop over their consecutive IDs is enough.
    for (int product = products::imbrel; product <= products::pivrel; ++product)
    {
        const auto spec = kivsuite::makeProductSpec (product);
        EXPECT_EQ (text (spec.params[output].id), "output") << "ID " << product;
        EXPECT_EQ (text (spec.params[attack].id), "attack") << "ID " << product;
        EXPECT_EQ (text (spec.params[decay].id), "decay") << "ID " << product;
        if (product != products::orsel) // the drums have body and tail there
        {
            EXPECT_EQ (text (spec.params[sustain].id), "sustain") << "ID " << product;
            EXPECT_EQ (text (spec.params[release].id), "release") << "ID " << product;
        }
    }

    const auto organ = kivsuite::makeProductSpec (products::nalder);
    // Drawbars are addressed as an offset from draw16, so they must lie side by side. Searching
    // backwards from position 0 can match only at the start, which makes the result 0 exactly when
    // the id begins with "draw".
    for (int bar = 0; bar < nalder::drawbarCount; ++bar)
        EXPECT_EQ (std::string (organ.params[nalder::draw16 + bar].id).rfind ("draw", 0), 0u) << "drawbar " << bar;

    // Each group of positions carries the ID of its own product. Listed in catalogue order they
    // must count up from Imbrel, so korvel::id at index 2 has to be 55 + 2 = 57.
    const int ownIds[] { imbrel::id, jastel::id, korvel::id, lemvar::id, morvaine::id, nalder::id, orsel::id, pivrel::id };
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (ownIds[k], products::imbrel + k);
}

} // namespace
