#pragma once

#include <QImage>
#include <QLabel>
#include <QVector>

class QMouseEvent;

// A video screen in miniature: the picture area with its two cinemascope
// bars, the caption at its screen position inside a green frame, red crop
// lines, a yellow selection and, for an excluded caption, a red cross.
// With selection allowed the user drags a rectangle on it. Every position
// except the widget's own is in pixels of the caption's screen.
class EditPane : public QLabel
{
    Q_OBJECT

public:
    // With keepAspectRatio the screen is drawn as the largest 16:9 area
    // centred in the widget, otherwise over the whole widget.
    explicit EditPane(QWidget* parent = nullptr, bool keepAspectRatio = true);

    // The setters only store; setImage also schedules a repaint.
    void setKeepAspectRatio(bool keep);
    void setScreenDimension(int width, int height);
    // The caption's position; y is raised to the crop offset.
    void setOffsets(int x, int y);
    void setCropOffsetY(int lines);
    // The caption image (the pane keeps its own copy) and its size on the
    // screen, to which the image is stretched.
    void setImage(const QImage& image, int width, int height);
    void setExcluded(bool excluded);
    void setAllowSelection(bool allow);
    // Ratio of the picture inside the bars (21/9 by default); a ratio of
    // 16/9 or less, or one that is no usable number, leaves no bars.
    void setScreenRatio(double ratio);
    // The selection's inclusive corners {x0, y0, x1, y1} relative to the
    // caption's top-left corner, clipped to the caption; empty without a
    // valid selection or when selection is not allowed.
    QVector<int> selectionRect();
    // Forgets the selection (a drag in progress too) and repaints.
    void clearSelection();

    const QImage& image() const { return captionImage; }
    int cropOffset() const { return cropOffsetY; }
    // The share of the screen's height that each bar covers.
    double screenBarFactor() const { return barFactor; }

signals:
    // Every mouse release that does not end a selection drag.
    void onMouseClicked(QMouseEvent* event);
    // A selection drag ended; valid when it went from a top-left to a
    // bottom-right corner.
    void selectionPerformed(bool valid);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the screen lies in the widget at its current size, and the
    // numbers painting and the mouse derive from it.
    struct Geometry {
        int x0 = 0;
        int y0 = 0;
        int w = 0;
        int h = 0;
        int bar = 0;
        int drawnImageY = 0;   // imageY kept clear of the cropped lines
        double scaleX = 0.0;   // widget pixels per screen pixel
        double scaleY = 0.0;
    };
    Geometry screenArea() const;
    // A widget position as a point of the screen.
    QPoint toScreen(const QPointF& position, const Geometry& g) const;
    void updateSelectionEnd(const QPointF& position);
    // Pulls a finished selection inside the caption, or drops it when it
    // lies beside the caption.
    void clipSelection(const Geometry& g);

    QImage captionImage;
    int screenWidth = 1920;
    int screenHeight = 1080;
    int imageX = 0;
    int imageY = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    double barFactor = 5.0 / 42.0;
    int cropOffsetY = 0;
    bool selectionValid = false;
    bool keepAspectRatio;
    int selectionX0 = -1;
    int selectionX1 = 0;
    int selectionY0 = 0;
    int selectionY1 = 0;
    bool allowSelection = false;
    bool leftButtonDown = false;
    bool excluded = false;
};
