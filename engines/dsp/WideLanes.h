#pragma once

/** Whether the AVX2 builds of the lane code may run. Every engine and the processor ask this one
    question when they choose between their plain and their AVX2 routines (which give the same
    bits), so that one switch can hold them all to the plain builds: the benchmarks measure what a
    processor without AVX2 runs that way. */
namespace kivsuite::dsp
{

/** True when this build has AVX2 routines (see KIV_WIDE_LANES), the processor has AVX2 and the
    wide routines are allowed. */
bool wideLanesAvailable() noexcept;

/** Allows or forbids the AVX2 routines from now on: engines and processors made or switched
    later choose by it. Not for the audio thread. */
void allowWideLanes (bool allowed) noexcept;

} // namespace kivsuite::dsp
