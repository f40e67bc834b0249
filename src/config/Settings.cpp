/*
 * Reads and writes the shop's set.ini as sections of key=value lines, or hands each read and write
 * to the shop's store when its engine keeps settings. Every read loads the file again: readLines
 * drops a UTF-8 byte order mark, decodes the bytes as UTF-8 or else GBK, turns every line end into
 * one break and splits the text. read scans those lines for the section and key. write rebuilds
 * the whole list of lines, replaces or adds the one entry, and writes everything back in GBK with
 * CRLF line ends through writeWholeFile. unreadableReason judges whether a file that exists holds
 * settings at all.
 */
#include "config/Settings.h"

#include "platform/core/ChineseText.h"

#include "platform/core/Conversions.h"
#include "store/OutputFiles.h"
#include "store/RecordStore.h"
#include "store/TableEngine.h"

#include <QDir>
#include <QFile>
#include <QStringConverter>
#include <QStringList>


namespace tw {

namespace {

QString decode(const QByteArray& bytes)
{
    // The decoder is stateless, so after the single decode call hasError reports an invalid
    // sequence anywhere in the bytes. Any one invalid sequence sends the whole file to GBK.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return fromGbk(bytes);
}

QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    // Without this strip, the first line would begin with U+FEFF. trimmed() keeps that character,
    // so a first line such as "[交班]" would not be taken as a section.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString text = decode(bytes);
    // CRLF is handled before a lone CR, so a CRLF becomes one break and not two breaks with an
    // empty line between them.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A file that is missing or cannot be opened gives an empty list. Text ending in a break
    // leaves an empty last element.
    return text.split(QLatin1Char('\n'));
}

bool isSectionLine(const QString& line, QString* name)
{
    const QString t = line.trimmed();
    // "[ 交班 ]" gives the name "交班". "[]" gives an empty name, and a lone "[" is not a section.
    if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
        *name = t.mid(1, t.size() - 2).trimmed();
        return true;
    }
    return false;
}

bool isKeyLine(const QString& line, const QString& key, QString* value)
{
    // The split is at the first '=', so a value may itself contain '='. A line with no '=' is
    // never a key line. The key must match exactly after trimming.
    const int eq = int(line.indexOf(QLatin1Char('=')));
    if (eq < 0)
        return false;
    if (line.left(eq).trimmed() != key)
        return false;
    *value = line.mid(eq + 1).trimmed();
    return true;
}

} // namespace

bool Settings::onServer() const
{
    // A Settings built without a store always uses the file.
    return m_shop && m_shop->engine().keepsSettings();
}

QString Settings::read(const QString& section, const QString& key) const
{
    if (onServer()) {
        try {
            return m_shop->engine().readSetting(section, key);
        } catch (const StoreError&) {
            // Any store error reads as an empty value, the same as a missing key.
            return {}; // as a missing set.ini reads
        }
    }
    const QStringList lines = readLines(m_path);
    bool inSection = false;
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        // Lines starting with ';' or '#' are comments. They are skipped even when they look like
        // sections or keys.
        if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
            continue;
        QString name;
        if (isSectionLine(line, &name)) {
            // Each section line switches inSection. If the section appears again later in the
            // file, keys in that later block are found too. The first match in file order is
            // returned.
            inSection = name == section;
            continue;
        }
        QString value;
        if (inSection && isKeyLine(line, key, &value))
            return value;
    }
    return {};
}

QString Settings::unreadableReason() const
{
    if (onServer())
        return {};
    QFile f(m_path);
    // A missing file is not unreadable: every value simply reads as empty.
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("无法打开文件");
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return QStringLiteral("读取文件出错");
    // Text holds no NUL, and bytes that are neither UTF-8 nor GBK decode to U+FFFD. A stray line in
    // a file of sections is only ignored; a file with text but no section at all is no settings.
    if (bytes.contains('\0'))
        return QStringLiteral("不是设置文件");
    bool text = false;
    bool sections = false;
    // The file is read a second time through readLines, so the check sees the same decoding that
    // read uses. Bytes GBK cannot decode show up as U+FFFD.
    for (const QString& line : readLines(m_path)) {
        QString name;
        if (line.contains(QChar(QChar::ReplacementCharacter)))
            return QStringLiteral("不是设置文件");
        sections = sections || isSectionLine(line, &name);
        text = text || !line.trimmed().isEmpty();
    }
    // A file holding only blank lines passes. A file holding "hello" and no section line is
    // refused.
    return text && !sections ? QStringLiteral("不是设置文件") : QString();
}

