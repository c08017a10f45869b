#pragma once

#include <limits>
#include <tuple>
#include <type_traits>

namespace kivsuite::dsp
{

/** A value that costs a transcendental call (a pole, a loop gain, a pan law, a tuning ratio),
    kept with the exact keys it was computed from. `get` recomputes it only when a key differs
    from the remembered one, so the result is bit-identical to computing it every frame;
    `forget` makes the next `get` recompute (after a rate change, or to check that identity).

    Keys are floating-point: a forgotten cache holds NaN keys, and NaN never compares equal, so
    the first `get` after construction or `forget` always computes. Keys are parameter values
    the engine has already made finite. Audio thread. */
template <typename Value, typename... Keys>
class Cached
{
    static_assert (sizeof... (Keys) > 0, "a cached value needs at least one key");
    static_assert ((std::is_floating_point_v<Keys> && ...), "keys must be floating-point, so that NaN can mark a forgotten cache");

public:
    /** `compute` is called with the keys when they differ from the remembered ones. */
    template <typename Compute>
    Value get (Keys... keys, Compute&& compute) noexcept
    {
        if (! (remembered == std::tuple<Keys...> { keys... }))
        {
            remembered = std::tuple<Keys...> { keys... };
            value = compute (keys...);
        }
        return value;
    }

    /** The next `get` computes again, whatever its keys. */
    void forget() noexcept { remembered = forgotten(); }

private:
    static constexpr std::tuple<Keys...> forgotten() noexcept
    {
        return std::tuple<Keys...> { std::numeric_limits<Keys>::quiet_NaN()... };
    }

    std::tuple<Keys...> remembered = forgotten();
    Value value {};
};

} // namespace kivsuite::dsp
