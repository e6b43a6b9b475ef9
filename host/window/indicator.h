#pragma once
#include <QWidget>

// A small round lamp: green when on, red when off, amber while it warns
// (hindered or waiting: the database busy, or an opening under way).
class Indicator : public QWidget {
    Q_OBJECT
public:
    explicit Indicator(const QString& name, QWidget* parent = nullptr);
    bool isOn() const { return on_; }
    void setOn(bool on);
    bool isWarning() const { return warning_; }
    void setWarning(bool warning);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
    bool warning_ = false;
};
