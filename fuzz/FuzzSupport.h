#pragma once

#include "plugin/Processor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivfuzz
{

/** Stops the run with a crash that libFuzzer records, when an invariant does not hold. */
inline void require (bool condition)
{
    if (! condition)
        __builtin_trap();
}

/** A processor of the ID, prepared at 48 kHz, that lives for the whole run (JUCE is started on
    first use). State carries over from one input to the next, as in a long host session. */
kivplugin::Processor& processorFor (int productId);

/** The bytes of the processor's current state. */
std::vector<std::uint8_t> stateBytes (kivplugin::Processor& processor);

/** Checks what must hold after any input: finite parameter values, a plausible response and
    finite output for a block of noise. */
void checkProcessor (kivplugin::Processor& processor);

/** Writes the input to a file of this process in the temporary folder and returns it. */
juce::File writeInputFile (const std::uint8_t* data, std::size_t size, const juce::String& extension);

} // namespace kivfuzz
