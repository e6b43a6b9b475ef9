#pragma once
#include <QWidget>

// A small round lamp: green when on, red when off.
class Indicator : public QWidget {
    Q_OBJECT
public:
    explicit Indicator(const QString& name, QWidget* parent = nullptr);
    bool isOn() const { return on_; }
    void setOn(bool on);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
};
