#pragma once

#include "ProductSpec.h"

#include <array>

namespace kivsuite
{

/** One parameter setting of a factory preset: a catalogue parameter id and its plain value. */
struct PresetValue
{
    const char* id = nullptr;
    float value = 0.0f;
};

/** Most settings a factory preset names; every parameter it leaves out stays at its default. */
inline constexpr int maxPresetValues = 20;

/** Most factory presets of one product. */
inline constexpr int maxFactoryPresets = 8;

/** A named factory setting of one product. Only the first entries of values with a non-null id
    are used. */
struct FactoryPreset
{
    const char* name = nullptr;
    PresetValue values[maxPresetValues] {};
};

/** The factory presets of one product, in menu order. Empty (count 0) for IDs without products. */
struct FactoryPresetList
{
    const FactoryPreset* presets = nullptr;
    int count = 0;

    const FactoryPreset* begin() const noexcept { return presets; }
    const FactoryPreset* end() const noexcept { return presets + count; }
};

/** The factory presets of a catalogue ID. Pure; any thread. */
FactoryPresetList factoryPresets (int productId) noexcept;

/** Number of settings a preset names. */
int presetValueCount (const FactoryPreset& preset) noexcept;

/** The plain value of every catalogue parameter of `spec` under the preset, in catalogue order:
    the preset's own value where it names the parameter, the default otherwise. Ids the product
    does not have are ignored. */
std::array<float, maxParameters> presetParameterValues (const ProductSpec& spec, const FactoryPreset& preset) noexcept;

} // namespace kivsuite
