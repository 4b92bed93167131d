/*
 * Composes what the label shows: a gradient with the image drawn over it at an integer zoom.
 * setImage, redraw, followVisibleSize and mouse clicks all lead to setZoomScale, which builds the
 * pixmap and records the zoom and the visible size it was made for. paintEvent then only copies
 * that pixmap, or paints the gradient alone when there is no image.
 */
#include "ZoomableImageArea.h"

#include "ImageGradient.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

ZoomableImageArea::ZoomableImageArea(QWidget* parent)
    : QLabel(parent)
{
}

void ZoomableImageArea::setImage(const QImage& image)
{
    shownImage = image;
    setZoomScale(zoomFactor == 0 ? 1 : zoomFactor);
}

void ZoomableImageArea::redraw()
{
    setZoomScale(zoomFactor);
}

void ZoomableImageArea::followVisibleSize()
{
    if (visibleSize() != composedFor)
        redraw();
}

int ZoomableImageArea::allowedZoom(int width, int height, int requested)
{
    // Takes the first zoom that fits, going down. A 1920 x 1080 image asked for at 8 ends at 2:
    // zoom 3 needs 5760 x 3240, about 18.7 million pixels, which is over the limit. The products
    // are 64-bit so that they cannot overflow.
    for (int z = requested; z > 1; --z) {
        const qint64 w = qint64(width) * z;
        const qint64 h = qint64(height) * z;
        if (w <= maxPixmapSide && h <= maxPixmapSide && w * h <= maxPixmapPixels)
            return z;
    }
    return 1;
}

QSize ZoomableImageArea::visibleSize() const
{
    if (const QWidget* p = parentWidget())
        return p->visibleRegion().boundingRect().size();
    return size();
}

void ZoomableImageArea::setZoomScale(int zoom)
{
    if (shownImage.isNull()) {
        zoomFactor = zoom;
        // Nothing of the last picture stays: not on the screen, where the
        // bare gradient must be painted anew, and not in the scroll range,
        // which the label's picture sets.
        if (!composed.isNull()) {
            composed = QPixmap();
            clear();
        }
        composedFor = visibleSize();
        update();
        return;
    }
    zoom = allowedZoom(shownImage.width(), shownImage.height(), std::clamp(zoom, 1, 8));
    const QSize scaled(shownImage.width() * zoom, shownImage.height() * zoom);
    const QSize visible = visibleSize();
    // At least as large as the visible part, so the gradient also covers the space beside a small
    // image.
    QPixmap picture(std::max(scaled.width(), visible.width()), std::max(scaled.height(), visible.height()));
    // A picture that cannot be allocated keeps the previous zoom and picture.
    if (picture.isNull())
        return;
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), ImageGradient::diagonal(QPointF(0, 0), QPointF(picture.width(), picture.height())));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(QPoint(0, 0), scaled), shownImage);
    }
    // The state changes only now, after the allocation has succeeded, so zoom, picture and size
    // still belong together when it fails.
    zoomFactor = zoom;
    composed = picture;
    composedFor = visible;
    setPixmap(composed);
}

void ZoomableImageArea::mousePressEvent(QMouseEvent* event)
{
    int zoom = zoomFactor;
    if (event->button() == Qt::LeftButton) {
        if (zoom < 8)
            ++zoom;
    } else if (zoom > 1) {
        --zoom;
    }
    // A step past the size limits changes nothing.
    if (zoom != zoomFactor
        && (shownImage.isNull() || allowedZoom(shownImage.width(), shownImage.height(), zoom) == zoom))
        setZoomScale(zoom);
    event->accept();
}

void ZoomableImageArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (shownImage.isNull() || composed.isNull())
        painter.fillRect(rect(), ImageGradient::diagonal(QPointF(0, 0), QPointF(width(), height())));
    else
        painter.drawPixmap(0, 0, composed);
}
