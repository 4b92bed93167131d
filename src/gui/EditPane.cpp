/*
 * Paints a scaled-down screen with a caption on it and turns mouse drags into a selection in
 * screen pixels. Setters fill the state, and painting, mouse handling and selectionRect each ask
 * screenArea for a fresh geometry, so a resize needs no bookkeeping. A drag runs from press
 * through updateSelectionEnd to release. The selection is clipped to the caption only afterwards,
 * by the next paint or selectionRect call, whichever comes first.
 */
#include "EditPane.h"

#include "SubtitleProcessor.h"

#include "ImageGradient.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// (int)(v + 0.5) as the drawing arithmetic wants it, with v kept in a range
// where the cast and the sums and differences made from the result stay
// defined, whatever sizes the pane was given.
int truncateHalfUp(double v)
{
    // Several results of this size can be added or subtracted without leaving the int range,
    // because 2^28 is an eighth of 2^31.
    constexpr double limit = double(1 << 28);
    return int(std::clamp(v + 0.5, -limit, limit));
}

int truncateDown(double v)
{
    constexpr double limit = double(1 << 28);
    return int(std::clamp(v, -limit, limit));
}

} // namespace

EditPane::EditPane(QWidget* parent, bool keepAspectRatio_)
    : QLabel(parent), keepAspectRatio(keepAspectRatio_)
{
}

void EditPane::setKeepAspectRatio(bool keep)
{
    keepAspectRatio = keep;
}

void EditPane::setScreenDimension(int width, int height)
{
    screenWidth = width;
    screenHeight = height;
}

void EditPane::setOffsets(int x, int y)
{
    imageX = x;
    // Only the raised value is kept, so after the crop offset is lowered the caption returns to
    // its old line only through another call here.
    imageY = std::max(y, cropOffsetY);
}

void EditPane::setCropOffsetY(int lines)
{
    cropOffsetY = lines;
}

void EditPane::setImage(const QImage& image, int width, int height)
{
    captionImage = image;
    imageWidth = width;
    imageHeight = height;
    update();
}

void EditPane::setExcluded(bool value)
{
    excluded = value;
}

void EditPane::setAllowSelection(bool allow)
{
    allowSelection = allow;
}

void EditPane::setScreenRatio(double ratio)
{
    // The picture inside the bars is ratio wide for 16/9 of the screen:
    // each bar takes half of the rest. A ratio of 16/9 or less leaves no
    // bars, and bars never take the whole screen.
    double factor = 0.0;
    // NaN has to be stopped here, since std::clamp would pass it through. For 21/9 the share is (1
    // - 16/21) / 2 = 5/42, the value the pane starts with.
    if (std::isfinite(ratio) && ratio > 0.0)
        factor = SubtitleProcessor::barFactorForRatio(ratio);
    barFactor = std::clamp(factor, 0.0, std::nextafter(0.5, 0.0));
}

EditPane::Geometry EditPane::screenArea() const
{
    Geometry g;
    const int widgetW = width();
    const int widgetH = height();
    // The width is tried first and the height derived from it; if that is too tall, the height
    // leads instead. A widget 400 wide and 100 high without a frame gives 225, which exceeds 100,
    // so the area becomes 178 x 100 at x0 = 111.
    if (keepAspectRatio) {
        const int fw = frameWidth();
        g.w = std::max(0, widgetW - 2 * fw);
        g.h = (9 * g.w + 8) / 16;
        if (g.h > widgetH) {
            g.h = std::max(0, widgetH - fw);
            g.w = (32 * g.h + 8) / 18;
        }
        g.x0 = (widgetW - g.w + 1) / 2;
        g.y0 = (widgetH - g.h + 1) / 2;
    } else {
        g.w = widgetW;
        g.h = widgetH;
    }
    g.bar = truncateHalfUp(g.h * barFactor);

    // The limits are applied again because the crop offset or image size may have changed since
    // setOffsets. With a 1080 line screen, a 100 line caption and a crop of 40, y ends up between
    // 40 and 940.
    g.drawnImageY = imageY;
    if (g.drawnImageY < cropOffsetY)
        g.drawnImageY = cropOffsetY;
    else if (g.drawnImageY > screenHeight - imageHeight - cropOffsetY)
        g.drawnImageY = screenHeight - imageHeight - cropOffsetY;

    // Without a usable screen size the scales stay 0, which toScreen checks before it divides.
    if (screenWidth >= 1 && screenHeight >= 1) {
        g.scaleX = double(g.w) / screenWidth;
        g.scaleY = double(g.h) / screenHeight;
    }
    return g;
}

QPoint EditPane::toScreen(const QPointF& position, const Geometry& g) const
{
    // At a scale of 0.4 (768 widget pixels for 1920), widget x 100 becomes screen x 250.
    const int x = g.scaleX > 0.0 ? truncateHalfUp(position.x() / g.scaleX) : 0;
    const int y = g.scaleY > 0.0 ? truncateHalfUp(position.y() / g.scaleY) : 0;
    return QPoint(x, y);
}

