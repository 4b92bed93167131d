/*
 * Checks a palette that holds each entry both as an ARGB word and as YCbCr bytes, with a BT.601 or
 * BT.709 matrix chosen at construction. The static conversions are tested against fixed values
 * first, then the setters that have to keep the two forms in step. Further tests cover indices
 * outside the palette and the search for the lowest alpha. The last one runs ffmpeg, where
 * installed, as an independent reference for the RGB to YCbCr direction.
 */
#include <QtTest>

#include "Constants.h"
#include "Palette.h"

class tst_Palette : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void fromByteArrays();
    void rgbToYcbcr_data();
    void rgbToYcbcr();
    void ycbcrToRgb_data();
    void ycbcrToRgb();
    void settersKeepBothForms();
    void outOfRangeIndex();
    void mostTransparentIndex_data();
    void mostTransparentIndex();
    void againstFfmpeg();
};

void tst_Palette::construction()
{
    const Palette p(4, false);
    QCOMPARE(p.size, 4);
    QCOMPARE(p.argb, QVector<QRgb>(4, 0u));
    // New entries are transparent black, and black in limited range is luma 16 with both chroma
    // values at their neutral 128, not three zeros.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(p.entryYCbCr(i), (QVector<int>{16, 128, 128}));
    QVERIFY(!p.useBT601);
    QVERIFY(Palette(2, true).useBT601);
}

void tst_Palette::fromByteArrays()
{
    const Palette p(defaultDVDPalette[0], defaultDVDPalette[1], defaultDVDPalette[2],
                    defaultDVDPalette[3], true);
    QCOMPARE(p.size, 16);
    QCOMPARE(p.argb[0], 0u);                    // black, alpha 0
    QCOMPARE(p.argb[1], qRgba(240, 240, 240, 0));
    QCOMPARE(p.argb[4], qRgba(0x33, 0x33, 0xfa, 0));
    QCOMPARE(p.argb[15], qRgba(0x11, 0xbb, 0xbb, 0));
    QCOMPARE(p.entryYCbCr(0), (QVector<int>{16, 128, 128}));
    QCOMPARE(p.entryYCbCr(4), Palette::rgbToYcbcr(qRgb(0x33, 0x33, 0xfa), true));
    // Bytes above 127 are unsigned.
    const Palette q(QByteArray(1, char(0xff)), QByteArray(1, char(0xff)), QByteArray(1, char(0xff)),
                    QByteArray(1, char(0x80)), false);
    QCOMPARE(q.argb[0], qRgba(255, 255, 255, 128));
    QCOMPARE(q.entryYCbCr(0), (QVector<int>{235, 128, 128}));
}

void tst_Palette::rgbToYcbcr_data()
{
    QTest::addColumn<QRgb>("rgb");
    QTest::addColumn<bool>("bt601");
    QTest::addColumn<QVector<int>>("ycbcr");
    QTest::newRow("white 601") << qRgb(255, 255, 255) << true << QVector<int>{235, 128, 128};
    QTest::newRow("white 709") << qRgb(255, 255, 255) << false << QVector<int>{235, 128, 128};
    QTest::newRow("black 601") << qRgb(0, 0, 0) << true << QVector<int>{16, 128, 128};
    QTest::newRow("black 709") << qRgb(0, 0, 0) << false << QVector<int>{16, 128, 128};
    // Luma spans 219 steps above 16: 16 + 219 * 128 / 255 is 125.9 and rounds to 126. Both
    // matrices agree on greys because their weights add up to one.
    QTest::newRow("grey 601") << qRgb(128, 128, 128) << true << QVector<int>{126, 128, 128};
    QTest::newRow("grey 709") << qRgb(128, 128, 128) << false << QVector<int>{126, 128, 128};
    // Cb before the offset is -37.8: -37.8 + 0.5 truncates to -37.
    QTest::newRow("red 601") << qRgb(255, 0, 0) << true << QVector<int>{81, 91, 240};
    QTest::newRow("red 709") << qRgb(255, 0, 0) << false << QVector<int>{63, 103, 240};
    QTest::newRow("green 601") << qRgb(0, 255, 0) << true << QVector<int>{145, 55, 35};
    QTest::newRow("blue 601") << qRgb(0, 0, 255) << true << QVector<int>{41, 240, 111};
    QTest::newRow("alpha ignored") << qRgba(255, 0, 0, 0) << true << QVector<int>{81, 91, 240};
}

