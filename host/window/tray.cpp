/*
 * Builds the tray menu, whose three actions only re-emit this object's signals, and a drawn icon
 * that is shown only where the desktop has a tray. The tooltip starts as the hint; setStatus adds
 * the status as a second line.
 */
#include "host/window/tray.h"
#include <QPainter>

Tray::Tray(const QString& hint, QObject* parent) : QObject(parent), hint_(hint) {
    menu_.addAction(QStringLiteral("Update"), this, &Tray::updateRequested);
    menu_.addAction(QStringLiteral("Details"), this, &Tray::detailsRequested);
    menu_.addSeparator();
    menu_.addAction(QStringLiteral("Sluiten"), this, &Tray::closeRequested);
    icon_.setIcon(drawIcon());
    icon_.setToolTip(hint);
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other activation reasons are ignored here; the menu itself comes from setContextMenu.
        if (reason == QSystemTrayIcon::DoubleClick) emit detailsRequested();
    });
    if (available()) icon_.show();
}

void Tray::setStatus(const QString& status) {
    const QString tip = hint_ + u'\n' + status;
    // Set only on a change, so a repeated equal status causes no tooltip update.
    if (icon_.toolTip() != tip) icon_.setToolTip(tip);
}

// A blue disc with a bold white letter on a transparent 32 by 32 pixmap, so no icon file is
// needed.
QIcon Tray::drawIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 90, 160));
    p.drawEllipse(1, 1, 30, 30);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(20);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("V"));
    return QIcon(pixmap);
}
