// The SUB reader on hand-made packs: the pack walk, control sequences and
// hostile values.

#include "DvdFixtures.h"
#include "DvdSubpicture.h"
#include "Palette.h"
#include "SubDVD.h"
#include "TestFiles.h"
#include "VobSubPacks.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace DvdFixtures;
using namespace VobSubPacks;

// Feeds SubDVD small SUB streams built in memory and checks what it makes of them: fragments,
// times, area, colours, warnings and thrown errors. A test builds a subpicture unit, wraps it in
// 2048-byte packs and hands it to load(), which writes a SUB and IDX pair, reads the IDX and then
// parses the units. The ProcessorLog of each test collects the warnings to compare. Folder and
// file counter are shared by all rows, so each load gets file names of its own.
class tst_VobSubReader : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Rises by one with each load(). thrown() counts on this: after a failed load, the file named
    // in the message is number counter - 1.
    int counter = 0;

    // Writes the SUB and an IDX listing the given positions; returns the stream.
    std::unique_ptr<SubDVD> load(ProcessorLog& lp, const QByteArray& sub, const QVector<int>& positions)
    {
        const QString base = dir.filePath(QStringLiteral("r%1").arg(counter++));
        TestFiles::writeFile(base + ".sub", sub);
        QByteArray idx = "size: 720x576\nid: en, index: 0\n";
        // Entry i gets the time i + 1 seconds and its position in hex: position 2048 at index 1
        // becomes 00:00:02:000 with filepos 800. The fixed 0 before the digit limits a list to
        // nine positions.
        for (int i = 0; i < positions.size(); ++i)
            idx += QByteArray("timestamp: 00:00:0") + QByteArray::number(i + 1) + ":000, filepos: "
                   + QByteArray::number(positions[i], 16) + "\n";
        TestFiles::writeFile(base + ".idx", idx);
        // The stream gets a pointer to the processor inside lp, so lp has to outlive the returned
        // object. The tests declare it first for that reason.
        auto d = std::make_unique<SubDVD>(base + ".sub", base + ".idx", &lp.processor);
        // The IDX comes first, as it supplies the positions at which parseAllSpus() looks for
        // units.
        d->readIdxFile(-1);
        d->parseAllSpus();
        return d;
    }

private slots:
    void onePack();
    void packsWithForeignPack();
    void foreignFirstPackDropsCaption();
    void controlSequences_data();
    void controlSequences();
    void thrown_data();
    void thrown();
    void emptyControlArea_data();
    void emptyControlArea();
    void zeroAlphaRepair_data();
    void zeroAlphaRepair();
};

void tst_VobSubReader::onePack()
{
    const Rle r = smallRle();
    const QByteArray unit = spu(r.data, control(int(r.data.size()), areaAndColours, r.oddAt));
    ProcessorLog lp(ProcessorLog::Terse);
    auto d = load(lp, pack(0, true, unit), {0});
    QCOMPARE(lp.processor.warningCount, 0);
    QCOMPARE(d->frameCount(), 1);
    const DvdSubpicture* pic = d->dvdSubpicture(0);
    QCOMPARE(pic->rleFragments.size(), 1);
    QCOMPARE(pic->rleFragments[0].size, int(r.data.size()) + 2);  // with the first delay field
    QCOMPARE(pic->rleSize, int(r.data.size()) + 2);
    QCOMPARE(pic->startTime, 90000);
    // The delay counts units of 1024 ticks on the 90 kHz clock: 0x50 units are 81920 ticks, about
    // 0.91 s.
    QCOMPARE(pic->endTime, 90000 + 0x50 * 1024);
    QCOMPARE(QRect(pic->x, pic->y, pic->width, pic->height), QRect(0, 0, 4, 2));
    QCOMPARE(pic->palette, (QVector<int>{0, 1, 2, 3}));
    QCOMPARE(pic->alpha, (QVector<int>{0, 15, 15, 15}));
    d->decode(0);
    QCOMPARE(*d->bitmap(), bitmapFromRows({"1230", "0321"}));
}

