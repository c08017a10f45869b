#pragma once

/** A sine and cosine that advance by an angle every frame without a library call per frame: the
    last value is turned by the step's sine and cosine (one complex multiply), and taken afresh
    from the exact phase every `anchorPeriod` frames so that the rotation's rounding never builds
    up. The exact-maths build takes every frame's value from the phase. */
#include "FastMaths.h"

namespace kivsuite::dsp
{

template <typename Real>
struct Phasor
{
    Real sin;
    Real cos;
};

/** The phasor turned by the angle whose sine and cosine are given:
    sin (a + b) = sin a cos b + cos a sin b, cos (a + b) = cos a cos b - sin a sin b. Works on
    doubles and on lanes of doubles alike. */
template <typename Real>
inline Phasor<Real> rotated (const Phasor<Real>& v, Real stepSin, Real stepCos) noexcept
{
    return { v.sin * stepCos + v.cos * stepSin, v.cos * stepCos - v.sin * stepSin };
}

/** The oscillator's state and its countdown to the next anchor. `State` holds the sine and
    cosine in whatever arrangement the owner's lanes want (a Phasor, a pair of lanes, arrays that
    load as lanes). Each frame the owner asks `anchorDue`: when it is, it writes the exact value
    into the state `anchor` returns; otherwise `rotate` hands the state to a turn that rotates
    it in place by this frame's step (which the owner may compute only then). Audio thread. */
template <typename State, int anchorPeriod = 256>
class RotationOscillator
{
    static_assert (anchorPeriod > 0, "an oscillator must be anchored now and then");

public:
    /** True after a reset and once the state has been rotated anchorPeriod - 1 times. */
    bool anchorDue() const noexcept { return exactMaths || ! (remaining > 0); }

    /** Starts a new anchor period: the owner stores the exact value in the returned state. */
    State& anchor() noexcept
    {
        remaining = anchorPeriod - 1;
        return state;
    }

    /** One rotation while no anchor is due: `turn (state)` turns the state in place and returns
        what the owner reads of it. */
    template <typename Turn>
    decltype (auto) rotate (Turn&& turn) noexcept
    {
        --remaining;
        return turn (state);
    }

    /** The next frame takes its value afresh. */
    void reset() noexcept { remaining = 0; }

private:
    State state {};
    int remaining = 0;
};

} // namespace kivsuite::dsp
