// The settings file: whatever file is read, writing the settings and reading
// them back gives the same settings; settings set to any values come back
// from the written file (less the characters XML cannot carry).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "host/log/log.h"
#include "host/settings/settings.h"
#include "host/settings/settingsfile.h"
#include "tests/fuzz/fuzzcheck.h"

namespace {
const QDateTime kNow(QDate(2026, 3, 14), QTime(12, 0, 0));

// The settings file is written through QSaveFile, which syncs it to disk on
// every commit: a folder in memory, where the system has one, keeps the
// runs quick.
QString path() {
    static const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/korvel-fuzz-XXXXXX"));
    return dir.path() + QStringLiteral("/KorvelVela.xml");
}

void writeFile(const QByteArray& bytes) {
    QDir dir = QFileInfo(path()).dir();
    for (const QString& name : dir.entryList(QDir::Files)) dir.remove(name);
    QFile file(path());
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    file.write(bytes);
}

QByteArray readFile() {
    QFile file(path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Restores the file into fresh defaults and checks each stored setting.
void checkRestored(const Settings& expected, const QString& context) {
    FixedClock clock(kNow);
    Log log(clock);
    Settings got;
    SettingsFile(path()).restore(got, log, kNow);
    for (const SettingDef& def : Settings::definitions()) {
        if (!def.stored) continue;
        FUZZ_CHECK(got.value(def.name) == expected.value(def.name),
                   def.name + QStringLiteral(": ") + got.value(def.name) + QStringLiteral(" <> ") +
                       expected.value(def.name) + QStringLiteral(" in ") + context);
    }
}

// Any file: what is restored, stored and written reads back the same, and a
// second write gives the same bytes.
void readWriteRead(const QByteArray& bytes) {
    writeFile(bytes);
    FixedClock clock(kNow);
    Log log(clock);
    Settings first;
    SettingsFile file(path());
    file.restore(first, log, kNow);
    file.store(first);
    file.write();
    const QByteArray written = readFile();
    checkRestored(first, QString::fromLatin1(written));
    SettingsFile again(path());
    Settings second;
    again.restore(second, log, kNow);
    again.store(second);
    again.write();
    FUZZ_CHECK(readFile() == written, QString::fromLatin1(readFile()));
}

bool allowedInXml(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Built character by character: QString::fromUcs4 would take a leading
// U+FEFF for a byte-order mark and drop it.
QString carried(const QString& text) {
    QString kept;
    for (char32_t c : text.toUcs4())
        if (allowedInXml(c)) kept += QChar::fromUcs4(c);
    return kept;
}

// Any values, set as the window sets them: written and read back, each
// setting is what was set, less the characters that XML cannot carry.
void setWriteRead(FuzzInput& in) {
    Settings set, expected;
    auto both = [&](const QString& name, const QString& value, const QString& carriedValue) {
        set.set(name, value);
        expected.set(name, carriedValue);
    };
    for (const SettingDef& def : Settings::definitions()) {
        if (!def.stored || in.byte() % 2 == 0) continue;
        QString value;
        switch (def.form) {
            case SettingForm::Text: {
                const QByteArray raw = in.bytes(40);
                value = QString(reinterpret_cast<const QChar*>(raw.constData()), raw.size() / 2);
                break;
            }
            case SettingForm::Checked:
                value = in.byte() % 2 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                break;
            case SettingForm::ItemIndex:
                value = QString::number(int(in.byte() % (def.choices.size() + 1)) - 1);
                break;
            case SettingForm::CommandTimeout:
                value = QString::number(int32_t(in.number()));
                break;
            case SettingForm::Attributes: {
                const uint8_t mask = in.byte();
                QStringList on;
                for (qsizetype i = 0; i < def.choices.size(); ++i)
                    if (mask & (1u << (i % 8))) on << def.choices[i];
                value = on.join(u',');
                break;
            }
        }
        both(def.name, value, carried(value));
    }
    writeFile({});
    QFile::remove(path());
    SettingsFile file(path());
    file.store(set);
    file.write();
    checkRestored(expected, QString::fromLatin1(readFile()));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readWriteRead(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    FuzzInput in(data, size);
    setWriteRead(in);
    return 0;
}
