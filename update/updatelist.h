#pragma once
#include <QByteArray>
#include <QString>

// The keys of the update list, read from the section named after the
// program file. A missing key is the empty text.
struct UpdateList {
    QString version;          // "Version"
    QString downloadFileUrl;  // "DownloadFileURL"
    QString readmeFileUrl;    // "ReadmeFileURL"
    QString updatePageUrl;    // "UpdatePageURL"
    QString crc32;            // "CRC32Hash"
    QString md5;              // "MD5Hash"
    QString sha1;             // "SHA1Hash"
    QString sha256;           // "SHA256Hash"

    // Reads an INI-style text (LF or CR LF line ends, UTF-8 or Windows-1252).
    // Section and key names match in any case; the first occurrence counts;
    // values are taken as they stand, without the blanks around them.
    static UpdateList parse(const QByteArray& text, const QString& section);
};

// The section name for a program file: its name up to the first ".".
QString updateSectionFor(const QString& programFile);

// Decodes a text file as UTF-8 when it is valid UTF-8, else as Windows-1252.
QString decodeTextFile(const QByteArray& bytes);
