#pragma once
#include "host/settings/settings.h"
#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

class Settings;
class Log;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

// Makes the window's field for a setting and keeps both in step: an edit of
// the field sets the setting, a change of the setting (a restore, another
// field) shows in the field. Fields are named after their setting without
// the property ("RamPoort" for RamPoort.Text).
//
// A field whose setting has a rule takes only what the rule accepts. A value
// it refuses (typed, or brought by the settings file) is marked in the field
// (property "geweigerd", a red background) and said in the field's tooltip
// and in the status line of its tab; nothing is added beside or below the
// field, so no field ever moves or shrinks because of it.
class SettingsBinder : public QObject {
    Q_OBJECT
public:
    explicit SettingsBinder(Settings& settings, Log& log, QObject* parent = nullptr);

    // A check box for Checked, a drop-down list when the setting has choices
    // (editable unless its rule is the list itself), else an edit field
    // (masked where the setting says so). A field whose setting does not
    // apply (Settings::applies) is disabled while it does not.
    QWidget* field(const SettingDef& def);
    // The status line of a tab: one line of fixed height, always in place,
    // that names the refused values of the tab's fields (cut short with "…"
    // where it is too long; its tooltip has them all, one per line).
    QLabel* refusals(const QString& tab);
    // The caption of a field that is not a check box; null without caption.
    // It greys with its field.
    static QLabel* label(const SettingDef& def, QWidget* field);
    static QString fieldName(const QString& settingName);
    // The settings shown on a tab, in the order of the settings list.
    static QList<const SettingDef*> fieldsOn(const QString& tab);

private:
    QCheckBox* checkBox(const SettingDef& def);
    QComboBox* comboBox(const SettingDef& def);
    QComboBox* fixedList(const SettingDef& def);
    QLineEdit* lineEdit(const SettingDef& def);
    // Typed text of a field with a rule: marked as typed, taken when the
    // edit is done (Enter, or the focus moves on) and only when it fits,
    // so that nothing is used half way.
    void checkTyping(const SettingDef& def, QWidget* field, QLineEdit* edit);
    void store(const QString& name, const QString& value);
    void mark(const SettingDef& def, QWidget* field, bool accepted);
    void showRefusals(const QString& tab);
    void onChanged(const QString& name, QWidget* field, std::function<void()> show);
    void settingChanged(const QString& name);
    void followApplies();

    Settings& settings_;
    Log& log_;
    QHash<QString, std::function<void()>> showers_;
    QHash<QString, QPointer<QWidget>> fields_;   // by setting name
    QHash<QString, QString> refused_;            // what each refused field says, by setting name
    QHash<QString, QPointer<QLabel>> statusLines_;  // by tab
};
