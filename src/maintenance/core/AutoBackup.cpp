#include "maintenance/core/AutoBackup.h"

#include "maintenance/core/ShopTransfer.h"
#include "maintenance/core/TableCopy.h"
#include "store/RecordStore.h"
#include "store/TableEngine.h"
#include "store/Tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace tw {

namespace {

constexpr int kDailyCopies = 14;
constexpr int kWeeklyCopies = 8;
const QString completeMark = QStringLiteral(".完成");

QString folderName(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

// The week a day lies in, as one number: the year and the week of the year.
int weekOf(const QDate& day)
{
    int year = 0;
    const int week = day.weekNumber(&year);
    return year * 100 + week;
}

} // namespace

QString autoBackupRoot(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("自动备份"));
}

QString autoBackupFolder(const QString& dataDir, const QDate& day)
{
    return QDir(autoBackupRoot(dataDir)).filePath(folderName(day));
}

QList<QDate> autoBackupDates(const QString& dataDir)
{
    QList<QDate> days;
    const QDir root(autoBackupRoot(dataDir));
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDate day = QDate::fromString(name, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid() && QFileInfo::exists(root.filePath(name + QLatin1Char('/') + completeMark)))
            days << day;
    }
    std::sort(days.begin(), days.end(), std::greater<>());
    return days;
}

bool autoBackupDue(const QString& dataDir, const QDate& today)
{
    return !autoBackupDates(dataDir).contains(today);
}

QList<QDate> autoBackupsKept(QList<QDate> days)
{
    std::sort(days.begin(), days.end(), std::greater<>());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    QList<QDate> kept = days.mid(0, kDailyCopies);
    // The weekly copy of a week is its first one, so that it stays the same while the week goes on.
    QList<int> weeks;
    QList<QDate> firstOfWeek;
    for (const QDate& day : std::as_const(days)) {
        const int week = weekOf(day);
        if (!weeks.isEmpty() && weeks.last() == week) {
            firstOfWeek.last() = day; // newest first: a later day of the list is an earlier one
        } else if (weeks.size() < kWeeklyCopies) {
            weeks << week;
            firstOfWeek << day;
        } else {
            break;
        }
    }
    for (const QDate& day : std::as_const(firstOfWeek)) {
        if (!kept.contains(day))
            kept << day;
    }
    std::sort(kept.begin(), kept.end(), std::greater<>());
    return kept;
}

QString writeAutoBackup(RecordStore& store, const QString& server, const QDate& today)
{
    const QString dataDir = store.dataDir();
    if (const QString error = ensureFolder(autoBackupRoot(dataDir)); !error.isEmpty())
        return error;
    const QString folder = autoBackupFolder(dataDir, today);
    // A copy left half-way by an earlier close is made again from the start.
    QFile::remove(QDir(folder).filePath(completeMark));
    if (server.isEmpty()) {
        if (const QString error = ensureFolder(folder); !error.isEmpty())
            return error;
        QStringList files = backupFileOrder();
        files << QStringLiteral("audit.bbr");
        for (const QString& name : files) {
            const TableLayout* layout = findTable(name);
            const QString source = QDir(dataDir).filePath(name);
            if (!QFileInfo::exists(source))
                continue; // a table the shop never used
            const QString error = copyFileSafely(source, QDir(folder).filePath(name), [layout](const QString& copy) {
                return layout ? checkTableFile(copy, *layout) : QString();
            });
            if (!error.isEmpty())
                return name + QStringLiteral("：") + error;
        }
    } else if (const QString error = backupServerShop(store, folder); !error.isEmpty()) {
        return error;
    }
    QFile mark(QDir(folder).filePath(completeMark));
    if (!mark.open(QIODevice::WriteOnly) || !mark.flush())
        return QStringLiteral("无法写入 %1").arg(mark.fileName());
    mark.close();

    const QList<QDate> kept = autoBackupsKept(autoBackupDates(dataDir));
    for (const QDate& day : autoBackupDates(dataDir)) {
        if (!kept.contains(day))
            QDir(autoBackupFolder(dataDir, day)).removeRecursively();
    }
    return {};
}

} // namespace tw
