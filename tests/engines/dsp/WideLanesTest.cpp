// The one switch of the AVX2 builds: once forbidden, every engine that has such a build chooses
// its plain one, and allowing them again gives back what the processor has.

#include "catalogue/ProductIds.h"
#include "engines/colour/ColourEngine.h"
#include "engines/dsp/Lanes.h"
#include "engines/dsp/WideLanes.h"
#include "engines/dynamics/DynamicsEngine.h"
#include "engines/instrument/InstrumentEngine.h"
#include "engines/time/TimeEngine.h"

#include <gtest/gtest.h>

namespace products = kivsuite::products;

TEST (WideLanes, ForbiddenHoldsEveryEngineToItsPlainBuild)
{
    kivsuite::dsp::allowWideLanes (false);
    EXPECT_FALSE (kivsuite::dsp::wideLanesAvailable());

    kivsuite::ColourEngine shaper (products::yallim);
    kivsuite::DynamicsEngine ladder (products::drovel);
    kivsuite::TimeEngine flanger (products::lorvic);
    kivsuite::InstrumentEngine voices (products::korvel);
    EXPECT_FALSE (shaper.setWideShaping (true));
    EXPECT_FALSE (ladder.setWideLadder (true));
    EXPECT_FALSE (flanger.setWideSweep (true));
    EXPECT_FALSE (voices.setWideVoices (true));

    kivsuite::dsp::allowWideLanes (true);
#if KIV_WIDE_LANES
    __builtin_cpu_init();
    const bool processorHasAvx2 = __builtin_cpu_supports ("avx2");
#else
    const bool processorHasAvx2 = false;
#endif
    EXPECT_EQ (kivsuite::dsp::wideLanesAvailable(), processorHasAvx2);
    EXPECT_EQ (shaper.setWideShaping (true), processorHasAvx2);
    EXPECT_EQ (voices.setWideVoices (true), processorHasAvx2);
}
