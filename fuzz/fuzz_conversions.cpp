// Text to number and text to date take whatever a user types or a file holds.
#include "platform/core/Conversions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const double n = tw::textToNumber(text);
    if (!std::isfinite(n))
        std::abort();
    const QString back = tw::numberToText(n);
    if (back.isEmpty() || back == QStringLiteral("-0"))
        std::abort();
    // a number's shortest text reads back as the same number
    if (std::fabs(n) < 1e15 && std::fabs(tw::textToNumber(back) - n) > std::fabs(n) * 1e-12 + 1e-9)
        std::abort();
    (void)tw::moneyToNumber(text);
    (void)tw::wholePart(n);
    const QDate d = tw::textToDate(text);
    if (d.isValid()) {
        if (tw::textToDate(tw::dayStamp(d)) != d || tw::textToDate(tw::longDateText(d)) != d)
            std::abort();
    }
    return 0;
}
