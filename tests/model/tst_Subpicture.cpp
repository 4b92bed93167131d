#include <QtTest>

#include <memory>

#include "BdSubpicture.h"
#include "DvdSubpicture.h"
#include "HdSubpicture.h"
#include "XmlSubpicture.h"

class tst_Subpicture : public QObject
{
    Q_OBJECT

private slots:
    void freshRecords();
    void copyReadsTheGetters_data();
    void copyReadsTheGetters();
    void copyKeepsFlagsAndPatches();
    void copyInfoLeavesFlagsAndPatches();
    void storeOriginalIsDeep();
    void bdCopiesShareObjects();
    void bdObjectIndexOutOfRange_data();
    void bdObjectIndexOutOfRange();
    void deleteThroughBase();
};

static void fillBase(Subpicture &s)
{
    s.screenWidth = 1920;
    s.screenHeight = 1080;
    s.startTime = 90000;
    s.endTime = 180000;
    s.forced = true;
    s.compositionNumber = 7;
    s.width = 11;
    s.height = 12;
    s.x = 13;
    s.y = 14;
}

void tst_Subpicture::freshRecords()
{
    const Subpicture s;
    QCOMPARE(s.startTime, 0);
    QVERIFY(!s.forced && !s.wasDecoded && !s.excluded);
    QVERIFY(s.erasePatches.isEmpty());

    const DvdSubpicture d;
    QCOMPARE(d.alpha, (QVector<int>{0, 0, 0, 0}));
    QCOMPARE(d.palette, (QVector<int>{0, 0, 0, 0}));
    QCOMPARE(d.originalAlpha, (QVector<int>{0, 0, 0, 0}));
    QCOMPARE(d.originalPalette, (QVector<int>{0, 0, 0, 0}));
    QVERIFY(d.rleFragments.isEmpty());

    const BdSubpicture b;
    QCOMPARE(b.objectIndex, 0);
    QVERIFY(b.imageObjects.isEmpty());
    QVERIFY(b.paletteDefinitions.isEmpty());

    const GraphicsObject o;
    QVERIFY(o.fragments.isEmpty());
    QCOMPARE(o.width + o.height + o.x + o.y + o.paletteId + o.bufferSize, 0);
    QCOMPARE(RleFragment().size, 0);
    QCOMPARE(PaletteSegmentRef().offset, qint64(0));
    QVERIFY(XmlSubpicture().fileName.isEmpty());
    QCOMPARE(HdSubpicture().paletteOffset, qint64(0));
}

void tst_Subpicture::copyReadsTheGetters_data()
{
    QTest::addColumn<int>("objectIndex");
    QTest::addColumn<QVector<int>>("geometry");
    QTest::newRow("object 0") << 0 << QVector<int>{100, 50, 300, 900};
    QTest::newRow("object 1") << 1 << QVector<int>{200, 60, 400, 950};
}

// The plain copy of a Blu-ray record takes the current object's geometry,
// not the record's own stored fields.
void tst_Subpicture::copyReadsTheGetters()
{
    QFETCH(int, objectIndex);
    QFETCH(QVector<int>, geometry);
    BdSubpicture b;
    fillBase(b);
    for (const auto &g : {QVector<int>{100, 50, 300, 900}, QVector<int>{200, 60, 400, 950}}) {
        auto o = QSharedPointer<GraphicsObject>::create();
        o->width = g[0];
        o->height = g[1];
        o->x = g[2];
        o->y = g[3];
        b.imageObjects.append(o);
    }
    b.objectIndex = objectIndex;
    const Subpicture c = b.copy();
    QCOMPARE((QVector<int>{c.width, c.height, c.x, c.y}), geometry);
    QCOMPARE((QVector<int>{c.imageWidth(), c.imageHeight(), c.xOffset(), c.yOffset()}), geometry);
    QCOMPARE(c.screenWidth, 1920);
    QCOMPARE(c.screenHeight, 1080);
    QCOMPARE(c.startTime, 90000);
    QCOMPARE(c.endTime, 180000);
    QVERIFY(c.forced);
    QCOMPARE(c.compositionNumber, 7);
}

void tst_Subpicture::copyKeepsFlagsAndPatches()
{
    DvdSubpicture d;
    fillBase(d);
    QVERIFY(d.copy().erasePatches.isEmpty());
    d.excluded = true;
    d.wasDecoded = true;
    d.erasePatches = {ErasePatch(1, 2, 3, 4), ErasePatch(5, 6, 7, 8)};
    Subpicture c = d.copy();
    QVERIFY(c.excluded);
    QVERIFY(c.wasDecoded);
    QCOMPARE(c.erasePatches, d.erasePatches);
    QCOMPARE((QVector<int>{c.width, c.height, c.x, c.y}), (QVector<int>{11, 12, 13, 14}));
    // Patches are values: removing one on the copy leaves the source alone.
    c.erasePatches.removeLast();
    c.erasePatches[0].width = 99;
    QCOMPARE(d.erasePatches.size(), 2);
    QCOMPARE(d.erasePatches[0], ErasePatch(1, 2, 3, 4));
}

