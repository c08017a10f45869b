#include "catalogue/ProductKinds.h"

#include "catalogue/ProductSpec.h"

namespace kivsuite
{

ProductKind productKindOf (int id) noexcept
{
    switch (id)
    {
        case 2:
        case 3:
        case 4:
        case 5:
        case 10: return ProductKind::compressor;
        case 6:
        case 8: return ProductKind::dynamics;
        case 7: return ProductKind::gate;
        case 9: return ProductKind::limiter;
        case 11:
        case 12:
        case 17: return ProductKind::parametricEq;
        case 13:
        case 14:
        case 18:
        case 49: return ProductKind::equaliser;
        case 15:
        case 16: return ProductKind::multibandEq;
        case 19:
        case 20: return ProductKind::filter;
        case 21:
        case 22:
        case 23: return ProductKind::tapeSimulator;
        case 24:
        case 25:
        case 26:
        case 27:
        case 28:
        case 30: return ProductKind::distortion;
        case 29: return ProductKind::waveshaper;
        case 31:
        case 32:
        case 33:
        case 34:
        case 35:
        case 40: return ProductKind::reverb;
        case 36:
        case 37:
        case 38:
        case 39: return ProductKind::delay;
        case 41: return ProductKind::chorus;
        case 42: return ProductKind::flanger;
        case 43: return ProductKind::phaser;
        case 44:
        case 45:
        case 48: return ProductKind::modulator;
        case 46: return ProductKind::stereoImage;
        case 47:
        case 50:
        case 51: return ProductKind::pitch;
        case 52:
        case 54: return ProductKind::amplifier;
        case 53: return ProductKind::cabinetSimulator;
        default: break;
    }

    if (isInstrument (id))
        return ProductKind::instrument;

    switch (familyOf (id))
    {
        case Family::colour: return ProductKind::distortion;
        case Family::time: return ProductKind::reverb;
        case Family::dynamics:
        case Family::instrument:
        default: return ProductKind::compressor;
    }
}

} // namespace kivsuite
