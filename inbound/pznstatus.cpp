#include "inbound/pznstatus.h"
#include "host/db/session.h"
#include "host/log/log.h"
#include "host/runtime/clock.h"
#include "host/settings/settings.h"
#include "host/log/journal.h"
#include "host/runtime/crashpoint.h"
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <optional>

namespace {
const QString kCrLf = QStringLiteral("\r\n");
// Further names tried after the usual one before the write is given up.
constexpr int kMaxExtraNames = 1000;

// Order ids and kind codes become part of a file name: only characters that
// cannot lead out of the folder.
void checkNamePart(const QString& value, const char* what) {
    static const QRegularExpression safe(QStringLiteral("^[0-9A-Za-z-]+$"));
    if (!safe.match(value).hasMatch())
        throw KorvelError(QStringLiteral("PZN bestand niet geschreven: ongeldig ") + QLatin1String(what) +
                          QStringLiteral(" '") + value + u'\'');
}

// A relative folder lies in the program folder, as the default "PZN" does.
QString folderOf(const QString& setting, const QString& programFolder) {
    if (setting.trimmed().isEmpty())
        throw KorvelError(QStringLiteral("PZN bestand niet geschreven: geen map ingesteld voor uitgaande bestanden"));
    const QString folder = QDir(programFolder).absoluteFilePath(QDir::fromNativeSeparators(setting));
    if (!QFileInfo(folder).isDir())
        throw KorvelError(QStringLiteral("PZN bestand niet geschreven: map ") + setting + QStringLiteral(" bestaat niet"));
    return folder;
}

bool taken(const QString& folder, const QString& name) { return QFileInfo::exists(QDir(folder).filePath(name)); }

bool holds(const QString& folder, const QString& name, const QByteArray& bytes) {
    QFile file(QDir(folder).filePath(name));
    return file.open(QIODevice::ReadOnly) && file.size() == bytes.size() && file.readAll() == bytes;
}
}  // namespace

PznStatus::PznStatus(DatabaseSession& session, const Settings& settings, Log& log, const Clock& clock,
                     const QString& programFolder)
    : session_(session), settings_(settings), log_(log), clock_(clock), programFolder_(programFolder) {
    session_.performers.set(Effect::StatusFile, [this](const QByteArray& data, const WorkKey&, bool again) {
        const QVariantList f = Effect::unpack(data);
        if (f.size() != 7) throw KorvelError(QStringLiteral("Bewaard PZN bestand onleesbaar"));
        const File file{f[0].toString(), f[1].toBool(), f[2].toString(), f[3].toString(), f[4].toDateTime(),
                        f[5].toByteArray(), f[6].toString()};
        if (again && written(file)) return;
        write(file);
    });
}

QString PznStatus::escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (c == U'&') out += QStringLiteral("&amp;");
        else if (c == U'<') out += QStringLiteral("&lt;");
        else if (c == U'>') out += QStringLiteral("&gt;");
        else if ((c < 0x20 && c != U'\t') || c == 0xFFFE || c == 0xFFFF || (c >= 0xD800 && c <= 0xDFFF))
            out += u'?';  // not an XML character, not even as a reference
        else if (c >= 0x7F && (c < 0xA0 || c > 0xFF))
            out += QStringLiteral("&#") + QString::number(quint32(c)) + u';';
        else out += QChar(char16_t(c));
    }
    return out;
}

QByteArray PznStatus::content(const QString& orderId, const QString& kindCode, const QString& comment,
                              const QString& xCoord, const QString& yCoord, const QDateTime& at) {
    const QString dateTime = at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    const QStringList lines{
        QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>"),
        QStringLiteral("<exchanges version=\"3.0\">"),
        QStringLiteral("<order_exchange>"),
        QStringLiteral("<actor>TAXIS</actor>"),
        QStringLiteral("<orderId>") + escaped(orderId) + QStringLiteral("</orderId>"),
        QStringLiteral("<taskevents>"),
        QStringLiteral("<taskevent>"),
        QStringLiteral("<taskevent_DateTime>") + dateTime + QStringLiteral("</taskevent_DateTime>"),
        QStringLiteral("<TaskEventKindCode>") + escaped(kindCode) + QStringLiteral("</TaskEventKindCode>"),
        QStringLiteral("<comment>") + escaped(comment) + QStringLiteral("</comment>"),
        QStringLiteral("<coordinates>"),
        QStringLiteral("<x_coord>") + escaped(xCoord) + QStringLiteral("</x_coord>"),
        QStringLiteral("<y_coord>") + escaped(yCoord) + QStringLiteral("</y_coord>"),
        QStringLiteral("</coordinates>"),
        QStringLiteral("</taskevent>"),
        QStringLiteral("</taskevents>"),
        QStringLiteral("</order_exchange>"),
        QStringLiteral("</exchanges>"),
    };
    // Every character is below 256 after escaping: one byte each.
    return (lines.join(kCrLf) + kCrLf).toLatin1();
}

