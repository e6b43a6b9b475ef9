#pragma once
#include <QHash>
#include <mutex>
#include <QObject>
#include <QStringList>
#include <optional>

// How a setting's value is held and written in the settings file.
enum class SettingForm { Text, Checked, ItemIndex, CommandTimeout, Attributes };

// The whole numbers a numeric setting accepts, from min to max inclusive, in
// its unit ("" for a count or a number without unit).
struct SettingRange {
    qint64 min = 0;
    qint64 max = 0;
    QString unit;

    // The number the text holds when all of it is one whole number within the
    // range (blanks around it allowed); nothing for an empty text, a text with
    // anything else in it, or a number outside the range.
    std::optional<qint64> read(const QString& text) const;
    // What the field accepts, for the operator: "een geheel getal van 1 tot en met 65535".
    QString hint() const;
};

struct SettingDef {
    QString name;          // field and property, as "RamPoort.Text"
    SettingForm form;
    QString defaultValue;  // in the model's value form (see Settings)
    bool stored;           // kept in the settings file
    QString caption;
    QString hint;
    QStringList choices;   // drop-down list entries, if any
    bool masked = false;   // shown with "*"
    QString tab;           // tab of the window that shows it; empty: not shown
    std::optional<SettingRange> range = {};  // numeric settings: what they accept

    // The caption, or the name for a setting without one.
    QString title() const { return caption.isEmpty() ? name : caption; }
};

// Every setting of the program, by its field name. Code reads a setting at
// the moment of use, so an edit takes effect at the following use.
//
// The window and the link read and write the settings on the main thread,
// the database work reads them on its own; a short lock around the values
// keeps each read whole. changed() is emitted on the thread that set the
// value, after the lock is let go.
//
// Values are held as text: Text as typed, Checked as "TRUE"/"FALSE",
// ItemIndex and CommandTimeout as decimal, Attributes as the names of the
// flags that are set, joined by ",".
class Settings : public QObject {
    Q_OBJECT
public:
    explicit Settings(QObject* parent = nullptr);

    // All settings: the stored ones first, in the order of the settings file,
    // then the ones that are not stored.
    static const QList<SettingDef>& definitions();
    static const SettingDef* find(const QString& name);
    static QStringList codeChoices();  // "000" .. "009"

    QString value(const QString& name) const;
    QString text(const QString& name) const { return value(name); }
    bool checked(const QString& name) const;
    // A numeric setting: its value when the text fits its range, else its
    // default. Never a part of a text ("54x00" is not 54).
    int integer(const QString& name) const;
    // The text of a numeric setting does not fit its range.
    bool misfits(const QString& name) const;

    // Sets a value and emits changed() when it differs. A list's text also
    // moves its position (-1 when the text is not in the list); a position
    // of 0 or more also sets the text, -1 leaves the text alone.
    void set(const QString& name, const QString& value);
    void setChecked(const QString& name, bool on) { set(name, on ? QStringLiteral("TRUE") : QStringLiteral("FALSE")); }
    void resetToDefaults();

signals:
    void changed(const QString& name);

private:
    void assign(const QString& name, const QString& value);
    void followDatabaseKind(const QString& kind);
    void readNumber(const QString& name, const QString& text);
    mutable std::mutex mutex_;  // around values_ and numbers_
    QHash<QString, QString> values_;
    QHash<QString, int> numbers_;  // numeric settings as read from their text
};
