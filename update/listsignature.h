#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The detached Ed25519 signature of the update list: a file "Updates.txt.sig"
// beside the list holding the 64 signature bytes over the list's exact bytes,
// in base64 on one line. Public keys are 32 bytes, written in base64 (44
// characters); a secret key file holds the 64-byte secret key the same way.
namespace listsignature {

constexpr int kPublicKeyBytes = 32;
constexpr int kSecretKeyBytes = 64;
constexpr int kSignatureBytes = 64;

// The key built into the program: the publisher's, set by the build.
QString builtInKey();

// A public key written in base64; empty when the text is not exactly one.
QByteArray publicKey(const QString& base64);
// The keys in a text, separated by blanks, commas or semicolons; the words
// that are no key go into *rejected.
QList<QByteArray> publicKeysIn(const QString& text, QStringList* rejected);

// Why a list and its signature file do not hold against any of the keys;
// "" when one of them verifies it (its position in *signer).
QString verify(const QByteArray& list, const QByteArray& signatureFile, const QList<QByteArray>& keys,
               qsizetype* signer = nullptr);

// The publishing side: a new key pair, and a signature file for a list.
struct KeyPair {
    QByteArray publicKey;  // 32 bytes
    QByteArray secretKey;  // 64 bytes
};
KeyPair newKeyPair();
// The public key inside a secret key; empty when it is not one.
QByteArray publicKeyOf(const QByteArray& secretKey);
// The signature file's content for these bytes: base64 and a line end.
QByteArray signatureFile(const QByteArray& list, const QByteArray& secretKey);

// Bytes in base64 as text, and back; decoding is strict (empty on any fault).
QString toBase64(const QByteArray& bytes);
QByteArray fromBase64(const QByteArray& text);

}  // namespace listsignature
