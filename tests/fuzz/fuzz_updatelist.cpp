// The update list reader: keys written into the program's section come back
// as written (without the blanks around them), in UTF-8 or Windows-1252, with
// LF or CR LF line ends, whatever other sections hold; any text reads the same
// with either line end, and every value it gives stands in the text. Any text
// taken as a signature file is refused for the list, and base64 is read in
// its one canonical spelling only.
#include <QStringDecoder>
#include <QStringList>

#include "host/base/codepage.h"
#include "update/listsignature.h"
#include "update/updatelist.h"
#include "tests/fuzz/fuzzcheck.h"

namespace {
const QString kSection = QStringLiteral("KorvelVela");
const QStringList kKeys = {"Version",   "DownloadFileURL", "ReadmeFileURL", "UpdatePageURL",
                           "CRC32Hash", "MD5Hash",         "SHA1Hash",      "SHA256Hash"};

QStringList values(const UpdateList& l) {
    return {l.version, l.downloadFileUrl, l.readmeFileUrl, l.updatePageUrl, l.crc32, l.md5, l.sha1, l.sha256};
}

bool isValidUtf8(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8(bytes));
    return !utf8.hasError();
}

// Any text: the same with LF or CR LF; each value trimmed, on one line, in the text.
void anyText(const QByteArray& bytes) {
    const UpdateList list = UpdateList::parse(bytes, kSection);
    QByteArray crlf = bytes;
    crlf.replace("\n", "\r\n");
    if (!bytes.contains('\r'))
        FUZZ_CHECK(values(UpdateList::parse(crlf, kSection)) == values(list), values(list).join(u'|'));
    const QString text = decodeTextFile(bytes);
    for (const QString& v : values(list)) {
        FUZZ_CHECK(v == v.trimmed() && !v.contains(u'\n'), v);
        FUZZ_CHECK(text.contains(v), v);
    }
}

// No text signs a list for a key nobody holds the secret of (the built-in
// placeholder's); what base64 decoding accepts encodes back to itself.
void anySignature(const QByteArray& bytes) {
    static const QByteArray key = listsignature::publicKey(listsignature::builtInKey());
    FUZZ_CHECK(!listsignature::verify("[KorvelVela]\nVersion=9\n", bytes, {key}).isEmpty(), QString::fromLatin1(bytes));
    const QByteArray decoded = listsignature::fromBase64(bytes);
    if (!decoded.isEmpty()) FUZZ_CHECK(decoded.toBase64() == bytes, QString::fromLatin1(bytes));
}

// A value of the program's section, made from the input: one line, any
// character of Windows-1252.
QString valueText(FuzzInput& in) {
    QString v = fromCp1252(in.bytes(30));
    v.replace(u'\n', u' ').replace(u'\r', u' ');
    return v;
}

// A written list: another section with the same keys before and after, the
// section name in another case, blanks around names and values.
void writtenListComesBack(FuzzInput& in) {
    const uint8_t form = in.byte();
    QStringList expected;
    QString text = QStringLiteral("; update list\n[Other]\nVersion=9.9.9.9\n[ ") +
                   (form & 1 ? kSection.toUpper() : kSection) + QStringLiteral(" ]\n");
    for (const QString& key : kKeys) {
        const QString value = valueText(in);
        expected << value.trimmed();
        text += (form & 2 ? key.toLower() : key) + QStringLiteral(" = ") + value + u'\n';
        text += key + QStringLiteral("=second\n");  // the first occurrence counts
    }
    text += QStringLiteral("[Next]\nVersion=0\n");
    if (form & 4) text.replace(u'\n', QStringLiteral("\r\n"));
    QByteArray bytes;
    if (form & 8)
        bytes = "\xEF\xBB\xBF" + text.toUtf8();
    else if (form & 16)
        bytes = text.toUtf8();
    else
        bytes = toCp1252(text);
    // Windows-1252 bytes that happen to be valid UTF-8 are read as UTF-8.
    if (!(form & 24) && isValidUtf8(bytes) && text != QString::fromUtf8(bytes)) return;
    const QStringList got = values(UpdateList::parse(bytes, kSection));
    FUZZ_CHECK(got == expected, got.join(u'|') + QStringLiteral(" <> ") + expected.join(u'|'));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    anyText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    anySignature(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    FuzzInput in(data, size);
    writtenListComesBack(in);
    return 0;
}
