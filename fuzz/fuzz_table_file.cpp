// Any file may sit where a table should be: opening it must report it, never crash, never change it.
// A file the store accepts must be a sound table, and the records the store serves must be the ones
// SQLite alone reads from it.
#include "operators/core/Operators.h"
#include "store/RecordStore.h"
#include "store/TableEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <sqlite3.h>

namespace {

// Every record of the book table in rowid order, read with the SQLite API alone after its own
// integrity check; false when SQLite finds the file damaged or cannot read it.
bool readIndependently(const QString& path, QList<QStringList>* records)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool sound = false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sound = text && qstrcmp(text, "ok") == 0;
    }
    sqlite3_finalize(st);
    st = nullptr;
    const int fields = tw::findTable(QStringLiteral("book"))->fieldCount;
    QStringList columns;
    for (int i = 1; i <= fields; ++i)
        columns << QStringLiteral("f%1").arg(i);
    const QByteArray sql =
        QStringLiteral("SELECT %1 FROM book ORDER BY rowid").arg(columns.join(QLatin1Char(','))).toUtf8();
    if (sound && sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            QStringList record;
            for (int i = 0; i < fields; ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                record << QString::fromUtf8(text, text ? sqlite3_column_bytes(st, i) : 0);
            }
            records->append(record);
        }
        sound = rc == SQLITE_DONE;
    } else {
        sound = false;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return sound;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static const bool ready = tw::createShopData(dir.path(), QStringLiteral("pw")).isEmpty();
    if (!ready)
        std::abort();
    const QString path = QDir(dir.path()).filePath(QStringLiteral("book.bbr"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(bytes);
    }
    (void)tw::checkTableFile(path, *tw::findTable(QStringLiteral("book")));
    bool opened = false;
    QList<QStringList> served;
    {
        tw::RecordStore store(dir.path());
        try {
            store.selectTable(QStringLiteral("book"));
            store.openTable(QStringLiteral("book.bbr"));
            opened = true;
            store.goFirst();
            for (int i = 0; i < store.recordCount(); ++i) {
                served.append(tw::readRecord(store, 11));
                store.skip();
            }
        } catch (const tw::StoreError&) {
        }
        store.closeAllTables();
    }
    if (!opened) {
        // a file that was refused is left exactly as it was
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.readAll() != bytes)
            std::abort();
        return 0;
    }
    // a file that was accepted is sound, and its records are the ones served
    QList<QStringList> read;
    if (!readIndependently(path, &read) || read != served)
        std::abort();
    return 0;
}
