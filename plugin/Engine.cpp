/*
 * Turns a catalogue ID into the engine of its family, wrapped in a Model so that callers need only
 * the Engine interface.
 */
#include "Engine.h"

namespace kivplugin
{

std::unique_ptr<Engine> createEngine (int productId)
{
    switch (kivsuite::familyOf (productId))
    {
        case kivsuite::Family::dynamics: return std::make_unique<Model<kivsuite::DynamicsEngine>> (productId);
        case kivsuite::Family::colour: return std::make_unique<Model<kivsuite::ColourEngine>> (productId);
        case kivsuite::Family::time: return std::make_unique<Model<kivsuite::TimeEngine>> (productId);
        case kivsuite::Family::instrument: return std::make_unique<Model<kivsuite::InstrumentEngine>> (productId);
    }
    // Reached only if familyOf returns a value outside the four cases.
    return std::make_unique<Model<kivsuite::InstrumentEngine>> (productId);
}

} // namespace kivplugin
