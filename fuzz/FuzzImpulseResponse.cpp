// Cabinet impulse-response files: any WAV, AIFF or FLAC file the user picks, or anything named so.
#include "catalogue/ProductIds.h"
#include "FuzzSupport.h"

#include "plugin/PresetFiles.h"

namespace products = kivsuite::products;

namespace
{
constexpr int cabinetId = products::tamsel;
const char* const extensions[] = { ".wav", ".aiff", ".flac" };
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The first byte picks the reader, the rest is the file.
    if (size < 1)
        return 0;

    constexpr auto extensionCount = sizeof (extensions) / sizeof (extensions[0]);
    const auto file = kivfuzz::writeInputFile (data + 1, size - 1, extensions[data[0] % extensionCount]);

    auto& processor = kivfuzz::processorFor (cabinetId);
    const auto response = processor.impulseResponse;
    const auto name = processor.cabinetName;
    const auto before = kivfuzz::stateBytes (processor);

    const auto outcome = kivplugin::loadImpulseResponse (processor, file);

    if (outcome == kivplugin::FileOutcome::success)
    {
        kivfuzz::require (! processor.impulseResponse.empty());
        kivfuzz::require (processor.cabinetName == file.getFileName());
    }
    else
    {
        kivfuzz::require (outcome == kivplugin::FileOutcome::irLoadFailed);
        kivfuzz::require (processor.impulseResponse == response && processor.cabinetName == name);
        kivfuzz::require (kivfuzz::stateBytes (processor) == before);
    }

    kivfuzz::checkProcessor (processor);
    return 0;
}
