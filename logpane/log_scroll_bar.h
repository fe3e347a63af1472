#pragma once

#include <QScrollBar>

// The log pane's vertical scroll bar. Its range grows with every logged
// line, and at thousands of lines the bar looks the same after it: then it
// is not painted again, which would cost more than the line itself.
class LogScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Look
    {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look &other) const
        {
            return slider == other.slider && atMinimum == other.atMinimum
                && atMaximum == other.atMaximum;
        }
    };
    Look look() const;

    Look m_painted;
};
