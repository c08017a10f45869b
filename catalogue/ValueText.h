#pragma once

#include "catalogue/ProductSpec.h"

#include <optional>
#include <string>
#include <string_view>

namespace kivsuite
{

/** The value a person means by a typed text, in the parameter's own unit, or nothing when the
    text is not a number in a unit the parameter can take.

    A plain number is in the parameter's unit. A unit or suffix after it converts: "2 kHz" and
    "2k" on a Hz parameter are 2000, "1.5 s" on a ms parameter is 1500 and "250 ms" on a s
    parameter 0.25, "50 %" on a 0 to 1 parameter without unit is 0.5 (and 50 on a % parameter).
    The parameter's own unit may follow in any case ("-6 dB", "-6 db"). The result is not limited
    to the range. */
std::optional<float> parseValueText (std::string_view text, const ParamSpec& param);

/** How many decimals a value of this parameter is shown with: enough to tell the steps of its
    range apart and to show its ends as written (at most 3), none for stepped parameters. */
int valueDecimals (int productId, const ParamSpec& param);

/** The value as a number with valueDecimals decimals, without unit ("6500", "1.00", "-6.0"). */
std::string formatValue (float value, int decimals);

} // namespace kivsuite
