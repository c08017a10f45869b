#pragma once

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

/** The LV2 plug-in and editor of one product, around the same Processor and Editor as the VST3.
    Compiled once for every product; each product's binary only names its catalogue ID through
    its two exported entry points (Lv2Entry.cpp). */
namespace kivlv2
{

/** The plug-in descriptor of a product (DSP, state). The binary serves one product. */
const LV2_Descriptor* pluginDescriptor (int productId);

/** The descriptor of the product's editor: an X11 UI that needs the plug-in instance. */
const LV2UI_Descriptor* uiDescriptor (int productId);

} // namespace kivlv2
