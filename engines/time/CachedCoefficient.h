#pragma once

#include <limits>

namespace kivsuite
{

/** A coefficient that costs a transcendental call (a pole, a loop gain, a pan law), kept with the
    exact input it was computed from. `get` recomputes it only when the input differs from the
    remembered one, so the result is bit-identical to computing it every frame; `forget` makes the
    next `get` recompute (after a rate change, or to check that identity). Audio thread. */
template <typename Value, typename Input = float>
class CachedCoefficient
{
public:
    template <typename Compute>
    Value get (Input input, Compute&& compute) noexcept
    {
        // A NaN key never compares equal, so a forgotten value is always recomputed. Inputs are
        // parameter values the engine has already made finite.
        if (! (input == key))
        {
            key = input;
            value = compute (input);
        }
        return value;
    }

    void forget() noexcept { key = std::numeric_limits<Input>::quiet_NaN(); }

private:
    Input key = std::numeric_limits<Input>::quiet_NaN();
    Value value {};
};

} // namespace kivsuite
