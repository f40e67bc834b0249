/*
 * Converts between Qt strings and the GBK and GB18030 byte encodings on POSIX systems. The GBK
 * pair drives iconv directly, writing "?" for each character it cannot encode and U+FFFD for each
 * bad byte; the GB18030 pair uses Qt's encoder and decoder, and the decoder falls back to fromGbk
 * when Qt has no GB18030 codec.
 */
#include "platform/core/ChineseText.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <iconv.h>

namespace tw {

QByteArray toGbk(const QString& text, bool* ok)
{
    // Set false first so that every early return reports failure.
    if (ok)
        *ok = false;
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray in = text.toUtf8();
    // Room to spare: a character takes at least one UTF-8 byte and at most two GBK bytes.
    QByteArray out(in.size() * 2 + 16, Qt::Uninitialized);
    char* inp = in.data();
    size_t inLeft = size_t(in.size());
    char* outp = out.data();
    size_t outLeft = size_t(out.size());
    bool good = true;
    while (inLeft > 0) {
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == size_t(-1)) {
            if (errno == EILSEQ && outLeft > 0) { // not representable in GBK: write a '?'
                good = false;
                *outp++ = '?';
                --outLeft;
                // skip one UTF-8 sequence
                int len = 1;
                // The lead byte gives the sequence length: an emoji starts at 0xF0 or above, so
                // its four bytes become one "?".
                const auto lead = static_cast<unsigned char>(*inp);
                if (lead >= 0xF0)
                    len = 4;
                else if (lead >= 0xE0)
                    len = 3;
                else if (lead >= 0xC0)
                    len = 2;
                // Never steps past the end of the input.
                len = int(std::min<size_t>(size_t(len), inLeft));
                inp += len;
                inLeft -= size_t(len);
            } else {
                // Any other failure, such as a full output buffer, stops the loop; the truncate
                // below keeps what was converted and ok reports false.
                good = false;
                break;
            }
        }
    }
    iconv_close(cd);
    out.truncate(qsizetype(outp - out.data()));
    if (ok)
        *ok = good;
    return out;
}

QString fromGbk(const QByteArray& bytes)
{
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes);
    QByteArray in = bytes;
    // Three UTF-8 bytes cover both a two-byte GBK character and the replacement written for a
    // single bad byte.
    QByteArray out(in.size() * 3 + 16, Qt::Uninitialized);
    char* inp = in.data();
    size_t inLeft = size_t(in.size());
    char* outp = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == size_t(-1)) {
            if (outLeft < 3)
                break;
            // an invalid byte: keep a replacement character and go on
            *outp++ = char(0xEF);
            *outp++ = char(0xBF);
            *outp++ = char(0xBD);
            outLeft -= 3;
            ++inp;
            --inLeft;
        }
    }
    iconv_close(cd);
    out.truncate(qsizetype(outp - out.data()));
    return QString::fromUtf8(out);
}

QByteArray toGb18030(const QString& text)
{
    QByteArray out;
    // Encoded a character at a time, so that one the encoding cannot hold is a "?" and no more.
    for (uint code : text.toUcs4()) {
        const auto c = char32_t(code);
        // A fresh encoder per character, so an error on one does not mark the rest.
        QStringEncoder one("GB18030");
        const QByteArray b = one.encode(QString::fromUcs4(&c, 1));
        out += (one.hasError() || b.isEmpty()) ? QByteArray("?") : b;
    }
    return out;
}

QString fromGb18030(const QByteArray& bytes, bool* valid)
{
    // Stateless: a sequence left unfinished at the end is an error, not kept for more bytes.
    QStringDecoder gb("GB18030", QStringDecoder::Flag::Stateless);
    if (!gb.isValid()) {
        if (valid)
            *valid = false;
        // Qt without a GB18030 codec: the bytes are decoded as GBK and reported not valid.
        return fromGbk(bytes);
    }
    QString text = gb.decode(bytes);
    if (valid)
        *valid = !gb.hasError() && !text.contains(QChar::ReplacementCharacter);
    return text;
}

} // namespace tw
