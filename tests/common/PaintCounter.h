#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <functional>

// Counts the paint events a widget receives from the event loop while a
// condition holds (for instance: while it has no image). This is what
// reaches the screen; QWidget::grab() paints the widget itself and so
// cannot tell whether a repaint was ever scheduled.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget, std::function<bool()> condition = {})
        : QObject(widget), condition(std::move(condition))
    {
        widget->installEventFilter(this);
    }

    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && (!condition || condition()))
            ++count;
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> condition;
};
