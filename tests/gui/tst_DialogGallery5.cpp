/*
 * Opens the colour, frame palette and help dialogs, saves a picture of each and checks its size
 * and colours. The first is filled from the default DVD palette, the second from a processor that
 * has read an IDX fixture, and the third needs no data. All three pass through check, which shows
 * the dialog and waits for its window before taking the picture.
 */
#include "ColorDialog.h"
#include "ConformanceFixtures.h"
#include "Constants.h"
#include "FramePaletteDialog.h"
#include "GuiTestSupport.h"
#include "HelpDialog.h"
#include "Palette.h"
#include "SubtitleProcessor.h"

#include <QTemporaryDir>
#include <QtTest>

// Pictures of the palette and help dialogs as a user first sees them.
class tst_DialogGallery5 : public QObject
{
    Q_OBJECT

    // The fixed-size dialogs take the size their layout asks for, which
    // depends on the fonts at hand; the picture is the whole dialog.
    static void check(QWidget* w, const QString& name)
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QImage picture = GuiTestSupport::saveScreenshot(w, name);
        QCOMPARE(picture.size(), w->size());
        QVERIFY(picture.width() >= 200 && picture.height() >= 150);
        QVERIFY(GuiTestSupport::hasSeveralColours(picture));
    }

private slots:
    void initTestCase() { GuiTestSupport::failOnQtWarnings(); }

    void colorDialog()
    {
        const Palette p(defaultDVDPalette[0], defaultDVDPalette[1], defaultDVDPalette[2], defaultDVDPalette[3],
                        true);
        // One colour for each palette entry, in palette order; setColors gets the same list for
        // both of its colour arguments.
        QVector<QColor> colours;
        for (int i = 0; i < p.size; ++i)
            colours.append(p.entryColor(i));
        ColorDialog d(nullptr);
        d.setColors(defaultDVDPaletteNames, colours, colours);
        check(&d, QStringLiteral("color-dialog"));
    }

    void framePaletteDialog()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const ConformanceFixtures::FixtureSet fixtures = ConformanceFixtures::makeAll(dir.path());
        QVERIFY2(fixtures.error.isEmpty(), qPrintable(fixtures.error));
        // Declared before the processor so that it is destroyed after it: a QObject deletes the
        // children it still has, which must not happen to one on the stack.
        QObject owner;
        SubtitleProcessor processor(&owner);
        // readSubtitleStream takes no argument, so the file name has to be set first.
        processor.fileName = fixtures.idx;
        processor.readSubtitleStream();
        // Index 1 is the second caption, so at least two are needed.
        QVERIFY(processor.frameCount() > 1);

        FramePaletteDialog d(nullptr, &processor);
        d.loadCaption(1);
        check(&d, QStringLiteral("frame-palette-dialog"));
    }

    void helpDialog()
    {
        HelpDialog d(nullptr);
        check(&d, QStringLiteral("help-dialog"));
        QCOMPARE(d.size(), QSize(785, 565));
    }
};

QTEST_MAIN(tst_DialogGallery5)
#include "tst_DialogGallery5.moc"
