/*
 * Drives the two caption widgets with synthetic mouse events and checks the state they report and
 * the pixels they paint. Each slot ending in _data fills a table, and Qt Test runs the slot of the
 * same name once per row, which reads its values with QFETCH. Zoom tests hold the area in a
 * ZoomView, because the size of its pixmap depends on the viewport. EditPane tests build a pane,
 * set its size, offsets and image, and probe single pixels of a grab. The expected coordinates are
 * screen positions scaled to the pane and rounded, so changing a pane size or an offset means
 * working them out again.
 */
#include "ConformanceFixtures.h"
#include "EditPane.h"
#include "GuiTestSupport.h"
#include "PaintCounter.h"
#include "ZoomableImageArea.h"

#include <QGridLayout>
#include <QPainter>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Leaves room for the gradient's dark end, which need not be exactly 0 in each channel: up to 7
// passes.
bool isBlack(QRgb c) { return qRed(c) < 8 && qGreen(c) < 8 && qBlue(c) < 8; }
// A pixel of the blue-to-black background, away from its black end.
bool isGradient(QRgb c) { return qBlue(c) > qRed(c) + 40 && qBlue(c) > qGreen(c) + 40; }
// Masks off alpha, so a grab without an alpha channel compares equal to an opaque qRgb value. Red,
// green and blue must match exactly.
bool isColour(QRgb c, QRgb expected) { return (c & 0xFFFFFF) == (expected & 0xFFFFFF); }

