/*
 * Builds the widgets for setting fields and keeps them in step with the settings model in both
 * directions. A field's edits reach the settings through store. Each field also registers a shower
 * under its setting name that redraws it from the model, and settingChanged runs that shower when
 * the model reports a change. Fields with a rule check what is typed, mark a refused value in
 * colour and tooltip, and list it on their tab's status line. A change of the database kind
 * re-enables each field by whether it still applies.
 */
#include "host/window/settingsbinder.h"
#include "host/log/guard.h"
#include "host/log/log.h"
#include "host/settings/settings.h"
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>

namespace {
const QString kDatabaseKind = QStringLiteral("xDatabaseSoort.Text");
const QColor kRefusedBackground(0xff, 0xe0, 0xe0);
const QColor kRefusedText(0xa0, 0x00, 0x00);

// One line that keeps its height whatever it says: a long text is cut short
// with "…"; the tooltip holds it whole.
class StatusLine : public QLabel {
public:
    StatusLine() {
        // An Ignored horizontal policy keeps a long text from widening the window. The fixed
        // height comes from the font.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(fontMetrics().height() + 4);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, kRefusedText);
        setPalette(p);
    }
    void say(const QStringList& lines) {
        // The label shows all lines on one row, while the tooltip shows one line each.
        full_ = lines.join(QStringLiteral("  |  "));
        setToolTip(lines.join(u'\n'));
        cut();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // The width has changed, so the text is cut again to fit it.
        cut();
    }

private:
    void cut() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, width())); }
    QString full_;
};

// A caption greys with its field.
class EnabledFollower : public QObject {
public:
    // The label is the follower's parent, so the follower is deleted with it. The label takes the
    // field's current state at once.
    EnabledFollower(QLabel* label, QWidget* field) : QObject(label), label_(label), field_(field) {
        label->setEnabled(field->isEnabled());
        field->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == field_ && event->type() == QEvent::EnabledChange) label_->setEnabled(field_->isEnabled());
        // Returning false lets the event go on to the field.
        return false;
    }

private:
    QLabel* label_;
    QWidget* field_;
};

// The colours of a refused value; their place and size stay as they are.
void paintRefused(QWidget* field, bool refused) {
    if (!refused) {
        field->setPalette(QPalette());  // the window's own again
        return;
    }
    // Both Base and Button are set so that line edits and combo boxes alike show the colours.
    QPalette p = field->palette();
    p.setColor(QPalette::Base, kRefusedBackground);
    p.setColor(QPalette::Button, kRefusedBackground);
    p.setColor(QPalette::Text, kRefusedText);
    p.setColor(QPalette::ButtonText, kRefusedText);
    field->setPalette(p);
}

// The field's hint and, for a field with a rule, what it accepts.
QString baseTip(const SettingDef& def) {
    if (!def.rule) return def.hint;
    // Without a hint only the rule's text shows. Otherwise the rule's text follows the hint on a
    // new line.
    return def.hint.isEmpty() ? def.rule->hint() : def.hint + u'\n' + def.rule->hint();
}

bool isFixedList(const SettingDef& def) {
    // This holds only when the rule's accepted texts equal the choices, in the same order.
    return def.rule && def.rule->kind == SettingRule::Kind::OneOf && def.rule->texts == def.choices;
}
}  // namespace

SettingsBinder::SettingsBinder(Settings& settings, Log& log, QObject* parent)
    : QObject(parent), settings_(settings), log_(log) {
    connect(&settings, &Settings::changed, this, &SettingsBinder::settingChanged);
}

QString SettingsBinder::fieldName(const QString& settingName) {
    // The name is cut at the first dot, so "xDatabaseSoort.Text" gives "xDatabaseSoort". A name
    // without a dot stays whole, because left(-1) returns the whole string.
    return settingName.left(settingName.indexOf(u'.'));
}

QList<const SettingDef*> SettingsBinder::fieldsOn(const QString& tab) {
    QList<const SettingDef*> defs;
    // The fields keep the order of the definitions.
    for (const SettingDef& def : Settings::definitions())
        if (def.tab == tab) defs.append(&def);
    return defs;
}