void tst_VobSubReader::packsWithForeignPack()
{
    // A caption spread over full packs of its own language, with a pack of
    // language 1 between the second and the third.
    const Bitmap b = patternBitmap(700, 30, 3, 3);
    // A unit holds all even lines before all odd ones, so the fields are encoded apart. The size
    // of the first then gives the offset of the second, 4 + even.size() from the start of the
    // unit.
    const QByteArray even = SubstreamDVD::encodeLines(&b, true);
    const QByteArray rle = even + SubstreamDVD::encodeLines(&b, false);
    // The area packs two 12-bit values into three bytes: 0002BB is x 0 to 699 and 00001D is y 0 to
    // 29, the 700x30 of the bitmap.
    const QByteArray area = hexBytes("01 03 3210 04 FFF0 05 0002BB 00001D");
    const QByteArray unit = spu(rle, control(int(rle.size()), area, 4 + int(even.size())));
    // The first pack has room for 2019 bytes of the unit and a later one for 2024. Only a longer
    // unit needs a third pack, and the foreign pack goes in front of that one.
    QVERIFY(unit.size() > 2019 + 2024);
    QByteArray sub = pack(0, true, unit.left(2019));
    int packs = 1;
    for (int at = 2019; at < unit.size(); at += 2024, ++packs) {
        // packs counts the caption's own packs only. It is 2 when the third is about to be added.
        if (packs == 2)
            sub += pack(1, true, QByteArray(2019, '\x55'));
        sub += pack(0, false, unit.mid(at, 2024));
    }
    QVERIFY(packs >= 3);
    ProcessorLog lp(ProcessorLog::Terse);
    auto d = load(lp, sub, {0});
    QCOMPARE(lp.lines.filter("WARNING").join(""), QString());
    const DvdSubpicture* pic = d->dvdSubpicture(0);
    // One fragment for each own pack: the foreign pack must add none, and its 2019 filler bytes
    // must not show up in the size below.
    QCOMPARE(pic->rleFragments.size(), packs);
    QCOMPARE(pic->rleSize, int(rle.size()) + 2);
    QCOMPARE(pic->endTime, 90000 + 0x50 * 1024);
    QCOMPARE(QRect(pic->x, pic->y, pic->width, pic->height), QRect(0, 0, 700, 30));
    d->decode(0);
    QCOMPARE(*d->bitmap(), b);
}

// Of four IDX entries two survive. The second points to a pack of language 1 and the third to a
// pack that starts in mid-unit; both are dropped with a warning, and the fourth must still be
// read.
void tst_VobSubReader::foreignFirstPackDropsCaption()
{
    const Rle r = smallRle();
    const QByteArray unit = spu(r.data, control(int(r.data.size()), areaAndColours, r.oddAt));
    const QByteArray sub = pack(0, true, unit) + pack(1, true, unit) + pack(0, false, unit.mid(10)) + pack(0, true, unit);
    ProcessorLog lp(ProcessorLog::Terse);
    auto d = load(lp, sub, {0, 2048, 4096, 6144});
    QCOMPARE(d->frameCount(), 2);
    // The list closes up, but the caption keeps the time of its own entry, the fourth.
    QCOMPARE(d->startTime(1), 4 * 90000);
    QCOMPARE(lp.count("WARNING: No subpicture found at ofs 00000800 - caption dropped.\n"), 1);
    QCOMPARE(lp.count("WARNING: Invalid fragment skipped at ofs 00001000\n"), 1);
    QCOMPARE(lp.count("WARNING: No subpicture found at ofs 00001000 - caption dropped.\n"), 1);
}

// Each row puts a hand-made control area behind the same run-length data. Offsets in it count from
// the start of the unit, so the first sequence is at co: 4 bytes of unit header plus n bytes of
// data.
void tst_VobSubReader::controlSequences_data()
{
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<int>("endTime");  // ticks after the start
    QTest::addColumn<int>("forcedCount");

    const Rle r = smallRle();
    const int n = int(r.data.size());
    const int co = 4 + n;
    const QByteArray tail = hexBytes("06 0004") + word(r.oddAt) + hexBytes("FF");

    // The first sequence points to itself: no end time.
    {
        const QByteArray ctrl = hexBytes("0000") + word(co) + areaAndColours + tail;
        QTest::newRow("self-pointing first sequence") << spu(r.data, ctrl)
            << QStringList{"WARNING: Invalid end sequence offset -> no end time\n"} << 0 << 0;
    }
    {
        const QByteArray ctrl = hexBytes("0000") + word(0xFFF0) + areaAndColours + tail;
        QTest::newRow("next sequence beyond the unit") << spu(r.data, ctrl)
            << QStringList{"WARNING: Invalid end sequence offset -> no end time\n"} << 0 << 0;
    }
    // Only the byte 02 is skipped. The contrast command behind it has to be read as well, since
    // zero alpha would add a second warning to the list.
    QTest::newRow("unknown command 02")
        << spu(r.data, control(n, hexBytes("02") + areaAndColours, r.oddAt))
        << QStringList{"WARNING: Unknown control sequence 02 skipped\n"} << 0x50 * 1024 << 0;
    QTest::newRow("two forced starts count one caption")
        << spu(r.data, control(n, hexBytes("00 00") + areaAndColours, r.oddAt)) << QStringList{} << 0x50 * 1024 << 1;
    {
        // A -> B -> C -> B: the loop ends the walk.
        const QByteArray first = hexBytes("0000") + word(co + 24) + areaAndColours + tail;  // 24 bytes
        QByteArray ctrl = first;
        ctrl += hexBytes("0010") + word(co + 30) + hexBytes("FF FF");  // B at co + 24
        // C sends the walk back to B, which it has already visited. The end time is that of C,
        // 0x20 units, the last new sequence before the loop closes.
        ctrl += hexBytes("0020") + word(co + 24) + hexBytes("02 FF");  // C at co + 30
        QVERIFY(first.size() == 24);
        QTest::newRow("looping chain") << spu(r.data, ctrl)
            << QStringList{"WARNING: Control sequences loop at ofs %1 - end time may be wrong.\n",
                           "WARNING: Control sequence(s) ignored - result may be erratic."}
            << 0x20 * 1024 << 0;
    }
    {
        // The area command is cut by the end of the unit.
        const QByteArray ctrl = hexBytes("0000") + word(0x7000) + hexBytes("01 03 3210 04 FFF0 05 0000");
        // Command 05 has only two of its six area bytes here.
        QTest::newRow("area command cut at the end") << spu(r.data, ctrl)
            << QStringList{"WARNING: Invalid end sequence offset -> no end time\n",
                           "WARNING: Truncated control command 05 at ofs %2 ignored\n"} << 0 << 0;
    }
    {
        // A colour/contrast change: the walk goes on in the next sequence.
        const int second = co + 4 + 14 + 5 + 13;
        // The second sequence starts after 4 bytes of delay and next offset, 14 of area and
        // colours, 5 of command 06 and 13 from command 07 to the last FF.
        QByteArray ctrl = hexBytes("0000") + word(second) + areaAndColours + hexBytes("06 0004") + word(r.oddAt)
                          + hexBytes("07") + QByteArray(8, '\0') + hexBytes("4567 FFFF");
        // A last sequence points to itself, which ends the chain.
        ctrl += hexBytes("0050") + word(second) + hexBytes("02 FF");
        QTest::newRow("fading") << spu(r.data, ctrl)
            << QStringList{"WARNING: Palette update/alpha fading detected - result may be erratic.\n"}
            << 0x50 * 1024 << 0;
    }
}

