#include "host/window/settingsbinder.h"
#include "host/log/guard.h"
#include "host/log/log.h"
#include "host/settings/settings.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

SettingsBinder::SettingsBinder(Settings& settings, Log& log, QObject* parent)
    : QObject(parent), settings_(settings), log_(log) {
    connect(&settings, &Settings::changed, this, &SettingsBinder::settingChanged);
}

QString SettingsBinder::fieldName(const QString& settingName) {
    return settingName.left(settingName.indexOf(u'.'));
}

QList<const SettingDef*> SettingsBinder::fieldsOn(const QString& tab) {
    QList<const SettingDef*> defs;
    for (const SettingDef& def : Settings::definitions())
        if (def.tab == tab) defs.append(&def);
    return defs;
}

QWidget* SettingsBinder::field(const SettingDef& def) {
    QWidget* w = def.form == SettingForm::Checked ? static_cast<QWidget*>(checkBox(def))
                 : def.choices.isEmpty()          ? static_cast<QWidget*>(lineEdit(def))
                                                  : static_cast<QWidget*>(comboBox(def));
    w->setObjectName(fieldName(def.name));
    if (w->toolTip().isEmpty()) w->setToolTip(def.hint);
    showers_.value(def.name)();
    return w;
}

QLabel* SettingsBinder::label(const SettingDef& def, QWidget* field) {
    if (def.caption.isEmpty() || def.form == SettingForm::Checked) return nullptr;
    auto* label = new QLabel(def.caption);
    label->setBuddy(field);
    label->setToolTip(def.hint);
    return label;
}

QCheckBox* SettingsBinder::checkBox(const SettingDef& def) {
    auto* box = new QCheckBox(def.caption);
    const QString name = def.name;
    connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
        store(name, on ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    });
    onChanged(name, box, [this, box, name] { box->setChecked(settings_.checked(name)); });
    return box;
}

QComboBox* SettingsBinder::comboBox(const SettingDef& def) {
    auto* box = new QComboBox;
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);  // a typed code stays a typed code
    box->addItems(def.choices);
    const QString name = def.name;
    connect(box, &QComboBox::currentTextChanged, this, [this, name](const QString& text) { store(name, text); });
    onChanged(name, box, [this, box, name] {
        const QString value = settings_.text(name);
        if (box->currentText() == value) return;
        const int index = box->findText(value);
        index >= 0 ? box->setCurrentIndex(index) : box->setEditText(value);
    });
    return box;
}

QLineEdit* SettingsBinder::lineEdit(const SettingDef& def) {
    auto* edit = new QLineEdit;
    if (def.masked) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // shown as "*"
    }
    const QString name = def.name;
    if (def.range) {
        edit->setToolTip(def.hint.isEmpty() ? def.range->hint() : def.hint + u'\n' + def.range->hint());
        // Marked as typed; taken when the edit is done (Enter, or the focus
        // moves on), so a number typed digit by digit is never used half way.
        connect(edit, &QLineEdit::textEdited, this,
                [this, &def, edit](const QString& text) { mark(def, edit, def.range->read(text).has_value()); });
        connect(edit, &QLineEdit::editingFinished, this, [this, &def, edit] { storeIfFits(def, edit, edit->text()); });
    } else {
        connect(edit, &QLineEdit::textChanged, this, [this, name](const QString& text) { store(name, text); });
    }
    onChanged(name, edit, [this, edit, name, &def] {
        const QString value = settings_.text(name);
        if (edit->text() != value) edit->setText(value);
        if (def.range) mark(def, edit, !settings_.misfits(name));
    });
    return edit;
}

QWidget* SettingsBinder::withHint(const SettingDef& def, QWidget* shown) {
    if (!def.range) return shown;
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(shown);
    auto* hint = new QLabel(row);
    hint->setObjectName(fieldName(def.name) + QStringLiteral("Hint"));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #b00000"));
    hint->hide();
    layout->addWidget(hint);
    hints_.insert(def.name, hint);
    settingChanged(def.name);  // a value the file brought shows marked at once
    return row;
}

void SettingsBinder::storeIfFits(const SettingDef& def, QLineEdit* edit, const QString& text) {
    const bool fits = def.range->read(text).has_value();
    mark(def, edit, fits);
    if (fits) store(def.name, text);
}

void SettingsBinder::mark(const SettingDef& def, QLineEdit* edit, bool fits) {
    edit->setProperty("geweigerd", !fits);
    edit->setStyleSheet(fits ? QString() : QStringLiteral("QLineEdit { border: 2px solid #c00000; background: #fff0f0; }"));
    QLabel* hint = hints_.value(def.name);
    if (!hint) return;
    if (!fits)
        hint->setText(QStringLiteral("Geweigerd: verwacht %1; in gebruik blijft %2")
                          .arg(def.range->hint())
                          .arg(settings_.integer(def.name)));
    hint->setVisible(!fits);
}

void SettingsBinder::store(const QString& name, const QString& value) {
    guarded(log_, [&] { settings_.set(name, value); });
}

void SettingsBinder::onChanged(const QString& name, QWidget* field, std::function<void()> show) {
    showers_.insert(name, [this, field = QPointer<QWidget>(field), show = std::move(show)] {
        if (field) guarded(log_, show);
    });
}

void SettingsBinder::settingChanged(const QString& name) {
    auto it = showers_.constFind(name);
    if (it != showers_.cend()) (*it)();
}
