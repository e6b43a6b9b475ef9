#pragma once
#include "settings.h"
#include <QHash>
#include <QObject>
#include <functional>

class Context;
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
    explicit SettingsBinder(Context& ctx, QObject* parent = nullptr);

    // A check box for Checked, an editable drop-down list when the setting
    // has choices, else an edit field (masked where the setting says so).
    QWidget* field(const SettingDef& def);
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
    void onChanged(const QString& name, QWidget* field, std::function<void()> show);
    void settingChanged(const QString& name);

    Context& ctx_;
    QHash<QString, std::function<void()>> showers_;
};
