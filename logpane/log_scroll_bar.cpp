/*
 * Range changes reach the base class only when the slider's rectangle, or its standing at either
 * end, differs from what paintEvent last recorded; other kinds of change pass straight through.
 */
#include "log_scroll_bar.h"

#include <QStyle>
#include <QStyleOptionSlider>

void LogScrollBar::sliderChange(SliderChange change)
{
    if (change != SliderRangeChange || !(look() == m_painted)) {
        QScrollBar::sliderChange(change);
    }
}

void LogScrollBar::paintEvent(QPaintEvent *event)
{
    m_painted = look();
    QScrollBar::paintEvent(event);
}

LogScrollBar::Look LogScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
}
