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
    static_assert (sizeof...(Keys) > 0, "a cached value needs at least one key");
    static_assert ((std::is_floating_point_v<Keys> && ...), "keys must be floating-point, so that NaN can mark a forgotten cache");

public:
    /** `compute` is called with the keys when they differ from the remembered ones. */
    template <typename Compute>
    Value get (Keys... keys, Compute&& compute) noexcept
    {
        if (! matches (keys...))
        {
            remembered = Stored { keys... };
            value = compute (keys...);
        }
        return value;
    }

    /** The value as the last `get` left it (the default Value before the first). */
    const Value& last() const noexcept { return value; }

    /** The next `get` computes again, whatever its keys. */
    void forget() noexcept { remembered = forgotten(); }

private:
    // One key is kept as itself, several as a tuple: the one-key cache, the common case on
    // every hot path, compares one value and nothing more.
    static constexpr bool single = sizeof...(Keys) == 1;
    using Stored = std::conditional_t<single, std::tuple_element_t<0, std::tuple<Keys...>>, std::tuple<Keys...>>;

    bool matches (Keys... keys) const noexcept
    {
        if constexpr (single)
            return (keys, ...) == remembered;
        else
            return std::tuple<Keys...> { keys... } == remembered;
    }

    static constexpr Stored forgotten() noexcept
    {
        return Stored { std::numeric_limits<Keys>::quiet_NaN()... };
    }

    Stored remembered = forgotten();
    Value value {};
};

} // namespace kivsuite::dsp
