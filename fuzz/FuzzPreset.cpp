// Preset files: any file the user picks in the load dialog.
#include "FuzzSupport.h"

#include "plugin/PresetFiles.h"

namespace
{
constexpr int productIds[] = { 46, 53 };
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto file = kivfuzz::writeInputFile (data, size, ".kivpreset");

    for (const int id : productIds)
    {
        auto& processor = kivfuzz::processorFor (id);
        const auto before = kivfuzz::stateBytes (processor);

        const auto outcome = kivplugin::loadPreset (processor, file);
        kivfuzz::require (outcome == kivplugin::FileOutcome::success
                          || outcome == kivplugin::FileOutcome::wrongPreset);

        // A refused preset changes nothing at all.
        if (outcome != kivplugin::FileOutcome::success)
            kivfuzz::require (kivfuzz::stateBytes (processor) == before);

        kivfuzz::checkProcessor (processor);
    }

    return 0;
}
