#pragma once

// Finding an editor's controls the way a user sees them: its direct children of one type, in
// child order (the order the editor adds them, which is the catalogue's parameter order).

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kivtest
{
template <typename ComponentType>
std::vector<ComponentType*> childrenOfType (juce::Component& parent)
{
    std::vector<ComponentType*> found;
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ComponentType*> (child))
            found.push_back (typed);
    return found;
}
} // namespace kivtest