void tst_Palette::rgbToYcbcr()
{
    QFETCH(QRgb, rgb);
    QFETCH(bool, bt601);
    QFETCH(QVector<int>, ycbcr);
    QCOMPARE(Palette::rgbToYcbcr(rgb, bt601), ycbcr);
}

void tst_Palette::ycbcrToRgb_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("cb");
    QTest::addColumn<int>("cr");
    QTest::addColumn<bool>("bt601");
    QTest::addColumn<QRgb>("rgb");
    QTest::newRow("black 601") << 16 << 128 << 128 << true << QRgb(0xff000000);
    QTest::newRow("black 709") << 16 << 128 << 128 << false << QRgb(0xff000000);
    QTest::newRow("white 601") << 235 << 128 << 128 << true << QRgb(0xffffffff);
    QTest::newRow("white 709") << 235 << 128 << 128 << false << QRgb(0xffffffff);
    // This is the YCbCr form of pure red, yet it returns as (254, 0, 1): a round trip through
    // bytes loses a little. The alpha of the result is 255, as qRgb() supplies it.
    QTest::newRow("red 601") << 81 << 91 << 240 << true << qRgb(254, 0, 1);
    // Luma 0 lies below black, so red and blue come out negative and are clamped to 0, while
    // chroma values of 0 push green up to 136.
    QTest::newRow("clamped low") << 0 << 0 << 0 << true << qRgb(0, 136, 0);
    QTest::newRow("clamped high") << 255 << 255 << 255 << false << qRgb(255, 184, 255);
}

void tst_Palette::ycbcrToRgb()
{
    QFETCH(int, y);
    QFETCH(int, cb);
    QFETCH(int, cr);
    QFETCH(bool, bt601);
    QFETCH(QRgb, rgb);
    QCOMPARE(Palette::ycbcrToRgb(y, cb, cr, bt601), rgb);
}

void tst_Palette::settersKeepBothForms()
{
    Palette p(3, true);
    // setEntryRgb keeps the entry's alpha (0) and ignores the word's alpha.
    p.setEntryRgb(0, qRgba(255, 0, 0, 255));
    QCOMPARE(p.argb[0], qRgba(255, 0, 0, 0));
    QCOMPARE(p.entryYCbCr(0), (QVector<int>{81, 91, 240}));

    // Unlike setEntryRgb(), this setter takes over the alpha of the word as well.
    p.setEntryArgb(1, qRgba(0, 255, 0, 0x80));
    QCOMPARE(qAlpha(p.argb[1]), 128);
    QCOMPARE(p.entryYCbCr(1), (QVector<int>{145, 55, 35}));

    // The YCbCr setter stores its bytes, derives the colour and keeps alpha.
    p.setEntryAlpha(2, 200);
    p.setEntryYCbCr(2, 81, 91, 240);
    QCOMPARE(p.argb[2], qRgba(254, 0, 1, 200));
    // Must still be the bytes that were set, not values recomputed from the rounded colour (254,
    // 0, 1).
    QCOMPARE(p.entryYCbCr(2), (QVector<int>{81, 91, 240}));
    p.setEntryYCbCr(2, 250, 5, 255);  // any byte is stored as given
    QCOMPARE(p.entryYCbCr(2), (QVector<int>{250, 5, 255}));
    // The cast reads the stored byte as unsigned; without it 250 could compare as -6 where char is
    // signed.
    QCOMPARE(quint8(p.y[2]), quint8(250));

    // The YCbCr bytes do not depend on alpha, so changing it must leave them alone. Recomputing
    // them from the clamped colour could lose the 250, 5, 255 stored above.
    p.setEntryAlpha(2, 7);
    QCOMPARE(p.entryYCbCr(2), (QVector<int>{250, 5, 255}));
    QCOMPARE(qAlpha(p.argb[2]), 7);

    p.setEntryColor(0, QColor(10, 20, 30, 40));
    QCOMPARE(p.entryColor(0), QColor(10, 20, 30, 40));
    QCOMPARE(p.argbEntries(), p.argb);

    // A copy is an independent value.
    Palette copy = p;
    // Writing to the copy must detach it from p, even if the two shared their data until now.
    copy.setEntryArgb(0, 0xffffffff);
    QCOMPARE(p.entryColor(0), QColor(10, 20, 30, 40));
    QVERIFY(copy != p);
}

