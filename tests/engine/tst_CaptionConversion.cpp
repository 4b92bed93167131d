/*
 * Converts single captions from a fake in-memory stream and checks the bitmap, palette, erase
 * patches, images and log text that the processor leaves behind. Each test builds a fresh fixture,
 * sets the modes, calls buildTargetCaptions and then convertSup, and reads the results from the
 * processor's own members. Expected pixels come from calling the Bitmap routines directly, so the
 * tests pin down which routine is chosen and with which arguments, not whether its output looks
 * good.
 */
#include <QSignalSpy>
#include <QTest>

#include "DvdSubpicture.h"
#include "FakeSubstream.h"
#include "PaletteBitmap.h"
#include "ScalingKernel.h"
#include "SubstreamDVD.h"
#include "SubtitleProcessor.h"

// Converting one caption: routine choice, DVD colours, patches, log line.
class TestCaptionConversion : public QObject
{
    Q_OBJECT

    struct Fixture {
        // Declared before p, which takes its address, so it is constructed first and destroyed
        // last.
        QObject window;
        SubtitleProcessor p{&window};
        QSharedPointer<FakeSubstream> src = QSharedPointer<FakeSubstream>::create();
        Fixture(int w = 100, int h = 20)
        {
            src->useDefaultColours();
            // One caption from tick 0 to 90000 at (100, 400). The tests rely on its body having
            // colour index 1 and its border index 2.
            src->add(0, 90000, 100, 400, w, h);
            // Some colour detail so that scaling routines differ.
            src->bitmaps[0].setPixel(w / 2, h / 2, 3);
            // With the default 100 x 20 size the two odd pixels land at (50, 10) and (51, 10);
            // imageOwnsItsPixels looks for index 3 at the first of them.
            src->bitmaps[0].setPixel(w / 2 + 1, h / 2, 2);
            p.substream = src;
            p.inputMode = InputMode::BluRaySup;
        }
    };

private slots:
    void routine_data();
    void routine();
    void dvdColoursFromPrimary();
    void patchesOnCopy();
    void imageOwnsItsPixels();
    void logLine_data();
    void logLine();
    void failedDecodeKeepsPreviousImage();
};

// Each row names the Bitmap routine that a combination of output, palette mode, filter and scaling
// must lead to. Filter 0 means bilinear and the named filters are kernels.
void TestCaptionConversion::routine_data()
{
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("paletteMode");
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("scale");
    QTest::addColumn<QString>("routine");

    const int keep = KeepExisting, fresh = CreateNew, dith = CreateDithered;
    QTest::newRow("dvd, same size") << int(SubIdx) << fresh << 0 << false << "convertLuminance";
    // The source is a Blu-ray stream, so a DVD target goes through luminance even when the
    // existing palette is to be kept.
    QTest::newRow("dvd, bilinear") << int(SupIfo) << keep << 0 << true << "scaleBilinearLuminance";
    QTest::newRow("dvd, lanczos") << int(SubIdx) << fresh << int(Lanczos3) << true << "resampleLuminance";
    // A kernel is selected here, but without a change of size the filter must have no effect.
    QTest::newRow("bd keep, same size") << int(BluRaySup) << keep << int(Mitchell) << false << "unchanged";
    QTest::newRow("bd keep, bilinear") << int(BluRaySup) << keep << 0 << true << "scaleBilinearIndexed";
    QTest::newRow("xml keep, kernel") << int(XmlPng) << keep << int(Bicubic) << true << "resampleIndexed";
    QTest::newRow("bd new, same size") << int(BluRaySup) << fresh << 0 << false << "unchanged";
    QTest::newRow("bd new, bilinear") << int(BluRaySup) << fresh << 0 << true << "scaleBilinearNewPalette";
    QTest::newRow("xml dithered, lanczos") << int(XmlPng) << dith << int(Lanczos3) << true << "resampleNewPalette";
}