QWidget* SettingsBinder::field(const SettingDef& def) {
    // The checks run in this order: a checked form gets a check box, no choices gets a line edit,
    // a complete rule list gets a fixed list, and anything else gets an editable combo box.
    QWidget* w = def.form == SettingForm::Checked ? static_cast<QWidget*>(checkBox(def))
                 : def.choices.isEmpty()          ? static_cast<QWidget*>(lineEdit(def))
                 : isFixedList(def)               ? static_cast<QWidget*>(fixedList(def))
                                                  : static_cast<QWidget*>(comboBox(def));
    w->setObjectName(fieldName(def.name));
    w->setToolTip(baseTip(def));
    w->setEnabled(settings_.applies(def.name));
    // A second field for the same name replaces the first in fields_.
    fields_.insert(def.name, w);
    // Each builder above registered the shower for this name, so this fills the new field with the
    // value in force.
    showers_.value(def.name)();
    return w;
}

QLabel* SettingsBinder::refusals(const QString& tab) {
    auto* line = new StatusLine;
    line->setObjectName(QStringLiteral("GeweigerdeWaarden"));
    // The line is kept per tab and filled at once with that tab's current refusals.
    statusLines_.insert(tab, line);
    showRefusals(tab);
    return line;
}

QLabel* SettingsBinder::label(const SettingDef& def, QWidget* field) {
    // Returns null for an empty caption or a check box, which carries its own caption, so the
    // caller must allow for null.
    if (def.caption.isEmpty() || def.form == SettingForm::Checked) return nullptr;
    auto* label = new QLabel(def.caption);
    label->setBuddy(field);
    label->setToolTip(def.hint);
    new EnabledFollower(label, field);
    return label;
}

QCheckBox* SettingsBinder::checkBox(const SettingDef& def) {
    auto* box = new QCheckBox(def.caption);
    const QString name = def.name;
    connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
        // The setting holds the text "TRUE" or "FALSE".
        store(name, on ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    });
    onChanged(name, box, [this, box, name] { box->setChecked(settings_.checked(name)); });
    return box;
}

// A list whose codes may also be typed.
QComboBox* SettingsBinder::comboBox(const SettingDef& def) {
    auto* box = new QComboBox;
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);  // a typed code stays a typed code
    box->setMinimumContentsLength(5);           // and shows whole when it is a little too long
    box->addItems(def.choices);
    const QString name = def.name;
    if (def.rule) {
        // Typed text is stored only on editingFinished, and only when the rule accepts it.
        checkTyping(def, box, box->lineEdit());
        // A code chosen from the list (also the one already chosen) is taken at once.
        const auto take = [this, box, name](int index) {
            // An index of -1 means there is no current item, so nothing is stored.
            if (index < 0) return;
            store(name, box->itemText(index));
            settingChanged(name);  // the mark of what was typed before goes
        };
        // activated fires even when the same item is chosen again; currentIndexChanged also
        // catches index changes made in code.
        connect(box, &QComboBox::activated, this, take);
        connect(box, &QComboBox::currentIndexChanged, this, take);
    } else {
        // Without a rule, every change of the text is stored.
        connect(box, &QComboBox::currentTextChanged, this, [this, name](const QString& text) { store(name, text); });
    }
    // def is captured by reference, so the definition must outlive the box.
    onChanged(name, box, [this, box, &def] {
        const QString value = settings_.value(def.name);
        // Writing only on a difference avoids a text change that would be stored again.
        if (box->currentText() != value) {
            const int index = box->findText(value);
            // A value in the list becomes the current item. A value outside the list, such as a
            // typed code, goes in as edit text.
            index >= 0 && index != box->currentIndex() ? box->setCurrentIndex(index) : box->setEditText(value);
        }
        if (def.rule) mark(def, box, !settings_.misfits(def.name));
    });
    return box;
}

