#pragma once

#include "catalogue/ProductSpec.h"

#include <string>
#include <vector>

namespace kivsuite
{

/** A named position of a parameter, for hosts that label or list a control's values. */
struct ScalePoint
{
    float value = 0.0f;
    std::string label;
};

/** How a parameter's values are meant to be chosen, beyond its range. The engines accept any
    value in range; these say which values mean something on their own. */
struct ParameterSteps
{
    bool toggle = false;      ///< an on/off switch: below the middle is off
    bool integer = false;     ///< only whole numbers make a difference (or are the instrument's stops)
    bool enumeration = false; ///< only the scale points are choices
    std::vector<ScalePoint> points;
};

/** The stepping of one parameter of a product; continuous parameters get an empty result. */
ParameterSteps parameterStepsOf (int productId, const ParamSpec& param);

/** True when the host range of the parameter is skewed towards its low end: frequencies and
    times in milliseconds, which are heard in ratios. */
bool hasSkewedRange (const ParamSpec& param) noexcept;

/** True when the range is skewed and wholly positive, so that a host may draw it logarithmically. */
bool isLogarithmic (const ParamSpec& param) noexcept;

} // namespace kivsuite
