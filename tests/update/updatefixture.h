#pragma once
#include "update/checksums.h"
#include "tests/update/httpserver.h"
#include "update/listsignature.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <utility>

// Helpers shared by the update tests: list texts and their signatures,
// installation files, the updater stand-in that records how it was called.
namespace updatetest {

const QString kListPath = QStringLiteral("/rezadovodi/KorvelVela/Updates.txt");

using Keys = QList<std::pair<QString, QString>>;

// An update list with one section of these keys, lines ending in eol.
inline QByteArray listText(const Keys& keys, const QByteArray& eol = "\n",
                           const QString& section = QStringLiteral("KorvelVela")) {
    QByteArray text = "; update list" + eol + "[Other]" + eol + "Version=99.0.0.0" + eol;
    text += '[' + section.toLatin1() + ']' + eol;
    for (const auto& [key, value] : keys) text += key.toUtf8() + '=' + value.toUtf8() + eol;
    return text;
}

// Bytes of an installation file of the given size.
inline QByteArray installer(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) data[i] = char((i * 31 + i / 7) & 0xFF);
    return data;
}

inline QString md5Of(const QByteArray& d) {
    return QString::fromLatin1(QCryptographicHash::hash(d, QCryptographicHash::Md5).toHex());
}
inline QString sha1Of(const QByteArray& d) {
    return QString::fromLatin1(QCryptographicHash::hash(d, QCryptographicHash::Sha1).toHex());
}
inline QString sha256Of(const QByteArray& d) {
    return QString::fromLatin1(QCryptographicHash::hash(d, QCryptographicHash::Sha256).toHex());
}
inline QString crcOf(const QByteArray& d) { return QStringLiteral("%1").arg(crc32(d), 8, 16, QLatin1Char('0')); }

// A publisher of the test's own: a new key pair that signs the lists it serves.
struct TestPublisher {
    listsignature::KeyPair pair = listsignature::newKeyPair();
    QString publicKey() const { return listsignature::toBase64(pair.publicKey); }
    QByteArray sign(const QByteArray& list) const { return listsignature::signatureFile(list, pair.secretKey); }
    // The list and its signature file beside it on the server.
    void serve(TestHttpServer& server, const QByteArray& list) const {
        server.serve(kListPath, TestHttpServer::ok(list));
        server.serve(kListPath + QStringLiteral(".sig"), TestHttpServer::ok(sign(list)));
    }
};

inline QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

inline void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(data);
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The updater stand-in in the program folder: a script that appends one line
// per call, "call", then one "arg:" line per argument, to updater-calls.txt.
inline void writeUpdater(const QString& folder) {
    const QString path = folder + QStringLiteral("/KorvelUpdater");
    writeFile(path,
              "#!/bin/sh\n"
              "out=\"$(dirname \"$0\")/updater-calls.txt\"\n"
              "echo call >> \"$out\"\n"
              "for a in \"$@\"; do printf 'arg:%s\\n' \"$a\" >> \"$out\"; done\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

inline QStringList updaterCalls(const QString& folder) {
    return QString::fromUtf8(readFile(folder + QStringLiteral("/updater-calls.txt"))).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace updatetest
