#pragma once
#include <QTabWidget>

// The window's tabs along the bottom, every one in sight: the bar never
// scrolls and is as wide as its tabs, which are a little narrower than the
// style's own, so that all of them fit a 1024x768 screen at 125 %. The
// window is never made narrower than the bar.
class WindowTabs : public QTabWidget {
    Q_OBJECT
public:
    explicit WindowTabs(QWidget* parent = nullptr);
};
