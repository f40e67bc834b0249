// The INI reader over arbitrary file contents, and a write over them that must keep a readable file.
#include "config/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("set.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    tw::Settings settings(path);
    (void)settings.cardBalanceAlarmText();
    (void)settings.overdueDaysAlarm();
    (void)settings.stockAlarm();
    if (!settings.write(tw::Settings::stockAlarmKey(), tw::Settings::stockAlarmKey(), QStringLiteral("3")))
        std::abort();
    if (settings.stockAlarmText() != QStringLiteral("3"))
        std::abort();
    return 0;
}
