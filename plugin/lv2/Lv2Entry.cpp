// The two exported entry points of a product's LV2 binary; each binary is compiled with its own
// catalogue ID.
#include "plugin/lv2/Lv2Plugin.h"

#ifndef KIV_PRODUCT_ID
#error "Each LV2 binary defines KIV_PRODUCT_ID, its catalogue ID"
#endif

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? kivlv2::pluginDescriptor (KIV_PRODUCT_ID) : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? kivlv2::uiDescriptor (KIV_PRODUCT_ID) : nullptr;
}
