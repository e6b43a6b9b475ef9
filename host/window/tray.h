#pragma once
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

// The icon in the notification area and its menu "Update", "Details",
// "Sluiten". The menu exists also where the desktop has no tray, so the
// window can offer the same actions everywhere.
class Tray : public QObject {
    Q_OBJECT
public:
    explicit Tray(const QString& hint, QObject* parent = nullptr);
    static bool available() { return QSystemTrayIcon::isSystemTrayAvailable(); }
    static QIcon drawIcon();
    QMenu* menu() { return &menu_; }
    void hide() { icon_.hide(); }
    // The tooltip: the program's name and version, then how the link and
    // the database are.
    void setStatus(const QString& status);
    QString toolTip() const { return icon_.toolTip(); }

signals:
    void updateRequested();
    void detailsRequested();
    void closeRequested();

private:
    QString hint_;
    QMenu menu_;
    QSystemTrayIcon icon_;
};
