#pragma once
#include <QString>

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
    // settings; a value that cannot be converted keeps the current one.
    void restore(Settings& settings, Log& log);
    // Copies every stored setting into the document.
    void store(const Settings& settings);
    // Writes the document in place of the file (through a temporary file).
    // Failures are not reported: the program ends all the same.
    void write();

    bool storedSinceRestore() const { return stored_; }
    const QString& path() const { return path_; }

private:
    struct Document;
    QString path_;
    Document* doc_;
    bool stored_ = false;
};
