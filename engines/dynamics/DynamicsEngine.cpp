#include "DynamicsEngine.h"

#include <cmath>

namespace kivsuite
{

DynamicsEngine::DynamicsEngine (int id)
    : productId (id),
      spec (makeDynamicsSpec (id))
{
}

void DynamicsEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    latency = 0;
    reductionDb = 0.0f;
    bandReductionsDb.fill (0.0f);
}

void DynamicsEngine::process (float& left, float& right, const float*) noexcept
{
    // No dynamics product runs yet: every ID passes its (sanitised) input through.
    if (! std::isfinite (left))
        left = 0.0f;
    if (! std::isfinite (right))
        right = 0.0f;
}

float DynamicsEngine::bandReduction (int band) const noexcept
{
    const int clamped = band < 0 ? 0 : (band >= bandCount ? bandCount - 1 : band);
    return bandReductionsDb[static_cast<std::size_t> (clamped)];
}

} // namespace kivsuite
