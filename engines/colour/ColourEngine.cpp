#include "ColourEngine.h"

#include "../../catalogue/ProductSpec.h"

#include <algorithm>
#include <cmath>

namespace kivsuite
{

ColourEngine::ColourEngine (int id)
    : productId (id),
      paramCount (makeColourSpec (id).paramCount)
{
}

void ColourEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    latency = 0;
    historyLeft.assign (maximumImpulseLength, 0.0f);
    historyRight.assign (maximumImpulseLength, 0.0f);
    historyIndex = 0;
}

void ColourEngine::process (float& left, float& right, const float* values) noexcept
{
    if (! std::isfinite (left))
        left = 0.0f;
    if (! std::isfinite (right))
        right = 0.0f;

    if (values == nullptr || paramCount < 2)
        return;

    // No colour module runs yet, so the wet signal is the dry one; the closing output trim
    // and blend of the family still apply.
    // The trim gain is recomputed only when its dB value changes.
    const float outputDb = values[paramCount - 2];
    if (outputDb != cachedOutputDb)
    {
        cachedOutputDb = outputDb;
        cachedOutputGain = std::pow (10.0f, 0.05f * outputDb);
    }
    const float gain = cachedOutputGain;
    const float mix = values[paramCount - 1];
    left = left + (left * gain - left) * mix;
    right = right + (right * gain - right) * mix;
}

void ColourEngine::setImpulseResponse (const std::vector<float>& samples)
{
    const auto count = std::min (samples.size(), maximumImpulseLength);
    impulse.assign (samples.begin(), samples.begin() + static_cast<std::ptrdiff_t> (count));
    if (impulse.empty())
        impulse.push_back (1.0f);

    std::fill (historyLeft.begin(), historyLeft.end(), 0.0f);
    std::fill (historyRight.begin(), historyRight.end(), 0.0f);
    historyIndex = 0;
}

} // namespace kivsuite