void tst_VobSubReader::controlSequences()
{
    QFETCH(QByteArray, unit);
    QFETCH(QStringList, warnings);
    QFETCH(int, endTime);
    QFETCH(int, forcedCount);
    ProcessorLog lp(ProcessorLog::Terse);
    auto d = load(lp, pack(0, true, unit), {0});
    const int n = int(smallRle().data.size());
    // The unit starts at 29, after 14 bytes of pack header and 15 of packet header. Its 4-byte
    // header, the n data bytes and the 2 bytes of the first delay follow, and the control buffer
    // begins behind that delay.
    const qint64 controlPos = 31 + 4 + n;  // file offset of control buffer position 0
    auto hex8 = [](qint64 v) { return QString::number(v, 16).rightJustified(8, '0'); };
    QStringList expected;
    // %1 stands for sequence B of the looping row, at co + 24; the buffer begins at co + 2, hence
    // 22. %2 is the cut command 05, which has the next offset (2 bytes), 01 (1), 03 (3) and 04 (3)
    // before it, hence 9.
    for (const QString& w : warnings)
        expected << (w.contains("%1") ? w.arg(hex8(controlPos + 22)) : w.contains("%2") ? QString(w).replace("%2", hex8(controlPos + 9)) : w);
    QStringList got;
    for (const QString& l : lp.lines)
        if (l.startsWith("WARNING: "))
            got << l;
    QCOMPARE(got, expected);
    QCOMPARE(d->endTime(0) - d->startTime(0), endTime);
    QCOMPARE(d->forcedFrameCount(), forcedCount);
}

void tst_VobSubReader::thrown_data()
{
    QTest::addColumn<QByteArray>("sub");
    QTest::addColumn<QString>("message");
    const Rle r = smallRle();
    const QByteArray good = spu(r.data, control(int(r.data.size()), areaAndColours, r.oddAt));
    QTest::newRow("no pack header") << QByteArray(2048, '\0') << "Missing packet identifier at ofs 00000000";
    QByteArray noPes = pack(0, true, good);
    // Byte 17 is the last of the start code behind the 14-byte pack header, so the message names
    // offset 0e, where that code begins.
    noPes[17] = 0x00;
    QTest::newRow("no PES header") << noPes << "Missing packet identifier at ofs 0000000e";
    QByteArray co1 = good;
    // Bytes 2 and 3 of a unit hold its control offset, bytes 0 and 1 its size.
    co1[2] = 0;
    co1[3] = 1;
    QTest::newRow("control offset 1") << pack(0, true, co1) << "Invalid control buffer size";
    QByteArray small = good;
    small[0] = 0;
    // The size becomes that of the run-length data alone, 4 less than the control offset.
    small[1] = char(r.data.size());
    QTest::newRow("unit smaller than its control offset") << pack(0, true, small) << "Invalid control buffer size";
    QByteArray shortPes = pack(0, true, good);
    // The packet length counts the bytes behind its own field, and 3 does not reach as far as the
    // time stamp.
    shortPes[18] = 0;
    shortPes[19] = 3;
    QTest::newRow("packet shorter than its header") << shortPes << "Invalid packet length at ofs 0000000e";
    // 20 bytes end right behind the packet length field.
    QTest::newRow("pack cut by the end of the file") << pack(0, true, good).left(20)
                                                     << "Offset 21 out of bounds for file: '%1'";
}

