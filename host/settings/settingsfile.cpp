#include "host/settings/settingsfile.h"
#include "host/log/journal.h"
#include "host/log/log.h"
#include "host/settings/settings.h"
#include "host/settings/xmltree.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
const QString kRoot = QStringLiteral("Configuration");
const QString kForm = QStringLiteral("Hoofdscherm");
const QString kFormVersion = QStringLiteral("FormVersion");
const QString kTrue = QStringLiteral("TRUE");
const QString kFalse = QStringLiteral("FALSE");
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

XmlElement freshRoot() { return XmlElement{kRoot, {}, {}, {}}; }

std::optional<int> decimal(const QString& text) {
    bool ok = false;
    int v = text.toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// TRUE/YES/Y and FALSE/NO/N in any case, otherwise an integer, non-zero true.
std::optional<bool> boolean(const QString& text) {
    const QString t = text.toUpper();
    if (t == QLatin1String("TRUE") || t == QLatin1String("YES") || t == QLatin1String("Y")) return true;
    if (t == QLatin1String("FALSE") || t == QLatin1String("NO") || t == QLatin1String("N")) return false;
    if (auto n = decimal(text)) return *n != 0;
    return std::nullopt;
}

// The flags of a set as the model holds them: the set ones joined by ",",
// in the order of the definition.
QString restoredFlags(const SettingDef& def, const QString& current, const XmlElement& e) {
    const QStringList on = current.split(u',', Qt::SkipEmptyParts);
    QStringList result;
    for (const QString& flag : def.choices) {
        bool set = on.contains(flag);
        if (const XmlElement* c = e.child(flag))
            if (auto b = boolean(c->text)) set = *b;
        if (set) result << flag;
    }
    return result.join(u',');
}

// The model value of a stored element, or nothing when it cannot be converted.
std::optional<QString> restoredValue(const SettingDef& def, const QString& current, const XmlElement& e) {
    switch (def.form) {
    case SettingForm::Text:
        return e.text;
    case SettingForm::Checked:
        if (auto b = boolean(e.text)) return *b ? kTrue : kFalse;
        return std::nullopt;
    case SettingForm::ItemIndex:
        if (auto n = decimal(e.text); n && *n >= -1 && *n < def.choices.size()) return QString::number(*n);
        return std::nullopt;
    case SettingForm::CommandTimeout:
        if (def.rule) return e.text;  // kept as written; its rule decides its use
        if (auto n = decimal(e.text)) return QString::number(*n);
        return std::nullopt;
    case SettingForm::Attributes:
        return restoredFlags(def, current, e);
    }
    return std::nullopt;
}

void storeValue(const SettingDef& def, const QString& value, XmlElement& e) {
    if (def.form != SettingForm::Attributes) {
        e.children.clear();
        e.text = value;
        return;
    }
    e.text.clear();
    const QStringList on = value.split(u',', Qt::SkipEmptyParts);
    for (const QString& flag : def.choices) e.ensureChild(flag).text = on.contains(flag) ? kTrue : kFalse;
}

// A value its rule refuses: said once, with what holds instead.
void logMisfit(Log& log, const SettingDef& def, const QString& text) {
    log.Logger(QStringLiteral("M-> Instelling \"%1\" in het instellingenbestand heeft de waarde \"%2\", maar verwacht "
                              "%3; de standaardwaarde \"%4\" wordt gebruikt tot de instelling wordt gewijzigd")
                   .arg(def.title(), text, def.rule->hint(), def.defaultValue));
}

bool isReadOnly(const QString& path) {
    QFileInfo info(path);
    return info.exists() && !(info.permissions() & QFileDevice::WriteOwner);
}
}  // namespace

struct SettingsFile::Document {
    XmlElement root = freshRoot();
};

SettingsFile::SettingsFile(QString path) : path_(std::move(path)), doc_(new Document) {}
SettingsFile::~SettingsFile() = default;

QString SettingsFile::elementName(const QString& settingName) {
    QString name = settingName;
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'-')) c = u'_';
    return name;
}

void SettingsFile::restore(Settings& settings, Log& log, const QDateTime& now) {
    doc_->root = freshRoot();
    stored_ = false;
    writable_ = true;
    QFile file(path_);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        writable_ = false;  // what cannot be read is not overwritten
        log.Logger(QStringLiteral("M-> Instellingenbestand %1 kan niet worden gelezen: %2; standaardinstellingen gebruikt")
                       .arg(QDir::toNativeSeparators(path_), file.errorString()));
        return;
    }
    QString error;
    std::optional<XmlElement> root = parseXml(file.readAll(), &error);
    file.close();
    if (root && root->name != kRoot) error = QStringLiteral("hoofdelement is geen %1").arg(kRoot);
    if (!root || root->name != kRoot) {
        setAside(log, error, now);
        return;
    }
    doc_->root = std::move(*root);

    const XmlElement* form = doc_->root.child(kForm);
    if (!form) return;
    const XmlElement* version = form->child(kFormVersion);
    if (version && decimal(version->text).value_or(0) < 0) return;
    QList<const SettingDef*> restored;
    for (const SettingDef& def : Settings::definitions()) {
        if (!def.stored) continue;
        const XmlElement* e = form->child(elementName(def.name));
        if (!e) continue;
        if (auto value = restoredValue(def, settings.value(def.name), *e)) settings.set(def.name, *value);
        restored << &def;
    }
    // Said once the whole file is read: a list's position may still have
    // replaced its text.
    for (const SettingDef* def : restored)
        if (settings.misfits(def->name)) logMisfit(log, *def, settings.value(def->name));
}

void SettingsFile::setAside(Log& log, const QString& reason, const QDateTime& now) {
    const QString aside = path_ + QStringLiteral(".defect-") + journalStamp(now);
    QFile::remove(aside);
    const bool moved = QFile::rename(path_, aside);
    writable_ = moved;
    log.Logger(QStringLiteral("M-> Instellingenbestand %1 is onleesbaar (%2); standaardinstellingen gebruikt")
                   .arg(QDir::toNativeSeparators(path_), reason));
    log.Logger(moved ? QStringLiteral("M-> Het onleesbare instellingenbestand is bewaard als ") +
                           QDir::toNativeSeparators(aside)
                     : QStringLiteral("M-> Het onleesbare instellingenbestand kon niet opzij worden gezet en wordt "
                                      "niet overschreven"));
}

void SettingsFile::store(const Settings& settings) {
    XmlElement& form = doc_->root.ensureChild(kForm);
    form.ensureChild(kFormVersion).text = QStringLiteral("0");
    for (const SettingDef& def : Settings::definitions())
        if (def.stored) storeValue(def, settings.value(def.name), form.ensureChild(elementName(def.name)));
    stored_ = true;
}

void SettingsFile::write() {
    if (!writable_ || isReadOnly(path_)) return;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return;
    // The file holds the database password and the network key: readable by
    // its owner only. Set on the temporary file before anything is written,
    // so the rename keeps it and no reader ever sees the content unprotected.
    file.setPermissions(kOwnerOnly);
    file.write(writeXml(doc_->root));
    file.commit();  // a failure leaves the old file in place; it is not reported
}
