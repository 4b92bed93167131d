#pragma once

#include <QImage>
#include <QLabel>
#include <QPixmap>

// Shows one caption image at an integer zoom (1 to 8) on a blue-to-black
// gradient. A left click zooms in, any other button zooms out. The area
// keeps its own copy of the image; a null image shows the bare gradient.
class ZoomableImageArea : public QLabel
{
    Q_OBJECT

public:
    explicit ZoomableImageArea(QWidget* parent = nullptr);

    // Shows the image at the current zoom, at 1 for the first image; a null
    // image repaints the bare gradient.
    void setImage(const QImage& image);
    // Composes the picture again, for a new size of the visible part.
    void redraw();
    // Composes the picture again when the visible part has changed its size
    // since the picture was composed.
    void followVisibleSize();
    // Composes the picture at the zoom (1 to 8), or at the largest smaller
    // zoom whose picture stays within the size limits below.
    void setZoomScale(int zoom);

    const QImage& image() const { return shownImage; }
    // 0 until the first image is set.
    int zoom() const { return zoomFactor; }

    // The composed picture is at most this wide or high and holds at most
    // maxPixmapPixels pixels (the size of a 4096 x 4096 image at zoom 1).
    static constexpr int maxPixmapSide = 16384;
    static constexpr qint64 maxPixmapPixels = qint64(4096) * 4096;
    // The largest zoom from 1 to the requested one at which a picture of
    // the given size stays within the limits; 1 is always allowed.
    static int allowedZoom(int width, int height, int requested);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QSize visibleSize() const;

    int zoomFactor = 0;
    QImage shownImage;
    QPixmap composed;
    // The size of the visible part the picture was composed for.
    QSize composedFor;
};
