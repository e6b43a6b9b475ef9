/*
 * Turns the fetched bytes of the update list into an UpdateList. decodeTextFile chooses the
 * encoding, and parse walks the lines, keeping key and value pairs only while inside the wanted
 * section. updateSectionFor derives that section's name from the program file. parse stores the
 * first value of each lower-cased key in a hash and then copies out the eight keys it knows, so
 * other keys are ignored and absent ones stay empty.
 */
#include "update/updatelist.h"
#include "host/base/codepage.h"
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

QString decodeTextFile(const QByteArray& bytes) {
    // Stateless, so hasError reflects this one conversion only.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    // One invalid sequence anywhere, such as a lone 0xE9 byte, sends the whole text to the
    // Windows-1252 decoder.
    if (utf8.hasError()) return fromCp1252(bytes);
    // The byte order mark is not blank to trimmed(), so if it stayed, the first line would not
    // start with "[" and its section header would be missed.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

// The directory is dropped before cutting at the first dot: "C:/a.b/App.v2.exe" gives "App".
QString updateSectionFor(const QString& programFile) { return QFileInfo(programFile).fileName().section(u'.', 0, 0); }

UpdateList UpdateList::parse(const QByteArray& text, const QString& section) {
    QHash<QString, QString> keys;  // lower-case name -> value
    bool inSection = false;
    for (QString line : decodeTextFile(text).split(u'\n')) {
        line = line.trimmed();  // also drops the CR of CR LF
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // Every bracket line resets inSection, so keys under any other section are skipped
            // until the wanted one appears again.
            inSection = close > 0 && line.mid(1, close - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Lines before the first header, lines without "=", and lines starting with "=" (an empty
        // name) are all skipped.
        if (!inSection || eq <= 0) continue;
        const QString name = line.left(eq).trimmed().toLower();
        // Only the first "=" splits the line, so "a = b=c " gives name "a" and value "b=c". A
        // repeated key, even in a repeated section, keeps its first value.
        if (!keys.contains(name)) keys.insert(name, line.mid(eq + 1).trimmed());
    }
    UpdateList list;
    list.version = keys.value(QStringLiteral("version"));
    list.downloadFileUrl = keys.value(QStringLiteral("downloadfileurl"));
    list.readmeFileUrl = keys.value(QStringLiteral("readmefileurl"));
    list.updatePageUrl = keys.value(QStringLiteral("updatepageurl"));
    list.crc32 = keys.value(QStringLiteral("crc32hash"));
    list.md5 = keys.value(QStringLiteral("md5hash"));
    list.sha1 = keys.value(QStringLiteral("sha1hash"));
    list.sha256 = keys.value(QStringLiteral("sha256hash"));
    return list;
}
