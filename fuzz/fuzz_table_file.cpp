// Any file may sit where a table should be: opening it must report it, never crash, never change it.
#include "store/RecordStore.h"
#include "store/ShopData.h"
#include "store/TableEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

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
    {
        tw::RecordStore store(dir.path());
        try {
            store.selectTable(QStringLiteral("book"));
            store.openTable(QStringLiteral("book.bbr"));
            opened = true;
            store.goFirst();
            for (int i = 0; i < store.recordCount() && i < 100; ++i) {
                (void)store.readField(1);
                (void)store.readField(11);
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
    }
    return 0;
}