QString Settings::unreadableMessage() const
{
    const QString reason = unreadableReason();
    if (reason.isEmpty())
        return {};
    return QStringLiteral("无法读取设置文件 %1（%2），报警阈值都按空值处理。")
        .arg(QDir::toNativeSeparators(m_path), reason);
}

bool Settings::write(const QString& section, const QString& key, const QString& value, QString* error)
{
    if (onServer()) {
        QString clean = value;
        // The server path also flattens line breaks into spaces, as the file path does below.
        clean.replace(QLatin1Char('\r'), QLatin1Char(' '));
        clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
        try {
            m_shop->engine().writeSetting(section, key, clean);
            return true;
        } catch (const StoreError& e) {
            if (error)
                *error = e.userMessage();
            return false;
        }
    }
    QStringList lines = QFile::exists(m_path) ? readLines(m_path) : QStringList();
    // Trailing blank lines are dropped, so a newly appended section does not follow a gap and the
    // file does not gain blank lines with each write.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    // A value is one line: a line break typed into a box must not create keys of its own.
    QString clean = value;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' '));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString entry = key + QLatin1Char('=') + clean;

    // sectionStart is the first block with this name. sectionEnd is the next section line after
    // it, or the end of the file. Only that first block is searched and changed.
    int sectionStart = -1;
    int sectionEnd = int(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (isSectionLine(lines.at(i), &name)) {
            if (sectionStart >= 0) {
                sectionEnd = i;
                break;
            }
            if (name == section)
                sectionStart = i;
        }
    }
    bool done = false;
    if (sectionStart >= 0) {
        for (int i = sectionStart + 1; i < sectionEnd; ++i) {
            QString old;
            // Only the first matching key line is replaced. Because read also returns the first
            // match, the new value is the one read back.
            if (isKeyLine(lines.at(i), key, &old)) {
                lines[i] = entry;
                done = true;
                break;
            }
        }
        if (!done) {
            int at = sectionEnd;
            // The new entry goes before the blank lines that close the section. For
            // "[A]","x=1","","[B]": sectionStart is 0, sectionEnd is 3, at moves back to 2, and
            // the result is "[A]","x=1","k=v","","[B]".
            while (at > sectionStart + 1 && lines.at(at - 1).trimmed().isEmpty())
                --at;
            lines.insert(at, entry);
        }
    } else {
        // A missing section is appended at the end with its entry, with no blank line before it.
        lines << (QLatin1Char('[') + section + QLatin1Char(']')) << entry;
    }

    // Whole or not at all, readable by its owner only; a full disk leaves the old file as it was.
    const QByteArray bytes = toGbk(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    // writeWholeFile returns an empty string on success, and otherwise the reason, which is passed
    // to the caller.
    if (const QString reason = writeWholeFile(m_path, bytes); !reason.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

double Settings::cardBalanceAlarm() const
{
    return textToNumber(cardBalanceAlarmText());
}

double Settings::overdueDaysAlarm() const
{
    return textToNumber(overdueDaysAlarmText());
}

double Settings::stockAlarm() const
{
    return textToNumber(stockAlarmText());
}

bool Settings::writeStartingAlarms(QString* error)
{
    // Each threshold's section and key share one name. The loop stops at the first failed write,
    // and the thresholds already written stay written.
    for (const auto& [key, value] : {std::pair{cardBalanceAlarmKey(), QStringLiteral("10")},
                                     std::pair{overdueDaysAlarmKey(), QStringLiteral("5")},
                                     std::pair{stockAlarmKey(), QStringLiteral("3")}}) {
        if (!write(key, key, value, error))
            return false;
    }
    return true;
}

} // namespace tw
