#pragma once

// Settings, frames and signals for the dynamics engine's tests (products 2 to 20).

#include "engines/dynamics/DynamicsEngine.h"
#include "support/ProductSettings.h"
#include "support/Signals.h"

#include <cmath>

namespace dynamicstest
{
inline constexpr double rate = 48000.0;
inline constexpr double pi = kivtest::pi;
using kivtest::sine;

/** A dynamics product's parameter vector, from its catalogue defaults. */
using Settings = kivtest::ProductSettings<kivsuite::makeDynamicsSpec>;

struct Frame
{
    float left, right;
};

/** One frame through the engine with a parameter vector. */
inline Frame step (kivsuite::DynamicsEngine& engine, const float* values, float left, float right)
{
    engine.process (left, right, values);
    return { left, right };
}

inline Frame step (kivsuite::DynamicsEngine& engine, const Settings& settings, float left, float right)
{
    return step (engine, settings.data(), left, right);
}

inline kivsuite::DynamicsEngine prepared (int id, double sampleRate = rate)
{
    kivsuite::DynamicsEngine engine (id);
    engine.prepare (sampleRate);
    return engine;
}
} // namespace dynamicstest