void tst_VobSubReader::thrown()
{
    QFETCH(QByteArray, sub);
    QFETCH(QString, message);
    ProcessorLog lp(ProcessorLog::Terse);
    try {
        load(lp, sub, {0});
        QFAIL("no error");
    } catch (const QString& e) {
        QCOMPARE(e, message.contains("%1") ? message.arg(dir.filePath(QStringLiteral("r%1.sub").arg(counter - 1))) : message);
    }
}

void tst_VobSubReader::emptyControlArea_data()
{
    QTest::addColumn<int>("controlSize");
    QTest::newRow("control size 0") << 0;
    QTest::newRow("control size 1") << 1;
}

// A sequence needs a two-byte next offset behind its delay. With 0 or 1 bytes there the caption is
// kept, but without end time, contrast or area.
void tst_VobSubReader::emptyControlArea()
{
    QFETCH(int, controlSize);
    const Rle r = smallRle();
    // Only the first sequence's delay field and controlSize more bytes.
    const QByteArray unit = spu(r.data, QByteArray(2 + controlSize, '\x01'));
    ProcessorLog lp(ProcessorLog::Terse);
    auto d = load(lp, pack(0, true, unit), {0});
    QCOMPARE(lp.lines.filter("WARNING"),
             (QStringList{"WARNING: Invalid end sequence offset -> no end time\n",
                          "WARNING: Invisible caption due to zero alpha (not fixed due to user setting).\n"}));
    QCOMPARE(d->endTime(0), d->startTime(0));
    // Without an area the caption cannot be decoded.
    try {
        d->decode(0);
        QFAIL("no error");
    } catch (const QString& e) {
        // Hex 21 is 33, the file offset of the run-length data: the unit starts at 29 and has a
        // 4-byte header.
        QCOMPARE(e, QStringLiteral("Invalid caption size: 0x0 at offset 00000021"));
    }
}

void tst_VobSubReader::zeroAlphaRepair_data()
{
    QTest::addColumn<bool>("fix");
    QTest::addColumn<QVector<int>>("secondAlpha");
    QTest::addColumn<QString>("warning");
    QTest::newRow("fixed") << true << QVector<int>{0, 15, 8, 15}
                           << "WARNING: Invisible caption due to zero alpha - used alpha info of last caption.\n";
    QTest::newRow("not fixed") << false << QVector<int>{0, 0, 0, 0}
                               << "WARNING: Invisible caption due to zero alpha (not fixed due to user setting).\n";
}

void tst_VobSubReader::zeroAlphaRepair()
{
    QFETCH(bool, fix);
    QFETCH(QVector<int>, secondAlpha);
    QFETCH(QString, warning);
    const Rle r = smallRle();
    const int n = int(r.data.size());
    // The contrast nibbles run from colour 3 down to colour 0, so F8F0 gives the alpha {0, 15, 8,
    // 15}. The other unit has no command 04 and starts out with zero alpha.
    const QByteArray first = spu(r.data, control(n, hexBytes("01 03 3210 04 F8F0 05 000003 000001"), r.oddAt));
    const QByteArray second = spu(r.data, control(n, hexBytes("01 03 3210 05 000003 000001"), r.oddAt));
    ProcessorLog lp(ProcessorLog::Terse);
    // Has to be set before load(), as the repair is done while the units are parsed.
    lp.processor.fixZeroAlpha = fix;
    auto d = load(lp, pack(0, true, second) + pack(0, true, first) + pack(0, true, second), {0, 2048, 4096});
    // The first caption takes the start value of the repair.
    const QVector<int> firstAlpha = fix ? QVector<int>{0, 15, 15, 15} : QVector<int>{0, 0, 0, 0};
    QCOMPARE(*d->frameAlpha(0), firstAlpha);
    QCOMPARE(*d->frameAlpha(1), (QVector<int>{0, 15, 8, 15}));
    QCOMPARE(*d->frameAlpha(2), secondAlpha);
    QCOMPARE(*d->originalFrameAlpha(2), secondAlpha);  // kept after the repair
    // The two captions without contrast warn once each, the middle one does not.
    QCOMPARE(lp.count(warning), 2);
}

QTEST_GUILESS_MAIN(tst_VobSubReader)
#include "tst_VobSubReader.moc"
