/*
 * Turns passwords into libsodium crypto_pwhash_str strings and checks typed text against a stored
 * value. A stored value without the `$argon2` prefix is compared as plain text. Both hashing and
 * checking start libsodium through one shared flag, and they return an empty string or false when
 * it cannot start.
 */
#include "operators/core/Passwords.h"

#include <sodium.h>

namespace tw {

namespace {
bool sodiumReady()
{
    // A function-local static is initialised only once, so sodium_init runs at most once per
    // process, and every later call reuses its result.
    static const bool ready = sodium_init() >= 0;
    return ready;
}
} // namespace

QString passwordDigest(const QString& password)
{
    if (!sodiumReady())
        return {};
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    // crypto_pwhash_str writes a NUL-terminated ASCII string into `out`, and fromLatin1 reads it
    // up to that terminator.
    return QString::fromLatin1(out);
}

bool isPasswordDigest(const QString& stored)
{
    return stored.startsWith(QStringLiteral("$argon2"));
}

bool verifyPassword(const QString& typed, const QString& stored)
{
    if (!isPasswordDigest(stored))
        return typed == stored;
    if (!sodiumReady())
        return false;
    const QByteArray digest = stored.toLatin1();
    // The buffer must hold the string plus a terminating NUL, so a stored value of STRBYTES
    // characters or more is refused before the copy.
    if (digest.size() >= crypto_pwhash_STRBYTES)
        return false;
    // The zero-filled buffer supplies the terminating NUL after the copied characters.
    char buf[crypto_pwhash_STRBYTES] = {};
    std::copy(digest.begin(), digest.end(), buf);
    const QByteArray utf8 = typed.toUtf8();
    return crypto_pwhash_str_verify(buf, utf8.constData(), quint64(utf8.size())) == 0;
}

} // namespace tw
