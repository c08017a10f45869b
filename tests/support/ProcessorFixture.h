#pragma once

// What the in-process Processor tests share: the rate and block size they prepare with, and
// setting a parameter to a plain value the way a host's automation does.

#include "plugin/Processor.h"

#include <gtest/gtest.h>

namespace kivtest
{
inline constexpr double processorRate = 48000.0;
inline constexpr int processorBlock = 512;

/** Sets a parameter by id to a plain value (in its own unit), through its normalised range
    and the host notification path. */
inline void setPlain (kivplugin::Processor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}
} // namespace kivtest
