/*
 * Keeps the shop's two optional counter steps as on/off words in Settings, each under its own
 * section and key, and reads them back as booleans.
 */
#include "config/ShopOptions.h"

namespace tw {

namespace {

QString onText()
{
    return QStringLiteral("开启");
}

QString offText()
{
    return QStringLiteral("关闭");
}

bool isOn(const Settings& settings, const QString& section, const QString& key)
{
    // Only the exact word "开启", after trimming, counts as on. A missing key, "关闭" or any other
    // text reads as off.
    return settings.read(section, key).trimmed() == onText();
}

bool writeOnOff(Settings& settings, const QString& section, const QString& key, bool on, QString* error)
{
    // The step is always stored as one of the two words, never as an empty value.
    return settings.write(section, key, on ? onText() : offText(), error);
}

} // namespace

QString shiftSection()
{
    return QStringLiteral("交班");
}

QString shiftCashUpKey()
{
    return QStringLiteral("开班点款");
}

bool shiftCashUpOn(const Settings& settings)
{
    return isOn(settings, shiftSection(), shiftCashUpKey());
}

bool writeShiftCashUp(Settings& settings, bool on, QString* error)
{
    return writeOnOff(settings, shiftSection(), shiftCashUpKey(), on, error);
}

QString stockInSection()
{
    return QStringLiteral("入库");
}

QString labelsAfterStockInKey()
{
    return QStringLiteral("入库后打印标签");
}

bool labelsAfterStockIn(const Settings& settings)
{
    return isOn(settings, stockInSection(), labelsAfterStockInKey());
}

bool writeLabelsAfterStockIn(Settings& settings, bool on, QString* error)
{
    return writeOnOff(settings, stockInSection(), labelsAfterStockInKey(), on, error);
}

} // namespace tw
