// Replays the fuzz corpus and every crash the fuzzers ever found through the fuzz target, so that
// each stays a regression case in the ordinary test run. A run that replays nothing proves nothing:
// a missing folder, an unreadable file or no input at all fails it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER [CRASH_FOLDER:NAME_PREFIX]...\n", argv[0]);
        return 2;
    }
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // a folder (the corpus), or a folder and a file name prefix (the crashes of one target)
        const int sep = int(arg.indexOf(QLatin1Char(':')));
        const QDir dir(sep < 0 ? arg : arg.left(sep));
        const QString prefix = sep < 0 ? QString() : arg.mid(sep + 1);
        if (!dir.exists()) {
            std::fprintf(stderr, "no such folder: %s\n", qPrintable(dir.path()));
            return 1;
        }
        const QStringList names = dir.entryList(QDir::Files);
        for (const QString& name : names) {
            if (!prefix.isEmpty() && !name.startsWith(prefix))
                continue;
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(f.fileName()));
                return 1;
            }
            const QByteArray bytes = f.readAll();
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
            ++files;
        }
    }
    if (files == 0) {
        std::fprintf(stderr, "nothing was replayed\n");
        return 1;
    }
    std::printf("%d passed, 0 failed\n", files);
    return 0;
}
