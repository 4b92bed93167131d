#pragma once

#include <QLinearGradient>
#include <QPointF>

// The background of the caption views: blue at the start point, black at
// the end point.
namespace ImageGradient {

inline QLinearGradient diagonal(const QPointF& start, const QPointF& end)
{
    QLinearGradient gradient(start, end);
    gradient.setColorAt(0, Qt::blue);
    gradient.setColorAt(1, Qt::black);
    return gradient;
}

} // namespace ImageGradient
