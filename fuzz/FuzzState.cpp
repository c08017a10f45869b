// Host state blobs: whatever a project file or a host hands to setStateInformation.
#include "FuzzSupport.h"

namespace
{
/** The ID of this build and the cabinet product, whose state carries a response. */
constexpr int productIds[] = { 46, 53 };
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t largestHostState = 1 << 24; // the int size argument of the host call
    if (size > largestHostState)
        return 0;

    for (const int id : productIds)
    {
        auto& processor = kivfuzz::processorFor (id);
        processor.setStateInformation (data, static_cast<int> (size));
        kivfuzz::checkProcessor (processor);

        // Whatever was accepted saves to a state that restores to itself.
        const auto saved = kivfuzz::stateBytes (processor);
        processor.setStateInformation (saved.data(), static_cast<int> (saved.size()));
        kivfuzz::require (kivfuzz::stateBytes (processor) == saved);
    }

    return 0;
}