// Runs the conversion, then calls the routine named by the row on the source bitmap with the
// processor's own thresholds, and compares both results pixel by pixel.
void TestCaptionConversion::routine()
{
    QFETCH(int, output);
    QFETCH(int, paletteMode);
    QFETCH(int, filter);
    QFETCH(bool, scale);
    QFETCH(QString, routine);
    Fixture f;
    f.p.outputMode = OutputMode(output);
    f.p.paletteMode = PaletteMode(paletteMode);
    f.p.scalingFilter = ScalingFilter(filter);
    if (scale) {
        f.p.applyFreeScale = true;
        f.p.freeScaleX = 1.5;
        f.p.freeScaleY = 1.5;
    }
    f.p.buildTargetCaptions();
    f.p.convertSup(0, 1, 1);

    const Bitmap& b = f.src->bitmaps[0];
    const Palette& pal = f.src->pal;
    const ScalingKernel* k = kernelForFilter(filter);
    // A factor of 1.5 turns the 100 x 20 caption into 150 x 30.
    const int w = scale ? 150 : 100, h = scale ? 30 : 20;
    const int at = f.p.alphaThreshold;
    const QVector<int> lt = f.p.luminanceThreshold;
    Bitmap expected;
    Palette expectedPalette = pal;
    if (routine == "convertLuminance")
        expected = b.convertLuminance(pal, at, lt);
    else if (routine == "scaleBilinearLuminance")
        expected = b.scaleBilinearLuminance(w, h, pal, at, lt);
    else if (routine == "resampleLuminance")
        expected = b.resampleLuminance(w, h, pal, at, lt, k);
    else if (routine == "unchanged")
        expected = b;
    else if (routine == "scaleBilinearIndexed")
        expected = b.scaleBilinearIndexed(w, h, pal);
    else if (routine == "resampleIndexed")
        expected = b.resampleIndexed(w, h, pal, k);
    else if (routine == "scaleBilinearNewPalette") {
        // The last argument switches dithering: false for the plain new palette here, true for the
        // dithered one below.
        PaletteBitmap r = b.scaleBilinearNewPalette(w, h, pal, false);
        expected = r.bitmap;
        expectedPalette = r.palette;
    } else if (routine == "resampleNewPalette") {
        PaletteBitmap r = b.resampleNewPalette(w, h, pal, k, true);
        expected = r.bitmap;
        expectedPalette = r.palette;
    }
    QVERIFY(f.p.targetBitmap);
    QCOMPARE(f.p.targetBitmap->width, w);
    QCOMPARE(f.p.targetBitmap->height, h);
    QVERIFY(*f.p.targetBitmap == expected);
    // DVD targets are reduced to four colours, so only the palette size is checked here;
    // dvdColoursFromPrimary checks the entries.
    if (output == SubIdx || output == SupIfo)
        QCOMPARE(f.p.targetPalette->size, 4);
    else
        QVERIFY(*f.p.targetPalette == expectedPalette);
    // The target is never the stream's own bitmap.
    QVERIFY(f.p.targetBitmap.data() != f.src->bitmap());
}

// A white caption for a DVD target takes white with its two neighbours.
void TestCaptionConversion::dvdColoursFromPrimary()
{
    Fixture f;
    f.p.outputMode = SubIdx;
    f.p.buildTargetCaptions();
    f.p.convertSup(0, 1, 1);
    // The four slots hold indices into the 16-colour DVD palette, and the alpha list gives the
    // first slot 0 and the others the full 15.
    QCOMPARE(f.p.dvdTargetPicture->palette, (QVector<int>{0, 1, 3, 0}));
    QCOMPARE(f.p.dvdTargetPicture->alpha, (QVector<int>{0, 15, 15, 15}));
    // The target palette must be what decoding the picture's indices and alpha values gives, so
    // that the preview and the written subtitle agree.
    const Palette expected = SubstreamDVD::decodePalette(f.p.dvdTargetPicture.data(), f.p.currentDvdPalette.data(),
                                                         f.p.alphaCrop);
    QVERIFY(*f.p.targetPalette == expected);

    // A caption in the colour of DVD entry 2 picks it with its neighbour: {0, 2, 3, 0}.
    const QRgb colour = f.p.currentDvdPalette->argbAt(2);
    // Entry 1 is the colour of the caption's body. The source palette is read again by the next
    // convertSup, so the target captions need no rebuilding.
    f.src->pal.setEntryArgb(1, colour | 0xff000000u);
    f.p.convertSup(0, 1, 1);
    QCOMPARE(f.p.dvdTargetPicture->palette, (QVector<int>{0, 2, 3, 0}));
}