// Builds the failure text for QVERIFY2. The colour is printed as six hex digits padded with zeros
// and without alpha, so pure blue reads #0000ff.
QString describe(const QImage& image, int x, int y)
{
    return QStringLiteral("pixel (%1, %2) is #%3").arg(x).arg(y).arg(image.pixel(x, y) & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// A zoomable area inside a scroll area the way the main window holds one,
// with a viewport of the given size.
struct ZoomView {
    // Owns the whole widget tree by value. The area pointer is a child within that tree and is
    // valid only as long as the ZoomView lives.
    QScrollArea scroll;
    ZoomableImageArea* area;

    explicit ZoomView(const QSize& viewport)
    {
        // A frame would take pixels from the viewport, and the tests count on the viewport being
        // exactly the size passed in.
        scroll.setFrameShape(QFrame::NoFrame);
        // Lets the contents grow to fill the viewport when the caption is smaller, which is why a
        // 40 x 20 image can give a 300 x 200 pixmap.
        scroll.setWidgetResizable(true);
        auto* contents = new QWidget;
        auto* grid = new QGridLayout(contents);
        grid->setSpacing(0);
        // Margins would shrink the area below the viewport size, so both spacing and margins are
        // zero.
        grid->setContentsMargins(0, 0, 0, 0);
        area = new ZoomableImageArea(contents);
        grid->addWidget(area, 0, 0);
        // The scroll area takes ownership of the contents, and with them the grid and the zoomable
        // area.
        scroll.setWidget(contents);
        scroll.resize(viewport);
        scroll.show();
    }
};

// 400 x 100, transparent but for an opaque white block in its middle.
QImage captionWithWhiteBlock()
{
    QImage image(400, 100, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it has to be cleared before the block is drawn.
    image.fill(Qt::transparent);
    // The painter is a temporary that ends with this statement. The image is thus no longer being
    // painted on when it is returned.
    QPainter(&image).fillRect(100, 25, 200, 50, Qt::white);
    return image;
}

// A mouse button pressed and let go on the zoomable area, which takes
// only the press.
void click(QWidget* widget, Qt::MouseButton button)
{
    // Taken afresh on each call, as the widget may have grown with the zoom since the last click.
    const QPointF at(widget->width() / 2, widget->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), button, button, Qt::NoModifier);
    // sendEvent delivers synchronously, so the new zoom can be read as soon as click() returns.
    QCoreApplication::sendEvent(widget, &press);
    // The buttons argument is the state after the event: the pressed button is in it for the
    // press, and none is left for the release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

} // namespace

// The two caption views: the zoomable area of the source and target
// captions and the screen preview with its bars, frame, crop lines,
// selection and cross.
class tst_ImagePanes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        GuiTestSupport::failOnQtWarnings();
        // QSignalSpy stores signal arguments by their meta type, and selection() spies on a signal
        // that carries this pointer.
        qRegisterMetaType<QMouseEvent*>();
    }

    // ---- ZoomableImageArea ------------------------------------------------

    void zoomByClicks_data()
    {
        QTest::addColumn<QString>("clicks");  // L left, R right, M middle
        QTest::addColumn<int>("zoom");
        QTest::newRow("first image") << "" << 1;
        QTest::newRow("three left clicks") << "LLL" << 4;
        QTest::newRow("left at 8") << "LLLLLLLL" << 8;
        QTest::newRow("right at 1") << "R" << 1;
        QTest::newRow("middle at 1") << "M" << 1;
        // Left zooms in, right and middle both zoom out: 1 to 4 in three steps, then 3, then 2.
        QTest::newRow("in and out") << "LLLRM" << 2;
    }

    void zoomByClicks()
    {
        QFETCH(QString, clicks);
        QFETCH(int, zoom);
        ZoomView view(QSize(300, 200));
        // Zoom 0 stands for an area that has had no image yet; the first image sets it to 1.
        QCOMPARE(view.area->zoom(), 0);
        view.area->setImage(ConformanceFixtures::captionImage(QSize(40, 20)));
        QCOMPARE(view.area->zoom(), 1);
        for (QChar c : clicks) {
            const Qt::MouseButton button = c == 'L' ? Qt::LeftButton : c == 'R' ? Qt::RightButton : Qt::MiddleButton;
            click(view.area, button);
        }
        QCOMPARE(view.area->zoom(), zoom);
        // The pixmap is never smaller than the viewport, and each side is decided by itself. At
        // zoom 8 the image is 320 x 160, so the pixmap is 320 x 200.
        QCOMPARE(view.area->pixmap().size(), QSize(std::max(300, 40 * zoom), std::max(200, 20 * zoom)));
    }

    void zoomedPicture()
    {
        ZoomView view(QSize(300, 200));
        const QImage source = ConformanceFixtures::captionImage(QSize(40, 20));
        view.area->setImage(source);
        QCOMPARE(view.area->pixmap().size(), QSize(300, 200));
        for (int i = 0; i < 3; ++i)
            click(view.area, Qt::LeftButton);
        QCOMPARE(view.area->zoom(), 4);

        const QImage picture = view.area->pixmap().toImage();
        QCOMPARE(picture.size(), QSize(300, 200));
        // Each source pixel is a 4 x 4 block; the semi-transparent ones are
        // blended with the gradient and left out.
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 160; ++x) {
                // Integer division maps the block back to its source pixel: x from 156 to 159 all
                // give column 39, the last one.
                const QRgb s = source.pixel(x / 4, y / 4);
                if (qAlpha(s) == 255 && !isColour(picture.pixel(x, y), s))
                    QFAIL(qPrintable(describe(picture, x, y)));
            }
        // The picture covers 160 x 80 from the top left corner. These two points lie 10 pixels to
        // its right and 10 below it, where the background must show.
        QVERIFY2(isGradient(picture.pixel(170, 0)), qPrintable(describe(picture, 170, 0)));
        QVERIFY2(isGradient(picture.pixel(0, 90)), qPrintable(describe(picture, 0, 90)));
        QVERIFY2(isBlack(picture.pixel(299, 199)), qPrintable(describe(picture, 299, 199)));

        // What the widget paints is that picture.
        const QImage grab = view.area->grab().toImage();
        QCOMPARE(grab.pixel(5, 5), picture.pixel(5, 5));
        QCOMPARE(grab.pixel(170, 0), picture.pixel(170, 0));
    }

    void nullImageShowsBareGradient()
    {
        ZoomView view(QSize(300, 200));
        QVERIFY(QTest::qWaitForWindowExposed(&view.scroll));
        view.area->setImage(ConformanceFixtures::captionImage(QSize(40, 20)));
        click(view.area, Qt::LeftButton);
        const QImage before = view.area->grab().toImage();
        QVERIFY(isBlack(before.pixel(0, 0)));  // the caption's black border

        // The event loop repaints the area, before any grab paints it; what
        // the zoom left to paint is painted first.
        QTest::qWait(20);
        // The condition holds only once the area has the null image, so a late repaint of the old
        // caption is not mistaken for the one awaited.
        const PaintCounter emptyPaints(view.area, [&view]() { return view.area->image().isNull(); });
        view.area->setImage(QImage());
        QTRY_VERIFY(emptyPaints.count > 0);
        // Taking the image away keeps the zoom at the 2 the click left, unlike the 0 of an area
        // that never had one.
        QCOMPARE(view.area->zoom(), 2);
        const QImage after = view.area->grab().toImage();
        // The gradient starts in the top left corner with pure blue, on the spot that was the
        // caption's black border before.
        QVERIFY2(isColour(after.pixel(0, 0), qRgb(0, 0, 255)), qPrintable(describe(after, 0, 0)));
        QVERIFY2(isGradient(after.pixel(10, 5)), qPrintable(describe(after, 10, 5)));
        QVERIFY2(isBlack(after.pixel(after.width() - 1, after.height() - 1)),
                 qPrintable(describe(after, after.width() - 1, after.height() - 1)));
    }

    void zoomCap_data()
    {
        QTest::addColumn<QSize>("imageSize");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QSize>("pixmapSize");
        // The rows show two limits. At zoom 5 this image would be 20000 x 500, fewer pixels than
        // the 4096 x 4096 allowed below, so its long side stops it. The next one at zoom 3 would
        // be 5760 x 3240, with shorter sides than the 16000 allowed here but more pixels than 4096
        // x 4096.
        QTest::newRow("4000 x 100") << QSize(4000, 100) << 4 << QSize(16000, 400);
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << 2 << QSize(3840, 2160);
        QTest::newRow("4096 x 4096") << QSize(4096, 4096) << 1 << QSize(4096, 4096);
    }

    void zoomCap()
    {
        QFETCH(QSize, imageSize);
        QFETCH(int, zoom);
        QFETCH(QSize, pixmapSize);
        ZoomView view(QSize(300, 200));
        QImage image(imageSize, QImage::Format_ARGB32);
        image.fill(Qt::white);
        view.area->setImage(image);
        // Clicks past the cap change nothing.
        for (int i = 0; i < 8; ++i)
            click(view.area, Qt::LeftButton);
        QCOMPARE(view.area->zoom(), zoom);
        QCOMPARE(view.area->pixmap().size(), pixmapSize);
        // Asked for directly, the zoom is capped as well.
        view.area->setZoomScale(8);
        QCOMPARE(view.area->zoom(), zoom);
        click(view.area, Qt::RightButton);
        // One step out works from the capped zoom, not from the 8 asked for: 4 gives 3, 2 gives 1,
        // and 1 stays.
        QCOMPARE(view.area->zoom(), std::max(1, zoom - 1));
    }

    // ---- EditPane -------------------------------------------------------

    void drawingArea_data()
    {
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<bool>("keepAspectRatio");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<int>("bar");
        // With the ratio kept, 800 wide gives 800 * 9 / 16 = 450 high, and half of the remaining
        // 150 lies above. A bar is about 0.119 of the area's height, as for a 21:9 picture in a
        // 16:9 frame: 53.6 becomes 54 here, 35.7 becomes 36 and 71.4 becomes 71 below.
        QTest::newRow("16:9 in 800 x 600") << QSize(800, 600) << true << QRect(0, 75, 800, 450) << 54;
        // Here the height is the limit: 300 * 16 / 9 is 533 wide, and half of the remaining 267 is
        // 133.5, expected as 134.
        QTest::newRow("16:9 in 800 x 300") << QSize(800, 300) << true << QRect(134, 0, 533, 300) << 36;
        QTest::newRow("whole 800 x 600") << QSize(800, 600) << false << QRect(0, 0, 800, 600) << 71;
    }

    void drawingArea()
    {
        QFETCH(QSize, widget);
        QFETCH(bool, keepAspectRatio);
        QFETCH(QRect, area);
        QFETCH(int, bar);
        EditPane pane(nullptr, keepAspectRatio);
        pane.resize(widget);
        const QImage g = pane.grab().toImage();
        const int x0 = area.x();
        const int y0 = area.y();
        // QRect::right() and bottom() give the last pixel inside, so x1 + 1 and y1 + 1 are the
        // first ones outside.
        const int x1 = area.right();
        const int y1 = area.bottom();

        struct Probe {
            int x, y;
            bool black;
        };
        // Each bar is probed on both sides of its inner edge, so a bar one line too high or too
        // low fails.
        const QVector<Probe> probes = {
            {x0, y0, true},           {x1, y0, true},         {x0, y0 + bar - 1, true}, {x0, y0 + bar, false},
            {x0, y1 - bar, false},    {x0, y1 - bar + 1, true}, {x1, y1, true},
        };
        for (const Probe& p : probes) {
            const QRgb c = g.pixel(p.x, p.y);
            QVERIFY2(p.black ? isBlack(c) : isGradient(c), qPrintable(describe(g, p.x, p.y)));
        }
        // Outside the area the pane paints nothing.
        if (x0 > 0) {
            // Checks one point beside the bar and one beside the gradient, since either could
            // spill over the left edge.
            QVERIFY2(!isBlack(g.pixel(x0 - 1, y0)) && !isGradient(g.pixel(x0 - 1, y0 + bar)),
                     qPrintable(describe(g, x0 - 1, y0)));
            QVERIFY2(!isBlack(g.pixel(x1 + 1, y0)), qPrintable(describe(g, x1 + 1, y0)));
        }
        if (y0 > 0) {
            QVERIFY2(!isBlack(g.pixel(x0, y0 - 1)), qPrintable(describe(g, x0, y0 - 1)));
            QVERIFY2(!isBlack(g.pixel(x0, y1 + 1)), qPrintable(describe(g, x0, y1 + 1)));
        }
    }

    void paintedScreen()
    {
        EditPane pane;
        pane.resize(800, 600);
        // The 800 x 450 area shows 1920 x 1080, a scale of 1 / 2.4. The caption at 760, 900 thus
        // starts at 316.7, rounded to 317, and at 75 + 375 = 450.
        pane.setScreenDimension(1920, 1080);
        pane.setOffsets(760, 900);
        pane.setImage(captionWithWhiteBlock(), 400, 100);
        QImage g = pane.grab().toImage();

        for (int y = 75; y <= 128; ++y)
            QVERIFY2(isBlack(g.pixel(400, y)), qPrintable(describe(g, 400, y)));
        QVERIFY2(!isBlack(g.pixel(400, 129)), qPrintable(describe(g, 400, 129)));
        // The outline shows where the caption is transparent; the image is
        // drawn over it.
        QVERIFY2(isColour(g.pixel(317, 450), qRgb(0, 255, 0)), qPrintable(describe(g, 317, 450)));
        // The outline's last corner: 400 x 100 scales to 166 x 41 whole pixels, so it ends at 317
        // + 165 and 450 + 40.
        QVERIFY2(isColour(g.pixel(482, 490), qRgb(0, 255, 0)), qPrintable(describe(g, 482, 490)));
        QVERIFY2(!isColour(g.pixel(483, 490), qRgb(0, 255, 0)), qPrintable(describe(g, 483, 490)));
        // This point falls near 199, 48 in the caption, inside the white block.
        QVERIFY2(isColour(g.pixel(400, 470), qRgb(255, 255, 255)), qPrintable(describe(g, 400, 470)));
        QVERIFY2(!isColour(g.pixel(10, 117), qRgb(255, 0, 0)), qPrintable(describe(g, 10, 117)));

        pane.setCropOffsetY(100);
        g = pane.grab().toImage();
        // 100 screen lines are 41.7 pixels, rounded to 42, so the crop lines lie at 75 + 42 = 117
        // and 524 - 42 = 482. The upper one must show on top of the black bar.
        QVERIFY2(isColour(g.pixel(10, 117), qRgb(255, 0, 0)), qPrintable(describe(g, 10, 117)));
        QVERIFY2(isColour(g.pixel(10, 482), qRgb(255, 0, 0)), qPrintable(describe(g, 10, 482)));
        // The crop lines alone must leave the corner free, which ties the red found there below to
        // setExcluded().
        QVERIFY2(!isColour(g.pixel(0, 75), qRgb(255, 0, 0)), qPrintable(describe(g, 0, 75)));

        pane.setExcluded(true);
        g = pane.grab().toImage();
        QVERIFY2(isColour(g.pixel(0, 75), qRgb(255, 0, 0)), qPrintable(describe(g, 0, 75)));
        QVERIFY2(isColour(g.pixel(799, 524), qRgb(255, 0, 0)), qPrintable(describe(g, 799, 524)));
    }

    void captionKeptClearOfCrop_data()
    {
        QTest::addColumn<int>("cropWhenPlaced");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("cropWhenPainted");
        QTest::addColumn<int>("outlineTop");
        // The caption is pushed down to the crop offset: 50 becomes 100, and 100 / 2.4 rounds to
        // 42.
        QTest::newRow("in the cropped top lines") << 0 << 50 << 100 << 75 + 42;
        // Pushed up until its 100 lines end where the lower crop begins: 1080 - 100 - 100 = 880,
        // and 880 / 2.4 rounds to 367.
        QTest::newRow("into the cropped bottom lines") << 0 << 950 << 100 << 75 + 367;
        QTest::newRow("clear of the cropped lines") << 0 << 500 << 100 << 75 + 208;
        // The offset is adjusted as it is set, and lowering the crop later does not bring the old
        // one back: the caption stays at 100, where 50 would give 75 + 21.
        QTest::newRow("placed below the crop offset") << 100 << 50 << 0 << 75 + 42;
    }

    void captionKeptClearOfCrop()
    {
        QFETCH(int, cropWhenPlaced);
        QFETCH(int, y);
        QFETCH(int, cropWhenPainted);
        QFETCH(int, outlineTop);
        EditPane pane;
        pane.resize(800, 600);
        pane.setCropOffsetY(cropWhenPlaced);
        pane.setOffsets(760, y);
        // The crop changes after the caption was placed, and the image with its height arrives
        // later still, so the position has to come out right for the values in force at the paint.
        pane.setCropOffsetY(cropWhenPainted);
        pane.setImage(captionWithWhiteBlock(), 400, 100);
        const QImage g = pane.grab().toImage();
        // The outline's left edge, 41 lines high; its top or bottom line may
        // lie under a crop line.
        const int bottom = outlineTop + 40;
        // One line in from each end, since a crop line at 117 or 482 can cover the end itself.
        for (const int y : {outlineTop + 1, bottom - 1})
            QVERIFY2(isColour(g.pixel(317, y), qRgb(0, 255, 0)), qPrintable(describe(g, 317, y)));
        for (const int y : {outlineTop - 1, bottom + 1})
            QVERIFY2(!isColour(g.pixel(317, y), qRgb(0, 255, 0)), qPrintable(describe(g, 317, y)));
    }

    void selection_data()
    {
        QTest::addColumn<QList<QPoint>>("drag");  // press, moves, release
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QVector<int>>("rect");
        // At a quarter scale the caption starts at 190, 225. The press at 200, 230 is 10 and 5
        // pixels in, giving 40, 20, and the release at 250, 245 gives 240, 80. The values are
        // left, top, right, bottom in caption pixels.
        QTest::newRow("inside the caption") << QList<QPoint>{{200, 230}, {220, 240}, {250, 245}} << true
                                            << QVector<int>{40, 20, 240, 80};
        // The release would map to 440, 140 and is cut to the caption's last pixel, 399, 99.
        QTest::newRow("beyond the caption: clipped") << QList<QPoint>{{200, 230}, {250, 245}, {300, 260}} << true
                                                     << QVector<int>{40, 20, 399, 99};
        QTest::newRow("reverse drag") << QList<QPoint>{{300, 260}, {250, 245}, {200, 230}} << false << QVector<int>{};
        QTest::newRow("passes a rectangle, ends left of its start")
            << QList<QPoint>{{200, 230}, {300, 260}, {150, 260}} << false << QVector<int>{};
        // A proper drag still reports true; only the rectangle is empty, as no part of it touches
        // the caption. Callers cannot take true to mean there is a rectangle.
        QTest::newRow("beside the caption") << QList<QPoint>{{10, 10}, {30, 30}, {50, 50}} << true << QVector<int>{};
        QTest::newRow("no movement") << QList<QPoint>{{200, 230}, {200, 230}} << false << QVector<int>{};
    }

    // On a pane without the 16:9 frame, before it was ever painted.
    void selection()
    {
        QFETCH(QList<QPoint>, drag);
        QFETCH(bool, valid);
        QFETCH(QVector<int>, rect);
        EditPane pane(nullptr, false);
        pane.resize(480, 270);  // a quarter of the screen
        pane.setAllowSelection(true);
        pane.setOffsets(760, 900);
        pane.setImage(captionWithWhiteBlock(), 400, 100);
        QSignalSpy performed(&pane, &EditPane::selectionPerformed);
        QSignalSpy clicked(&pane, &EditPane::onMouseClicked);

        QTest::mousePress(&pane, Qt::LeftButton, {}, drag.first());
        // Sends only the points between the first and the last; with two points there is no move
        // at all.
        for (int i = 1; i + 1 < drag.size(); ++i)
            QTest::mouseMove(&pane, drag[i]);
        QTest::mouseRelease(&pane, Qt::LeftButton, {}, drag.last());

        // One report per drag, made whether or not the selection is valid, and the drag must not
        // count as a click too.
        QCOMPARE(performed.count(), 1);
        QCOMPARE(performed.first().first().toBool(), valid);
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(pane.selectionRect(), rect);
        // Painting changes nothing of it.
        pane.grab();
        QCOMPARE(pane.selectionRect(), rect);
        // A dialog that loads the next caption drops it.
        pane.clearSelection();
        QCOMPARE(pane.selectionRect(), QVector<int>());
    }

    void clicks_data()
    {
        QTest::addColumn<bool>("allowSelection");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("right click, selection allowed") << true << Qt::RightButton;
        QTest::newRow("right click on the main window's pane") << false << Qt::RightButton;
        QTest::newRow("left click, no selection") << false << Qt::LeftButton;
    }

    void clicks()
    {
        QFETCH(bool, allowSelection);
        QFETCH(Qt::MouseButton, button);
        EditPane pane(nullptr, !allowSelection);
        pane.resize(480, 270);
        pane.setAllowSelection(allowSelection);
        pane.setOffsets(760, 900);
        pane.setImage(captionWithWhiteBlock(), 400, 100);
        QSignalSpy performed(&pane, &EditPane::selectionPerformed);
        QList<Qt::MouseButton> buttons;
        // Copies the button during the signal, because the event is not to be relied on after its
        // handler returns.
        connect(&pane, &EditPane::onMouseClicked, this, [&buttons](QMouseEvent* e) { buttons.append(e->button()); });

        QTest::mousePress(&pane, button, {}, QPoint(200, 230));
        QTest::mouseMove(&pane, QPoint(300, 260));
        QTest::mouseRelease(&pane, button, {}, QPoint(300, 260));
        // Press, move and release together must give exactly one click.
        QCOMPARE(buttons, QList<Qt::MouseButton>{button});
        QCOMPARE(performed.count(), 0);
        QCOMPARE(pane.selectionRect(), QVector<int>());
    }

    void guards_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("bars");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // An unusable screen size must not cost the bars, which depend on the ratio.
        QTest::newRow("screen 0 x 0") << QSize(0, 0) << 21.0 / 9.0 << true;
        QTest::newRow("screen -5 x 1") << QSize(-5, 1) << 21.0 / 9.0 << true;
        // 1.5 is narrower than 16:9, so there is nothing to cover above and below. The zero,
        // negative and non-finite ratios are expected to give no bars either.
        QTest::newRow("ratio 1.5") << QSize(1920, 1080) << 1.5 << false;
        QTest::newRow("ratio 0") << QSize(1920, 1080) << 0.0 << false;
        QTest::newRow("ratio -1") << QSize(1920, 1080) << -1.0 << false;
        QTest::newRow("ratio NaN") << QSize(1920, 1080) << nan << false;
        QTest::newRow("ratio infinite") << QSize(1920, 1080) << inf << false;
        // Huge but finite, so it counts as a ratio, and the bars must still be there.
        QTest::newRow("ratio 1e300") << QSize(1920, 1080) << 1e300 << true;
    }

    void guards()
    {
        QFETCH(QSize, screen);
        QFETCH(double, ratio);
        QFETCH(bool, bars);
        for (bool keep : {false, true}) {
            EditPane pane(nullptr, keep);
            pane.setAllowSelection(!keep);
            pane.setScreenDimension(screen.width(), screen.height());
            pane.setScreenRatio(ratio);
            pane.setOffsets(760, 900);
            pane.setImage(captionWithWhiteBlock(), 400, 100);
            // The first drag comes before any resize or paint, the second after both, so neither
            // may depend on values that an earlier paint worked out.
            QTest::mousePress(&pane, Qt::LeftButton, {}, QPoint(1, 1));
            QTest::mouseMove(&pane, QPoint(20, 20));
            QTest::mouseRelease(&pane, Qt::LeftButton, {}, QPoint(40, 30));
            // The result is not compared; the call has to cope with the odd screen sizes, where a
            // division by the width or height could go wrong.
            pane.selectionRect();
            pane.grab();
            pane.resize(800, 600);
            QTest::mousePress(&pane, Qt::LeftButton, {}, QPoint(100, 100));
            QTest::mouseRelease(&pane, Qt::LeftButton, {}, QPoint(300, 300));
            pane.selectionRect();
            const QImage g = pane.grab().toImage();
            const int top = keep ? 75 : 0;
            QVERIFY2(bars ? isBlack(g.pixel(1, top)) : isGradient(g.pixel(1, top)), qPrintable(describe(g, 1, top)));
        }
    }
};

QTEST_MAIN(tst_ImagePanes)
#include "tst_ImagePanes.moc"
