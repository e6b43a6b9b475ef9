/*
 * Checks and makes detached Ed25519 signatures of the update list through libsodium, with keys and
 * signatures written in strict base64. verify decodes the signature file, then tries the given
 * public keys in order and reports the index of the first that verifies; publicKeysIn splits a
 * text of keys for it. The publishing side makes key pairs and signature files, and signatureFile
 * refuses a secret key whose seed does not reproduce it. Without KORVEL_HAVE_SODIUM sodiumReady is
 * false, so verify reports that it cannot check and the key functions answer empty.
 */
#include "update/listsignature.h"
#include <QRegularExpression>

#ifdef KORVEL_HAVE_SODIUM
#include <sodium.h>
#endif

namespace listsignature {
namespace {
#ifdef KORVEL_HAVE_SODIUM
bool sodiumReady() {
    // sodium_init answers 0 the first time and 1 when already done, both ready; -1 means failure,
    // and the result is kept for every later call.
    static const bool ready = sodium_init() >= 0;
    return ready;
}
// Ties the sizes this namespace states to libsodium's, so a mismatch stops the build.
static_assert(kPublicKeyBytes == crypto_sign_PUBLICKEYBYTES && kSecretKeyBytes == crypto_sign_SECRETKEYBYTES &&
              kSignatureBytes == crypto_sign_BYTES);

// libsodium takes unsigned byte pointers; these only change the pointer type of the QByteArray's
// data.
const unsigned char* bytesOf(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }
unsigned char* bytesOf(QByteArray& b) { return reinterpret_cast<unsigned char*>(b.data()); }
#else
// Built without libsodium (only the Windows compile check): nothing verifies.
bool sodiumReady() { return false; }
#endif
}  // namespace

QString builtInKey() { return QStringLiteral(KORVEL_UPDATE_KEY); }

QString toBase64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

QByteArray fromBase64(const QByteArray& text) {
    // Besides decoding errors, re-encoding must give back the exact text, so missing "=" padding,
    // inner line breaks or unused bits set in the last character all yield empty.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Only the one canonical spelling: no missing padding, no stray bits.
    if (!decoded || decoded.decoded.toBase64() != text) return {};
    return decoded.decoded;
}

QByteArray publicKey(const QString& base64) {
    // Blanks around the key are allowed; any decoded length other than 32 gives empty.
    const QByteArray key = fromBase64(base64.trimmed().toLatin1());
    return key.size() == kPublicKeyBytes ? key : QByteArray();
}

QList<QByteArray> publicKeysIn(const QString& text, QStringList* rejected) {
    // Runs of blanks, commas and semicolons count as one separator, so "A, B;C" gives three words.
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    QList<QByteArray> keys;
    for (const QString& word : text.split(separators, Qt::SkipEmptyParts)) {
        const QByteArray key = publicKey(word);
        if (!key.isEmpty())
            keys << key;
        else if (rejected)
            *rejected << word;
    }
    return keys;
}

QString verify(const QByteArray& list, const QByteArray& signatureFile, const QList<QByteArray>& keys,
               qsizetype* signer) {
    // Trimming removes the line end that signatureFile writes.
    const QByteArray text = signatureFile.trimmed();
    if (text.isEmpty()) return QStringLiteral("de updatelijst is niet ondertekend (lege handtekening)");
    const QByteArray signature = fromBase64(text);
    // An undecodable text or a wrong length ends here, before libsodium is asked.
    if (signature.size() != kSignatureBytes)
        return QStringLiteral("de handtekening van de updatelijst is onleesbaar");
    // The missing library is reported only for a signature that reads; with no keys at all the
    // answer is "klopt niet".
    if (!sodiumReady()) return QStringLiteral("de handtekening kan in deze uitvoering niet worden gecontroleerd");
#ifdef KORVEL_HAVE_SODIUM
    for (qsizetype i = 0; i < keys.size(); ++i) {
        // Keys of the wrong length are skipped, but the index reported is still their position in
        // the caller's list.
        if (keys[i].size() != kPublicKeyBytes) continue;
        // libsodium answers 0 only for a valid signature; the first key that verifies ends the
        // search.
        if (crypto_sign_verify_detached(bytesOf(signature), bytesOf(list), quint64(list.size()), bytesOf(keys[i])) ==
            0) {
            if (signer) *signer = i;
            return {};
        }
    }
#else
    Q_UNUSED(list);
    Q_UNUSED(keys);
    Q_UNUSED(signer);
#endif
    return QStringLiteral("de handtekening van de updatelijst klopt niet");
}

KeyPair newKeyPair() {
    KeyPair pair;
    // Without libsodium the pair stays empty, which callers can test.
    if (!sodiumReady()) return pair;
#ifdef KORVEL_HAVE_SODIUM
    pair.publicKey.resize(kPublicKeyBytes);
    pair.secretKey.resize(kSecretKeyBytes);
    crypto_sign_keypair(bytesOf(pair.publicKey), bytesOf(pair.secretKey));
#endif
    return pair;
}

QByteArray publicKeyOf(const QByteArray& secretKey) {
    if (secretKey.size() != kSecretKeyBytes || !sodiumReady()) return {};
#ifdef KORVEL_HAVE_SODIUM
    // The secret key is the seed followed by its public key; the seed must make that key.
    QByteArray pk(kPublicKeyBytes, '\0'), sk(kSecretKeyBytes, '\0');
    // The first 32 bytes are the seed; rebuilding the whole secret key from them must give back
    // all 64 given bytes.
    crypto_sign_seed_keypair(bytesOf(pk), bytesOf(sk), bytesOf(secretKey));
    const bool same = sk == secretKey;
    // The rebuilt copy of the secret key is wiped before it goes out of scope.
    sodium_memzero(sk.data(), size_t(sk.size()));
    return same ? pk : QByteArray();
#else
    return {};
#endif
}

QByteArray signatureFile(const QByteArray& list, const QByteArray& secretKey) {
    // Refuses any 64 bytes whose second half is not the public key of their seed, and answers
    // empty without libsodium.
    if (publicKeyOf(secretKey).isEmpty()) return {};
    QByteArray signature(kSignatureBytes, '\0');
#ifdef KORVEL_HAVE_SODIUM
    crypto_sign_detached(bytesOf(signature), nullptr, bytesOf(list), quint64(list.size()), bytesOf(secretKey));
#else
    Q_UNUSED(list);
#endif
    // One line of base64 and a line end, which verify trims again.
    return signature.toBase64() + '\n';
}

}  // namespace listsignature
