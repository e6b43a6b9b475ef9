#pragma once
#include <QDateTime>
#include <QString>
#include <memory>

class Settings;
class Log;

// The settings file "KorvelVela.xml": read once at start, stored into the
// in-memory document at the moments the program chooses, written once at
// the end. Keeps the order of existing elements and the ones it does not know.
class SettingsFile {
public:
    explicit SettingsFile(QString path);
    ~SettingsFile();

    // Reads the file when it exists and puts every stored value into the
    // settings; a value that cannot be converted keeps the current one. A
    // value its rule refuses is kept as written (and so written back) and
    // logged once; the default holds for its use until it is changed.
    // A file that cannot be parsed leaves every setting as it is, is moved
    // aside as path + ".defect-" + the journal stamp of now, and is logged.
    void restore(Settings& settings, Log& log, const QDateTime& now);
    // Copies every stored setting into the document.
    void store(const Settings& settings);
    // Writes the document in place of the file (through a temporary file),
    // unless the file is read-only or could not be read. Where the system has
    // file permissions the file is readable and writable by its owner only,
    // whatever it was before. Failures are not reported: the program ends all
    // the same.
    void write();

    bool storedSinceRestore() const { return stored_; }
    const QString& path() const { return path_; }

    // The element name of a setting: "RamPoort.Text" is "RamPoort_Text".
    static QString elementName(const QString& settingName);

private:
    struct Document;
    void setAside(Log& log, const QString& reason, const QDateTime& now);

    QString path_;
    std::unique_ptr<Document> doc_;
    bool stored_ = false;
    bool writable_ = true;
};
