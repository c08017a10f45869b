// The catalogue ID of one product's standalone program; each program is compiled with its own.
#include "plugin/standalone/StandaloneApp.h"

#ifndef KIV_PRODUCT_ID
#error "Each standalone program defines KIV_PRODUCT_ID, its catalogue ID"
#endif

int kivstandalone::productId() noexcept
{
    return KIV_PRODUCT_ID;
}