QString PznStatus::fileName(const QString& kindCode, const QString& orderId, const QDateTime& at,
                            const QString& extra) {
    const QString seconds = QString::number(at.time().second());
    return QStringLiteral("Taxis_") + kindCode + u'_' + orderId + u'_' + seconds + QString::number(at.date().month()) +
           seconds + extra + QStringLiteral(".xml");
}

QString PznStatus::backupFolder(const QString& programFolder) {
    return QDir(programFolder).filePath(QStringLiteral("PZNXML/BACKUPS/UIT"));
}

QStringList PznStatus::folders() const {
    return {folderOf(settings_.text(QStringLiteral("xPZNUitgaand.Text")), programFolder_), backupFolder(programFolder_)};
}

void PznStatus::StatusXML(const QString& orderId, const QString& kindCode, const QString& comment,
                          const QString& xCoord, const QString& yCoord, const QString& writtenLine) {
    if (!settings_.checked(QStringLiteral("PZNActief.Checked"))) return;
    checkNamePart(kindCode, "soort");
    checkNamePart(orderId, "ordernummer");
    const QDateTime at = clock_.now();  // one reading for the content and the name
    const QByteArray bytes = content(orderId, kindCode, comment, xCoord, yCoord, at);
    const QString folder = folderOf(settings_.text(QStringLiteral("xPZNUitgaand.Text")), programFolder_);
    const bool backup = settings_.checked(QStringLiteral("PZNBackup.Checked"));
    // The other party collects the file at once: it appears only once the
    // event it reports has been committed.
    session_.effect({Effect::StatusFile,
                     Effect::pack({folder, backup, kindCode, orderId, at, bytes, writtenLine})});
}

QString PznStatus::nameOf(const File& file, int n) {
    return fileName(file.kindCode, file.orderId, file.at, n == 0 ? QString() : QString::number(n));
}

// A file written before a kill or a lost connection: one under one of its
// names with the same content, in the folder, or in the backups when the
// other party has collected it since. The backup that the kill kept from
// being written is written now.
bool PznStatus::written(const File& file) const {
    const auto nameIn = [&](const QString& folder) -> std::optional<QString> {
        for (int n = 0; n <= kMaxExtraNames; ++n) {
            const QString name = nameOf(file, n);
            if (!taken(folder, name)) return std::nullopt;
            if (holds(folder, name, file.bytes)) return name;
        }
        return std::nullopt;
    };
    const QString backups = backupFolder(programFolder_);
    if (const auto name = nameIn(file.folder)) {
        if (file.backup && !taken(backups, *name)) writeNewFile(backups, [&](int) { return *name; }, 1, file.bytes);
        return true;
    }
    return file.backup && nameIn(backups);
}

void PznStatus::write(const File& file) {
    const QString backups = backupFolder(programFolder_);
    // The copy keeps the name of the file sent, so a name must be free in
    // both folders.
    crashpoint::step("PZN bestand schrijven");
    const QString name = writeNewFile(file.folder, [&](int n) { return nameOf(file, n); }, kMaxExtraNames + 1,
                                      file.bytes,
                                      [&](const QString& candidate) { return file.backup && taken(backups, candidate); });
    if (!file.writtenLine.isEmpty()) log_.Logger(file.writtenLine);
    if (!file.backup) return;
    if (!QFileInfo(backups).isDir())
        throw KorvelError(QStringLiteral("PZN backup niet geschreven: map ") + QDir::toNativeSeparators(backups) +
                          QStringLiteral(" bestaat niet"));
    crashpoint::step("PZN backup schrijven");
    writeNewFile(backups, [&](int) { return name; }, 1, file.bytes);
}