void tst_Subpicture::copyInfoLeavesFlagsAndPatches()
{
    BdSubpicture source;
    fillBase(source);
    auto o = QSharedPointer<GraphicsObject>::create();
    o->width = 640;
    o->height = 80;
    o->x = 5;
    o->y = 6;
    source.imageObjects.append(o);
    source.excluded = true;
    source.wasDecoded = true;

    DvdSubpicture target;
    target.erasePatches = {ErasePatch(0, 0, 1, 1)};
    target.wasDecoded = false;
    target.excluded = false;
    target.copyInfo(source);
    QCOMPARE(target.screenWidth, 1920);
    QCOMPARE(target.startTime, 90000);
    QCOMPARE(target.endTime, 180000);
    QVERIFY(target.forced);
    QCOMPARE(target.compositionNumber, 7);
    QCOMPARE((QVector<int>{target.width, target.height, target.x, target.y}),
             (QVector<int>{640, 80, 5, 6}));
    QVERIFY(!target.excluded);
    QVERIFY(!target.wasDecoded);
    QCOMPARE(target.erasePatches, (QVector<ErasePatch>{ErasePatch(0, 0, 1, 1)}));
}

void tst_Subpicture::storeOriginalIsDeep()
{
    DvdSubpicture d;
    fillBase(d);
    d.alpha = {15, 14, 13, 12};
    d.palette = {1, 2, 3, 4};
    d.storeOriginal();
    QCOMPARE((QVector<int>{d.originalWidth, d.originalHeight, d.originalX, d.originalY}),
             (QVector<int>{11, 12, 13, 14}));
    d.alpha[0] = 0;
    d.palette[3] = 9;
    d.width = 1;
    QCOMPARE(d.originalAlpha, (QVector<int>{15, 14, 13, 12}));
    QCOMPARE(d.originalPalette, (QVector<int>{1, 2, 3, 4}));
    QCOMPARE(d.originalWidth, 11);
}

void tst_Subpicture::bdCopiesShareObjects()
{
    BdSubpicture a;
    auto o = QSharedPointer<GraphicsObject>::create();
    a.imageObjects.append(o);
    a.paletteDefinitions.resize(8);
    a.paletteDefinitions[3].append(QSharedPointer<PaletteSegmentRef>::create(100, 4));
    BdSubpicture b(a);
    // Changes the reader makes through one record are seen through the other.
    o->fragments.append(QSharedPointer<RleFragment>::create(64, 32));
    o->width = 77;
    a.paletteDefinitions[3][0]->size = 9;
    QCOMPARE(b.imageWidth(), 77);
    QCOMPARE(b.imageObjects[0]->fragments.size(), 1);
    QCOMPARE(b.imageObjects[0]->fragments[0]->offset, qint64(64));
    QCOMPARE(b.paletteDefinitions.size(), 8);
    QCOMPARE(b.paletteDefinitions[3][0]->size, 9);
    // The objects outlive the record that created them.
    a = BdSubpicture();
    QCOMPARE(b.imageObjects[0]->width, 77);
}

void tst_Subpicture::bdObjectIndexOutOfRange_data()
{
    QTest::addColumn<int>("objects");
    QTest::addColumn<int>("objectIndex");
    QTest::newRow("no object") << 0 << 0;
    QTest::newRow("past the end") << 2 << 2;
    QTest::newRow("negative") << 2 << -1;
}

void tst_Subpicture::bdObjectIndexOutOfRange()
{
    QFETCH(int, objects);
    QFETCH(int, objectIndex);
    BdSubpicture b;
    fillBase(b);
    for (int i = 0; i < objects; ++i) {
        auto o = QSharedPointer<GraphicsObject>::create();
        o->width = o->height = o->x = o->y = 1000;
        b.imageObjects.append(o);
    }
    b.objectIndex = objectIndex;
    QVERIFY(!b.currentObject());
    QCOMPARE((QVector<int>{b.imageWidth(), b.imageHeight(), b.xOffset(), b.yOffset()}),
             (QVector<int>{0, 0, 0, 0}));
    const Subpicture c = b.copy();
    QCOMPARE((QVector<int>{c.width, c.height, c.x, c.y}), (QVector<int>{0, 0, 0, 0}));
}

void tst_Subpicture::deleteThroughBase()
{
    // Variants own containers; deleting through the base must free them (ASan).
    std::unique_ptr<Subpicture> p = std::make_unique<XmlSubpicture>();
    static_cast<XmlSubpicture *>(p.get())->fileName = QStringLiteral("some/long/path/to/an/image.png");
    p = std::make_unique<BdSubpicture>();
    static_cast<BdSubpicture *>(p.get())->imageObjects.append(QSharedPointer<GraphicsObject>::create());
    p = std::make_unique<DvdSubpicture>();
    static_cast<DvdSubpicture *>(p.get())->rleFragments.append(RleFragment(1, 2));
    p.reset();
    QVERIFY(!p);
}

QTEST_GUILESS_MAIN(tst_Subpicture)
#include "tst_Subpicture.moc"
