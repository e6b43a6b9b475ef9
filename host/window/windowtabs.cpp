#include "host/window/windowtabs.h"
#include <QApplication>
#include <QProxyStyle>
#include <QTabBar>

namespace {
// The style of the window, with two thirds of its room beside a tab's
// caption: the bar of all the window's tabs then fits 819 points, a
// 1024x768 screen at 125 %, with room to spare for a wider font.
class CompactTabStyle : public QProxyStyle {
public:
    CompactTabStyle() : QProxyStyle(QApplication::style()->name()) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? value * 2 / 3 : value;
    }
};
}  // namespace

WindowTabs::WindowTabs(QWidget* parent) : QTabWidget(parent) {
    auto* style = new CompactTabStyle;
    style->setParent(tabBar());
    tabBar()->setStyle(style);
    setTabPosition(QTabWidget::South);
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
}
