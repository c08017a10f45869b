// The module's entry function: each bundle is compiled with its own catalogue ID.
#include "plugin/Processor.h"

#ifndef KIV_PRODUCT_ID
#error "Each bundle defines KIV_PRODUCT_ID, its catalogue ID"
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kivplugin::Processor (KIV_PRODUCT_ID);
}