// A list that holds every value the setting accepts: nothing can be typed.
// A value the settings file brought that is not in it shows greyed in the
// empty list, marked.
QComboBox* SettingsBinder::fixedList(const SettingDef& def) {
    auto* box = new QComboBox;
    box->addItems(def.choices);
    const QString name = def.name;
    connect(box, &QComboBox::currentIndexChanged, this, [this, box, name](int index) {
        if (index >= 0) store(name, box->itemText(index));
    });
    onChanged(name, box, [this, box, &def] {
        const QString value = settings_.value(def.name);
        const int index = box->findText(value);
        // For a value not in the list, index -1 leaves the box empty and the placeholder shows
        // that value.
        box->setPlaceholderText(index < 0 ? value : QString());
        box->setCurrentIndex(index);
        mark(def, box, !settings_.misfits(def.name));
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
    if (def.rule)
        checkTyping(def, edit, edit);
    else
        connect(edit, &QLineEdit::textChanged, this, [this, name](const QString& text) { store(name, text); });
    // def is captured by reference here as well, so the definition must outlive the edit.
    onChanged(name, edit, [this, edit, &def] {
        const QString value = settings_.value(def.name);
        // Comparing first keeps setText from firing textChanged, and so a store, when nothing has
        // changed.
        if (edit->text() != value) edit->setText(value);
        if (def.rule) mark(def, edit, !settings_.misfits(def.name));
    });
    return edit;
}

void SettingsBinder::checkTyping(const SettingDef& def, QWidget* field, QLineEdit* edit) {
    // textEdited fires only for the user's typing, not for setText. It marks the text as typed but
    // does not store it.
    connect(edit, &QLineEdit::textEdited, this,
            [this, &def, field](const QString& text) { mark(def, field, def.rule->accepts(text)); });
    connect(edit, &QLineEdit::editingFinished, this, [this, &def, field, edit] {
        const QString text = edit->text();
        const bool accepted = def.rule->accepts(text);
        mark(def, field, accepted);
        // A refused text stays in the field while the model keeps its previous value.
        if (accepted) store(def.name, text);
    });
}

void SettingsBinder::mark(const SettingDef& def, QWidget* field, bool accepted) {
    // The property gives style sheets and tests a way to find a refused field.
    field->setProperty("geweigerd", !accepted);
    paintRefused(field, !accepted);
    if (accepted) {
        field->setToolTip(baseTip(def));
        refused_.remove(def.name);
    } else {
        // The value in force is shown as a number for a whole-number rule, and as quoted text
        // otherwise.
        const QString inForce = def.rule->kind == SettingRule::Kind::WholeNumber
                                    ? QString::number(settings_.integer(def.name))
                                    : u'"' + settings_.text(def.name) + u'"';
        const QString said = QStringLiteral("verwacht %1; in gebruik blijft %2").arg(def.rule->hint(), inForce);
        field->setToolTip(baseTip(def) + QStringLiteral("\nGeweigerd: ") + said);
        // refused_ is keyed by setting name, so a later refusal replaces an earlier one.
        refused_.insert(def.name, def.title() + QStringLiteral(" geweigerd: ") + said);
    }
    showRefusals(def.tab);
}

void SettingsBinder::showRefusals(const QString& tab) {
    // Only refusals() puts lines in statusLines_, all of them StatusLine. The entry is null when
    // the tab has no line or the line is gone.
    auto* line = static_cast<StatusLine*>(statusLines_.value(tab).data());
    if (!line) return;
    QStringList said;
    // Refusals are listed in definition order, not in the order they happened.
    for (const SettingDef* def : fieldsOn(tab))
        if (auto it = refused_.constFind(def->name); it != refused_.cend()) said << *it;
    // An empty list clears the line.
    line->say(said);
}

void SettingsBinder::store(const QString& name, const QString& value) {
    guarded(log_, [&] { settings_.set(name, value); });
}

void SettingsBinder::onChanged(const QString& name, QWidget* field, std::function<void()> show) {
    // QPointer makes the shower of a deleted field do nothing.
    showers_.insert(name, [this, field = QPointer<QWidget>(field), show = std::move(show)] {
        if (field) guarded(log_, show);
    });
}

void SettingsBinder::settingChanged(const QString& name) {
    auto it = showers_.constFind(name);
    // A setting that has no field is ignored.
    if (it != showers_.cend()) (*it)();
    // The database kind decides which settings apply, so every field is enabled again by that.
    if (name == kDatabaseKind) followApplies();
}

void SettingsBinder::followApplies() {
    for (auto it = fields_.cbegin(); it != fields_.cend(); ++it)
        if (it.value()) it.value()->setEnabled(settings_.applies(it.key()));
}
