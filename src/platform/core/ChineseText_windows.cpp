#include "platform/core/ChineseText.h"

#include <windows.h>

namespace tw {

namespace {

constexpr UINT kGbk = 936;
constexpr UINT kGb18030 = 54936;

// GB18030 where the system knows it, GBK (its two-byte part) where it does not.
UINT gb18030Page()
{
    static const UINT page = IsValidCodePage(kGb18030) ? kGb18030 : kGbk;
    return page;
}

// One character, or "" when the code page cannot hold it.
QByteArray encodeOne(UINT page, const QString& character)
{
    const auto* in = reinterpret_cast<const wchar_t*>(character.utf16());
    BOOL usedDefault = FALSE;
    const bool askDefault = page == kGbk; // 54936 refuses the question
    char out[8];
    const int n = WideCharToMultiByte(page, askDefault ? WC_NO_BEST_FIT_CHARS : 0, in, int(character.size()), out,
                                      int(sizeof out), nullptr, askDefault ? &usedDefault : nullptr);
    if (n <= 0 || usedDefault)
        return {};
    return QByteArray(out, n);
}

QByteArray encode(UINT page, const QString& text, bool* ok)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    bool good = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).unicode() < 0x80) {
            out += char(text.at(i).unicode());
            continue;
        }
        const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray b = encodeOne(page, text.mid(i, len));
        i += len - 1;
        if (b.isEmpty()) {
            good = false;
            out += '?';
        } else {
            out += b;
        }
    }
    if (ok)
        *ok = good;
    return out;
}

bool decodeStrict(UINT page, const char* bytes, int size, QString* text)
{
    const int n = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
    if (n <= 0)
        return false;
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes, size, out.data(), n);
    *text += QString::fromWCharArray(out.data(), n);
    return true;
}

// The length of the sequence starting at `i` by the encoding's byte structure, 0 when none fits.
int sequenceLength(const QByteArray& b, qsizetype i, bool fourByte)
{
    const auto at = [&](qsizetype k) { return k < b.size() ? static_cast<unsigned char>(b.at(k)) : 0; };
    const unsigned char c = at(i);
    if (c < 0x80)
        return 1;
    if (c < 0x81 || c > 0xFE)
        return 0;
    const unsigned char d = at(i + 1);
    if (d >= 0x40 && d <= 0xFE && d != 0x7F)
        return 2;
    if (fourByte && d >= 0x30 && d <= 0x39 && at(i + 2) >= 0x81 && at(i + 2) <= 0xFE && at(i + 3) >= 0x30 &&
        at(i + 3) <= 0x39)
        return 4;
    return 0;
}

QString decode(UINT page, const QByteArray& bytes, bool* valid)
{
    QString text;
    if (bytes.isEmpty() || decodeStrict(page, bytes.constData(), int(bytes.size()), &text)) {
        if (valid)
            *valid = true;
        return text;
    }
    // Sequence by sequence: each that does not decode is one replacement character for its first
    // byte, and the reading goes on after it.
    text.clear();
    for (qsizetype i = 0; i < bytes.size();) {
        const int len = sequenceLength(bytes, i, page == kGb18030);
        if (len > 0 && decodeStrict(page, bytes.constData() + i, len, &text)) {
            i += len;
        } else {
            text += QChar::ReplacementCharacter;
            ++i;
        }
    }
    if (valid)
        *valid = false;
    return text;
}

} // namespace

QByteArray toGbk(const QString& text, bool* ok)
{
    return encode(kGbk, text, ok);
}

QString fromGbk(const QByteArray& bytes)
{
    return decode(kGbk, bytes, nullptr);
}

QByteArray toGb18030(const QString& text)
{
    return encode(gb18030Page(), text, nullptr);
}

QString fromGb18030(const QByteArray& bytes, bool* valid)
{
    return decode(gb18030Page(), bytes, valid);
}

} // namespace tw