void TestCaptionConversion::patchesOnCopy()
{
    Fixture f;
    f.p.outputMode = BluRaySup;
    f.p.paletteMode = KeepExisting;
    f.p.buildTargetCaptions();
    // The first patch covers x 0 to 9 and y 0 to 4, so (9, 4) is erased and (10, 5) is not. The
    // second reaches far past the 100 x 20 image and must stop at its edge.
    f.p.targetCaption(0)->erasePatches = {ErasePatch(0, 0, 10, 5), ErasePatch(90, 15, 50, 50)};
    f.p.convertSup(0, 1, 1);
    const Bitmap& patched = *f.p.targetBitmap;
    const Bitmap& unpatched = *f.p.targetBitmapUnpatched;
    const int clear = f.src->pal.mostTransparentIndex();
    QCOMPARE(patched.pixel(0, 0), clear);
    QCOMPARE(patched.pixel(9, 4), clear);
    QCOMPARE(patched.pixel(99, 19), clear);
    QCOMPARE(patched.pixel(10, 5), 1);
    // The unpatched bitmap still shows the border index where the patches erased, so patches can
    // be changed without losing pixels.
    QCOMPARE(unpatched.pixel(0, 0), 2);
    QCOMPARE(unpatched.pixel(99, 19), 2);
    const QImage preview = f.p.targetImageWithPatches(f.p.targetCaption(0));
    QCOMPARE(preview.pixelIndex(0, 0), clear);
    QCOMPARE(f.p.targetImage().pixelIndex(0, 0), clear);

    // Without patches both names refer to one image.
    f.p.targetCaption(0)->erasePatches.clear();
    f.p.convertSup(0, 1, 1);
    QCOMPARE(f.p.targetBitmap.data(), f.p.targetBitmapUnpatched.data());
}

// The image handed out survives the next conversion.
void TestCaptionConversion::imageOwnsItsPixels()
{
    Fixture f;
    f.src->add(180000, 270000, 10, 10, 30, 30);
    f.p.outputMode = BluRaySup;
    f.p.buildTargetCaptions();
    f.p.convertSup(0, 1, 2);
    // A QImage can be a mere view of a foreign buffer. Both images are taken before the second
    // conversion replaces the target bitmap, and their pixels are read only after it.
    const QImage first = f.p.targetImage();
    const QImage source = f.p.sourceImage();
    f.p.convertSup(1, 2, 2);
    QCOMPARE(first.width(), 100);
    QCOMPARE(first.pixelIndex(0, 0), 2);
    QCOMPARE(first.pixelIndex(50, 10), 3);
    QCOMPARE(source.width(), 100);
    QCOMPARE(f.p.targetImage().width(), 30);
}

void TestCaptionConversion::logLine_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sup") << int(InputMode::BluRaySup) << QStringLiteral("Decoding frame 5/120 at offset 00001a2b\n");
    QTest::newRow("xml") << int(InputMode::Xml) << QStringLiteral("Decoding frame 5/120\n");
}

void TestCaptionConversion::logLine()
{
    QFETCH(int, input);
    QFETCH(QString, expected);
    Fixture f;
    f.p.outputMode = BluRaySup;
    f.p.buildTargetCaptions();
    // The input mode decides whether the line carries a stream offset; the XML row expects none.
    f.p.inputMode = InputMode(input);
    QSignalSpy log(&f.p, &SubtitleProcessor::printText);
    // The caption index is 0, while 5 and 120 are just the position and total to be printed.
    f.p.convertSup(0, 5, 120);
    QCOMPARE(log.at(0).at(0).toString(), expected);
}

void TestCaptionConversion::failedDecodeKeepsPreviousImage()
{
    Fixture f;
    f.p.outputMode = BluRaySup;
    f.p.buildTargetCaptions();
    f.p.convertSup(0, 1, 1);
    const Bitmap* before = f.p.targetBitmap.data();
    bool thrown = false;
    try {
        // The stream holds one caption, so index 3 cannot be decoded and convertSup throws a
        // QString. The bitmap of the earlier conversion must stay in place.
        f.p.convertSup(3, 4, 4);
    } catch (const QString&) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(f.p.targetBitmap.data(), before);
}

QTEST_GUILESS_MAIN(TestCaptionConversion)
#include "tst_CaptionConversion.moc"
