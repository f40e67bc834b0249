#pragma once

#include "sales/core/DayReport.h"

// What the income chart page draws, as dates: shared by the page with charts and the one without.

namespace tw {

enum class Unit { Day, Month, Year };

// Days for a range of up to a month, months for up to three years, years beyond.
Unit unitOf(const DateSpan& range);

} // namespace tw