void tst_Palette::outOfRangeIndex()
{
    Palette p(2, false);
    // Writes outside 0 to size - 1 are ignored, shown below by comparing p with a freshly built
    // palette.
    p.setEntryArgb(-1, 0xffffffff);
    p.setEntryArgb(2, 0xffffffff);
    p.setEntryYCbCr(5, 1, 2, 3);
    p.setEntryAlpha(2, 255);
    QCOMPARE(p, Palette(2, false));
    QCOMPARE(p.argbAt(2), 0u);
    QCOMPARE(p.alphaAt(-1), 0);
    QCOMPARE(p.entryColor(9).alpha(), 0);
    // Three zeros mark an index outside the palette; a black entry inside it would give 16, 128,
    // 128.
    QCOMPARE(p.entryYCbCr(2), (QVector<int>{0, 0, 0}));
}

void tst_Palette::mostTransparentIndex_data()
{
    QTest::addColumn<QVector<int>>("alphas");
    QTest::addColumn<int>("index");
    // The lowest alpha wins, and on a tie the first position: entries 1 and 2 both have alpha 0,
    // so the answer is 1.
    QTest::newRow("255 0 0") << QVector<int>{255, 0, 0} << 1;
    QTest::newRow("200 100 100") << QVector<int>{200, 100, 100} << 1;
    QTest::newRow("0 0") << QVector<int>{0, 0} << 0;
    QTest::newRow("all opaque") << QVector<int>{255, 255, 255} << 0;
    QTest::newRow("falling") << QVector<int>{255, 128, 64, 1} << 3;
    // The answer is 0 even though there is no entry 0, so a caller has to check the size before
    // using it as an index.
    QTest::newRow("empty") << QVector<int>{} << 0;
}

void tst_Palette::mostTransparentIndex()
{
    QFETCH(QVector<int>, alphas);
    QFETCH(int, index);
    Palette p(alphas.size(), false);
    for (int i = 0; i < alphas.size(); ++i)
        p.setEntryAlpha(i, alphas[i]);
    QCOMPARE(p.mostTransparentIndex(), index);
}

// An encoder we did not write: ffmpeg's limited-range conversion must agree
// within two steps (its chroma rounding differs on negative values).
void tst_Palette::againstFfmpeg()
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed");
    const QVector<QRgb> colors{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                               qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 128, 128),
                               qRgb(250, 51, 51), qRgb(17, 187, 187), qRgb(200, 100, 30)};
    // Raw rgb24 input: three bytes per pixel without a header, which is why the frame size, 9x1
    // for these colours, has to be given on the command line.
    QByteArray rgb;
    for (QRgb c : colors)
        rgb += char(qRed(c)), rgb += char(qGreen(c)), rgb += char(qBlue(c));
    for (const bool bt601 : {true, false}) {
        QProcess proc;
        const QString matrix = bt601 ? QStringLiteral("bt601") : QStringLiteral("bt709");
        proc.start(ffmpeg, {"-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                            QStringLiteral("%1x1").arg(colors.size()), "-i", "-", "-vf",
                            QStringLiteral("scale=out_color_matrix=%1:out_range=tv:flags=accurate_rnd+"
                                           "full_chroma_int,format=yuv444p").arg(matrix),
                            "-f", "rawvideo", "-"});
        QVERIFY(proc.waitForStarted());
        proc.write(rgb);
        // Closing the channel signals the end of the input; otherwise ffmpeg would keep waiting
        // for another frame and the wait below would run into its limit of 60 seconds.
        proc.closeWriteChannel();
        QVERIFY(proc.waitForFinished(60000));
        const QByteArray out = proc.readAllStandardOutput();
        QCOMPARE(out.size(), colors.size() * 3);
        const int n = colors.size();
        for (int i = 0; i < n; ++i) {
            const QVector<int> ours = Palette::rgbToYcbcr(colors[i], bt601);
            // yuv444p keeps chroma at full resolution and stores whole planes one after another.
            // With n = 9, colour 2 has its Y at byte 2, Cb at 11 and Cr at 20.
            const int theirs[3] = {quint8(out[i]), quint8(out[n + i]), quint8(out[2 * n + i])};
            for (int c = 0; c < 3; ++c)
                QVERIFY2(qAbs(ours[c] - theirs[c]) <= 2,
                         qPrintable(QStringLiteral("%1 colour %2 channel %3: ours %4, ffmpeg %5")
                                        .arg(matrix).arg(i).arg(c).arg(ours[c]).arg(theirs[c])));
        }
    }
}

QTEST_GUILESS_MAIN(tst_Palette)
#include "tst_Palette.moc"
