/*
 * Draws a 16-pixel round lamp whose colour follows the on and warning flags. The setters repaint
 * only when the value really changes.
 */
#include "host/window/indicator.h"
#include <QPainter>

Indicator::Indicator(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    setFixedSize(sizeHint());
}

void Indicator::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    update();
}

void Indicator::setWarning(bool warning) {
    if (warning == warning_) return;
    warning_ = warning;
    update();
}

void Indicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Warning wins over on, so the lamp shows amber whether it is on or off.
    const QColor lamp = warning_ ? QColor(235, 160, 20) : on_ ? QColor(40, 200, 60) : QColor(200, 40, 40);
    // The gradient centre sits up and to the left, which gives the highlight.
    QRadialGradient glow(QPointF(width() * 0.35, height() * 0.35), width() * 0.7);
    glow.setColorAt(0, lamp.lighter(170));
    glow.setColorAt(1, lamp);
    p.setPen(QPen(lamp.darker(160), 1));
    p.setBrush(glow);
    // The 1.5 inset keeps the 1-pixel pen inside the widget.
    p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}
