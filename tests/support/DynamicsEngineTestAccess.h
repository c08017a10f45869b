#pragma once

#include "engines/dynamics/DynamicsEngine.h"

#include <array>
#include <cstddef>

namespace kivsuite
{

/** Read access to the dynamics engine's inner state for tests: follower and gain slots, the
    gate's state machine and the limiter's storage. The engine declares it a friend. */
struct DynamicsEngineTestAccess
{
    static float state (const DynamicsEngine& engine, std::size_t slot) { return engine.state[slot]; }
    static bool gateOpen (const DynamicsEngine& engine) { return engine.gateOpen; }
    static int holdCounter (const DynamicsEngine& engine) { return engine.holdCounter; }
    static std::size_t ringSize (const DynamicsEngine& engine) { return engine.lookaheadRing.size(); }
    static std::size_t treeSize (const DynamicsEngine& engine) { return engine.peakTree.size(); }
    static std::size_t treeLeaves (const DynamicsEngine& engine) { return engine.treeLeaves; }
    static float feedbackLevel (const DynamicsEngine& engine) { return engine.feedbackLevel; }
    static const CachedBiquad& filter (const DynamicsEngine& engine, std::size_t index) { return engine.filters[index]; }

    /** The ladder's loop gain k as last computed (product 19). */
    static double ladderLoopGain (const DynamicsEngine& engine) { return engine.ladder.last().k; }

    /** Sets the per-band meter values, which only the dynamic-bell equaliser writes. The engine
        must not be a const object (a Model's engine is not). */
    static void setBandReductions (const DynamicsEngine& engine, const std::array<float, DynamicsEngine::bandCount>& values)
    {
        const_cast<DynamicsEngine&> (engine).bandReductionDb = values;
    }
};

} // namespace kivsuite
