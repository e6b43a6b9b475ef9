// sign-update --new-key FILE   makes a key pair: the secret key into FILE
//                              (readable by its owner only), the public key
//                              on the standard output.
// sign-update FILE LIST        signs the update list LIST with the secret
//                              key in FILE: writes LIST.sig beside it.
#include "update/listsignature.h"
#include <QFile>
#include <QSaveFile>
#include <cstdio>

namespace {
// Exit status for wrong arguments, kept apart from the 1 that fail() returns for failed work.
constexpr int kUsage = 2;

int fail(const QString& text) {
    // Returns 1 so callers can end with return fail(...).
    std::fputs(qPrintable(QStringLiteral("sign-update: ") + text + u'\n'), stderr);
    return 1;
}

int usage() {
    std::fputs("Gebruik: sign-update --new-key SLEUTELBESTAND\n"
               "         sign-update SLEUTELBESTAND UPDATELIJST\n",
               stderr);
    return kUsage;
}

int newKey(const QString& path) {
    const listsignature::KeyPair pair = listsignature::newKeyPair();
    // newKeyPair() gives an empty secret key when no pair can be made, and that is reported here.
    if (pair.secretKey.isEmpty()) return fail(QStringLiteral("geen sleutelpaar: libsodium is niet beschikbaar"));
    QFile file(path);
    // Made new with the owner's rights only, so the key is never readable by others.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(path + QStringLiteral(": ") + file.errorString() +
                    QStringLiteral(" (een bestaande sleutel wordt niet overschreven)"));
    // The secret key is stored as one Base64 line; sign() trims the newline again when reading.
    const QByteArray text = pair.secretKey.toBase64() + '\n';
    if (file.write(text) != text.size() || !file.flush()) {
        // A short write or a failed flush removes the file, so no truncated key stays behind. The
        // public key is printed only after the key file is complete.
        file.remove();
        return fail(path + QStringLiteral(": ") + file.errorString());
    }
    std::fputs(qPrintable(listsignature::toBase64(pair.publicKey) + u'\n'), stdout);
    return 0;
}

// error is set only when opening fails; callers test error rather than the result, because an
// empty file also returns an empty array.
QByteArray readAll(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return {};
    }
    return file.readAll();
}

int sign(const QString& keyPath, const QString& listPath) {
    QString error;
    const QByteArray keyText = readAll(keyPath, &error);
    if (!error.isEmpty()) return fail(error);
    const QByteArray secretKey = listsignature::fromBase64(keyText.trimmed());
    // publicKeyOf() returns empty for bytes that are not a secret key of this tool, so it serves
    // as the validity check of the key file.
    const QByteArray publicKey = listsignature::publicKeyOf(secretKey);
    if (publicKey.isEmpty()) return fail(keyPath + QStringLiteral(": geen geheime sleutel van sign-update"));
    // Only a warning; signing still goes on.
    if (QFile::permissions(keyPath) & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        std::fputs(qPrintable(QStringLiteral("sign-update: let op, %1 is leesbaar voor anderen\n").arg(keyPath)),
                   stderr);
    const QByteArray list = readAll(listPath, &error);
    if (!error.isEmpty()) return fail(error);
    // QSaveFile writes to a temporary file and replaces LIST.sig only on commit(), so a failed run
    // leaves any earlier signature untouched.
    QSaveFile out(listPath + QStringLiteral(".sig"));
    if (!out.open(QIODevice::WriteOnly) || out.write(listsignature::signatureFile(list, secretKey)) < 0 ||
        !out.commit())
        return fail(out.fileName() + QStringLiteral(": ") + out.errorString());
    std::fputs(qPrintable(QStringLiteral("%1 ondertekend met sleutel %2\n")
                              .arg(out.fileName(), listsignature::toBase64(publicKey))),
               stdout);
    return 0;
}
}  // namespace

int main(int argc, char* argv[]) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (args.size() == 2 && args[0] == u"--new-key") return newKey(args[1]);
    // A first argument starting with "--" never counts as a key file, so a mistyped option such as
    // "--newkey a" reaches usage().
    if (args.size() == 2 && !args[0].startsWith(u"--")) return sign(args[0], args[1]);
    return usage();
}
