/*
 * Sorts a catalogue ID into the category a plug-in browser shows. productKindOf tries three steps
 * in order: a case for the product itself, then the instrument family as a whole, then a fallback
 * by family. Each product outside the instruments has its own case, so a new one should get one
 * too, or it will silently take its family's fallback kind.
 */
#include "catalogue/ProductKinds.h"

#include "catalogue/ProductIds.h"
#include "catalogue/ProductSpec.h"

namespace products = kivsuite::products;

namespace kivsuite
{

ProductKind productKindOf (int id) noexcept
{
    switch (id)
    {
        case products::torvik:
        case products::bramel:
        case products::quillon:
        case products::zandor:
        case products::calveth: return ProductKind::compressor;
        case products::hesper:
        case products::fennic: return ProductKind::dynamics;
        case products::lumiro: return ProductKind::gate;
        case products::ostrel: return ProductKind::limiter;
        case products::rundel:
        case products::mireth:
        case products::vintro: return ProductKind::parametricEq;
        case products::yaskel:
        case products::gorvan:
        case products::essary:
        // Kinds need not follow families: sevrin is a colour product by ID but is listed with the
        // equalisers.
        case products::sevrin: return ProductKind::equaliser;
        case products::tessar:
        case products::palomb: return ProductKind::multibandEq;
        case products::drovel:
        case products::kaspen: return ProductKind::filter;
        case products::xandel:
        case products::yorvel:
        case products::zelmar: return ProductKind::tapeSimulator;
        case products::aubrel:
        case products::belmic:
        case products::quessel:
        case products::sorvel:
        case products::epsel:
        case products::grelby: return ProductKind::distortion;
        case products::yallim: return ProductKind::waveshaper;
        case products::alvern:
        case products::brisel:
        case products::corwyl:
        case products::delvane:
        case products::elmora:
        case products::jovane: return ProductKind::reverb;
        case products::faruel:
        case products::gisbel:
        case products::hovrel:
        case products::istrel: return ProductKind::delay;
        case products::kelmar: return ProductKind::chorus;
        case products::lorvic: return ProductKind::flanger;
        case products::marnel: return ProductKind::phaser;
        case products::nevrin:
        case products::ombrel:
        case products::rasmel: return ProductKind::modulator;
        case products::parvel: return ProductKind::stereoImage;
        case products::quorin:
        case products::wemral:
        case products::varnel: return ProductKind::pitch;
        case products::ulvane:
        case products::hathel: return ProductKind::amplifier;
        case products::tamsel: return ProductKind::cabinetSimulator;
        default: break;
    }

    // Instruments have no cases above because they all share one kind. The test covers 55 and up,
    // including IDs past the last product.
    if (isInstrument (id))
        return ProductKind::instrument;

    // ID 1, for example, has no case, belongs to dynamics and comes out as a compressor.
    // Instruments have already returned, so their label here only completes the list of families.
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
