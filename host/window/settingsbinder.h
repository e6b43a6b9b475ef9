#pragma once
#include "host/settings/settings.h"
#include <QHash>
#include <QObject>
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
class SettingsBinder : public QObject {
    Q_OBJECT
public:
    explicit SettingsBinder(Settings& settings, Log& log, QObject* parent = nullptr);

    // A check box for Checked, an editable drop-down list when the setting
    // has choices, else an edit field (masked where the setting says so).
    QWidget* field(const SettingDef& def);
    // The field's row as shown, with the Dutch hint below it for a numeric
    // setting: shown while the field holds a value its setting refuses.
    // Other settings get the row as it is.
    QWidget* withHint(const SettingDef& def, QWidget* shown);
    // The caption of a field that is not a check box; null without caption.
    static QLabel* label(const SettingDef& def, QWidget* field);
    static QString fieldName(const QString& settingName);
    // The settings shown on a tab, in the order of the settings list.
    static QList<const SettingDef*> fieldsOn(const QString& tab);

private:
    QCheckBox* checkBox(const SettingDef& def);
    QComboBox* comboBox(const SettingDef& def);
    QLineEdit* lineEdit(const SettingDef& def);
    void store(const QString& name, const QString& value);
    // A numeric field: what is typed reaches the setting when the edit is
    // done and only when it fits the range; otherwise the field is marked
    // and its hint shown.
    void storeIfFits(const SettingDef& def, QLineEdit* edit, const QString& text);
    void mark(const SettingDef& def, QLineEdit* edit, bool fits);
    void onChanged(const QString& name, QWidget* field, std::function<void()> show);
    void settingChanged(const QString& name);

    Settings& settings_;
    Log& log_;
    QHash<QString, std::function<void()>> showers_;
    QHash<QString, QLabel*> hints_;
};
