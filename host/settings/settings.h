#pragma once
#include <QHash>
#include <mutex>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <optional>

// How a setting's value is held and written in the settings file.
enum class SettingForm { Text, Checked, ItemIndex, CommandTimeout, Attributes };

// What a setting accepts. The window's field, the settings file and the
// program's use all go by it: a value it refuses is marked in the field,
// logged once when the settings file brings it, and never used; the
// setting's default holds instead.
struct SettingRule {
    enum class Kind {
        WholeNumber,  // a whole number from min to max inclusive, in unit
        OneOf,        // exactly one of texts (a fixed list, a character of a set)
        Pattern,      // a text that pattern matches as a whole, as described
    };
    Kind kind = Kind::WholeNumber;
    qint64 min = 0;
    qint64 max = 0;
    QString unit;        // "" for a count or a number without unit
    QStringList texts;
    QRegularExpression pattern;  // matched against the whole text
    QString description; // what the pattern accepts, for the operator

    static SettingRule wholeNumber(qint64 min, qint64 max, QString unit = {});
    static SettingRule oneOf(QStringList texts);
    static SettingRule matching(QString pattern, QString description);

    bool accepts(const QString& text) const;
    // The number the text holds when all of it is one whole number within
    // the range (blanks around it allowed); nothing for any other text, and
    // for a rule that is not a whole number.
    std::optional<qint64> read(const QString& text) const;
    // What the field accepts, for the operator: een geheel getal van 1 tot
    // en met 65535; "." of ","; drie cijfers, zoals 004.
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
    std::optional<SettingRule> rule = {};  // what it accepts; none: any text

    // The caption; else the hint, else the name.
    QString title() const { return !caption.isEmpty() ? caption : !hint.isEmpty() ? hint : name; }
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

    // The value as held: as typed, or as the settings file wrote it.
    QString value(const QString& name) const;
    // The value in force, which the program uses: the value when its rule
    // accepts it, else the default. Never a part of a text.
    QString text(const QString& name) const;
    bool checked(const QString& name) const;
    // A whole-number setting: its number in force ("54x00" is not 54, it is
    // the default). Another setting: the leading digits of its text.
    int integer(const QString& name) const;
    // The value held is one the setting's rule refuses.
    bool misfits(const QString& name) const;
    // The setting takes part in the program's work: the fields of a database
    // server do not while the database is an SQLite file.
    bool applies(const QString& name) const;

    // Sets a value and emits changed() when it differs. A list's text also
    // moves its position (-1 when the text is not in the list); a position
    // of 0 or more also sets the text, -1 leaves the text alone.
    void set(const QString& name, const QString& value);
    void setChecked(const QString& name, bool on) { set(name, on ? QStringLiteral("TRUE") : QStringLiteral("FALSE")); }
    void resetToDefaults();

signals:
    void changed(const QString& name);

private:
    // A value and what is in force of it, worked out once when it is set.
    struct Held {
        QString value;
        QString inForce;
        int number = 0;
    };
    void assign(const QString& name, const QString& value);
    void followDatabaseKind(const QString& kind);
    static Held held(const QString& name, const QString& value);
    const Held& heldLocked(const QString& name) const;
    mutable std::mutex mutex_;  // around values_
    QHash<QString, Held> values_;
};