void EditPane::clipSelection(const Geometry& g)
{
    if (!selectionValid || leftButtonDown)
        return;
    // Beside the caption nothing is left to select. The edges are judged
    // unevenly on purpose: a selection ending on the caption's left column
    // is dropped, one ending on its top line is kept.
    if (selectionX0 >= imageX + imageWidth || selectionX1 <= imageX || selectionY0 >= g.drawnImageY + imageHeight
        || selectionY1 < g.drawnImageY) {
        selectionValid = false;
        return;
    }
    // The clipped corners replace the dragged ones, so a selection can shrink when the caption
    // moves but never grows back. For a caption at x 100 that is 50 wide, 90 to 200 becomes 100 to
    // 149.
    selectionX0 = std::max(selectionX0, imageX);
    selectionX1 = std::min(selectionX1, imageX + imageWidth - 1);
    selectionY0 = std::max(selectionY0, g.drawnImageY);
    selectionY1 = std::min(selectionY1, g.drawnImageY + imageHeight - 1);
}

QVector<int> EditPane::selectionRect()
{
    if (!allowSelection || !selectionValid)
        return {};
    const Geometry g = screenArea();
    // With no caption image the corners are returned unclipped. Clipping may also drop the
    // selection, hence the second check below.
    if (imageWidth > 0 && !captionImage.isNull())
        clipSelection(g);
    if (!selectionValid)
        return {};
    return {selectionX0 - imageX, selectionY0 - g.drawnImageY, selectionX1 - imageX, selectionY1 - g.drawnImageY};
}

void EditPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Geometry g = screenArea();

    // The gradient runs on beneath the lower bar, which is painted over it afterwards.
    painter.fillRect(QRect(g.x0, g.y0 + g.bar, g.w, g.h - g.bar),
                     ImageGradient::diagonal(QPointF(g.x0, g.y0), QPointF(g.w, g.h)));
    painter.fillRect(QRect(g.x0, g.y0, g.w, g.bar), Qt::black);
    painter.fillRect(QRect(g.x0, g.y0 + g.h - g.bar, g.w, g.bar), Qt::black);

    // Without a caption the crop lines, selection and cross are left out too.
    if (imageWidth <= 0 || captionImage.isNull())
        return;

    const int iw = truncateDown(imageWidth * g.scaleX);
    const int ih = truncateDown(imageHeight * g.scaleY);
    const int x = g.x0 + truncateHalfUp(imageX * g.scaleX);
    const int y = g.y0 + truncateHalfUp(g.drawnImageY * g.scaleY);
    painter.setPen(Qt::green);
    // The outline covers the outermost pixels of the image rectangle and is drawn first, so it
    // shows only where the image is transparent there.
    painter.drawRect(QRect(x, y, iw - 1, ih - 1));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(x, y, iw, ih), captionImage);

    clipSelection(g);

    if (cropOffsetY > 0) {
        const int c = truncateHalfUp(cropOffsetY * g.scaleY);
        painter.setPen(Qt::red);
        painter.drawLine(g.x0, g.y0 + c, g.x0 + g.w - 1, g.y0 + c);
        painter.drawLine(g.x0, g.y0 + g.h - 1 - c, g.x0 + g.w - 1, g.y0 + g.h - 1 - c);
    }

    if (selectionValid) {
        // Selections are made on panes that fill the widget, so the screen's
        // margins are not added.
        const int sx = truncateHalfUp(selectionX0 * g.scaleX);
        const int sy = truncateHalfUp(selectionY0 * g.scaleY);
        const int sw = truncateHalfUp((selectionX1 - selectionX0) * g.scaleX);
        const int sh = truncateHalfUp((selectionY1 - selectionY0) * g.scaleY);
        painter.setPen(Qt::yellow);
        painter.drawRect(QRect(sx, sy, sw, sh));
    }

    if (excluded) {
        painter.setPen(Qt::red);
        painter.drawLine(g.x0, g.y0, g.x0 + g.w - 1, g.y0 + g.h - 1);
        painter.drawLine(g.x0 + g.w, g.y0, g.x0 - 1, g.y0 + g.h - 1);
    }
}

void EditPane::updateSelectionEnd(const QPointF& position)
{
    const QPoint p = toScreen(position, screenArea());
    selectionX1 = p.x();
    selectionY1 = p.y();
    // A start of -1, left by clearSelection, keeps the selection invalid when the button is
    // released after a drag was cancelled. Equal coordinates also fail, so a plain click selects
    // nothing.
    selectionValid = selectionX0 >= 0 && selectionX1 > selectionX0 && selectionY1 > selectionY0;
    update();
}

void EditPane::clearSelection()
{
    leftButtonDown = false;
    selectionValid = false;
    selectionX0 = -1;
    selectionY0 = selectionX1 = selectionY1 = 0;
    update();
}

void EditPane::mousePressEvent(QMouseEvent* event)
{
    if (!allowSelection || event->button() != Qt::LeftButton)
        return;
    leftButtonDown = true;
    selectionValid = false;
    const QPoint p = toScreen(event->position(), screenArea());
    selectionX0 = p.x();
    selectionY0 = p.y();
}

void EditPane::mouseMoveEvent(QMouseEvent* event)
{
    if (leftButtonDown)
        updateSelectionEnd(event->position());
}

void EditPane::mouseReleaseEvent(QMouseEvent* event)
{
    if (allowSelection && event->button() == Qt::LeftButton) {
        // Must be reset before the repaint and the signal, because clipSelection leaves a
        // selection alone while the button counts as down.
        leftButtonDown = false;
        updateSelectionEnd(event->position());
        // The flag is judged before clipping: a drag beside the caption reports true, yet
        // selectionRect then returns an empty list.
        emit selectionPerformed(selectionValid);
        return;
    }
    // Qt owns the event and it lives only during this handler, so receivers must use it directly
    // and not keep the pointer.
    emit onMouseClicked(event);
}
