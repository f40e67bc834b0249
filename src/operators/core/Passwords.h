#pragma once

#include <QString>

namespace tw {

// Operator passwords are stored as Argon2id digests (libsodium's crypto_pwhash_str). A stored
// value that is not a digest is a clear password from older data, compared as text.
QString passwordDigest(const QString& password);
bool isPasswordDigest(const QString& stored);
bool verifyPassword(const QString& typed, const QString& stored);

} // namespace tw
