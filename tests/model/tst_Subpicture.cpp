/*
 * Checks how subpicture records start out, copy and die. The base Subpicture stores geometry in
 * plain fields, while BdSubpicture works its geometry out from its composition objects, so the
 * tests fill the two with different numbers to see which one a copy took. They also separate what
 * is shared between copies, the Blu-ray image objects and palette, from what belongs to each
 * record, such as erase patches and object positions. The last test destroys the variants through
 * a base pointer.
 */
#include <QtTest>

#include <memory>

#include "BdSubpicture.h"
#include "DvdSubpicture.h"
#include "HdSubpicture.h"
#include "PaletteState.h"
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
    void bdWithoutObjects_data();
    void bdWithoutObjects();
    void deleteThroughBase();
};

// Width, height, x and y get four different values, so a swapped pair shows up. They also differ
// from the composition objects used below, so a result of 11, 12, 13, 14 means the stored fields
// were read.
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
    // Without an initialiser, a plain member that the class does not set would hold an
    // indeterminate value, so these defaults have to come from the class itself.
    const Subpicture s;
    QCOMPARE(s.startTime, 0);
    QVERIFY(!s.forced && !s.wasDecoded && !s.excluded);
    QVERIFY(s.erasePatches.isEmpty());

    const DvdSubpicture d;
    // The four entries must exist from the start, not just read as zero: an empty list would fail
    // here.
    QCOMPARE(d.alpha, (QVector<int>{0, 0, 0, 0}));
    QCOMPARE(d.palette, (QVector<int>{0, 0, 0, 0}));
    QCOMPARE(d.originalAlpha, (QVector<int>{0, 0, 0, 0}));
    QCOMPARE(d.originalPalette, (QVector<int>{0, 0, 0, 0}));
    QVERIFY(d.rleFragments.isEmpty());

    const BdSubpicture b;
    QVERIFY(b.compositionObjects.isEmpty());
    // A fresh Blu-ray record has a null palette pointer, so code must test it before looking up an
    // entry.
    QVERIFY(!b.palette);
    QCOMPARE(b.paletteId, 0);

    const GraphicsObject o;
    QVERIFY(o.fragments.isEmpty());
    QCOMPARE(o.width + o.height + o.bufferSize, 0);
    QVERIFY(!o.usedIndicesKnown);
    QCOMPARE(RleFragment().size, 0);
    const PaletteState palette;
    QVERIFY(palette.defined.none());
    // Looking up an entry that was not defined is allowed and gives alpha 0; 255 is the highest
    // index of a 256-entry palette.
    QCOMPARE(palette.alphaAt(255), 0);
    QVERIFY(XmlSubpicture().fileName.isEmpty());
    QCOMPARE(HdSubpicture().paletteOffset, qint64(0));
}

// A composition object showing a w x h image at x, y (cropped when crop
// is not null).
static CompositionObject placedObject(int w, int h, int x, int y, const QRect &crop = QRect())
{
    CompositionObject c;
    // Each call creates a new image object, so two placed objects share one only when a record is
    // copied.
    c.object = QSharedPointer<GraphicsObject>::create();
    c.object->width = w;
    c.object->height = h;
    c.x = x;
    c.y = y;
    // A default QRect is null, which leaves the object uncropped.
    c.cropped = !crop.isNull();
    c.crop = crop;
    return c;
}

void tst_Subpicture::copyReadsTheGetters_data()
{
    QTest::addColumn<QVector<CompositionObject>>("objects");
    QTest::addColumn<QVector<int>>("geometry");
    QTest::newRow("one object") << QVector<CompositionObject>{placedObject(100, 50, 300, 900)}
                                << QVector<int>{100, 50, 300, 900};
    // The first object covers x 300 to 400 and y 900 to 950, the second x 400 to 600 and y 950 to
    // 1010. Their union is 300 wide and 110 high, starting at 300, 900.
    QTest::newRow("two objects: their union")
        << QVector<CompositionObject>{placedObject(100, 50, 300, 900), placedObject(200, 60, 400, 950)}
        << QVector<int>{300, 110, 300, 900};
    // The crop supplies the size, 40 x 20, but its own offset of 10, 5 is not added to the
    // position, which stays 300, 900 rather than 310, 905.
    QTest::newRow("cropped object: the crop at the object's place")
        << QVector<CompositionObject>{placedObject(100, 50, 300, 900, QRect(10, 5, 40, 20))}
        << QVector<int>{40, 20, 300, 900};
}

// The plain copy of a Blu-ray record takes the geometry of its composition
// objects, not the record's own stored fields.
void tst_Subpicture::copyReadsTheGetters()
{
    QFETCH(QVector<CompositionObject>, objects);
    QFETCH(QVector<int>, geometry);
    BdSubpicture b;
    fillBase(b);
    b.compositionObjects = objects;
    // The result is a plain Subpicture without composition objects, so the computed geometry must
    // be written into its fields. Slicing the record would carry over 11, 12, 13, 14 instead.
    const Subpicture c = b.copy();
    QCOMPARE((QVector<int>{c.width, c.height, c.x, c.y}), geometry);
    // On the plain copy the getters and the fields have to agree.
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
    // A DVD record has no composition objects to consult, so its stored geometry passes through
    // unchanged.
    QCOMPARE((QVector<int>{c.width, c.height, c.x, c.y}), (QVector<int>{11, 12, 13, 14}));
    // Patches are values: removing one on the copy leaves the source alone.
    c.erasePatches.removeLast();
    // Writing through the index detaches the copy's implicitly shared vector, so the source keeps
    // its first patch.
    c.erasePatches[0].width = 99;
    QCOMPARE(d.erasePatches.size(), 2);
    QCOMPARE(d.erasePatches[0], ErasePatch(1, 2, 3, 4));
}

// Unlike copy(), copyInfo() writes into an existing record: it takes over screen size, times,
// forced flag, composition number and geometry, but leaves the target's excluded and wasDecoded
// flags and its erase patches. The source may be another variant, here Blu-ray into DVD.
void tst_Subpicture::copyInfoLeavesFlagsAndPatches()
{
    BdSubpicture source;
    fillBase(source);
    source.compositionObjects.append(placedObject(640, 80, 5, 6));
    // Both flags are the opposite of the target's, so copying either by mistake would show.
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
    // The geometry comes from the source's composition object, not from the 11, 12, 13, 14 that
    // fillBase stored.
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
    // Takes a snapshot of geometry, alpha and palette. The edits that follow must reach the
    // working values and leave the originals alone.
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
    a.compositionObjects.append(placedObject(10, 10, 0, 0));
    auto palette = QSharedPointer<PaletteState>::create();
    palette->defined.set(3);
    palette->entries[3].alpha = 200;
    a.palette = palette;
    BdSubpicture b(a);
    // The copy shows the same image object and palette.
    const QSharedPointer<GraphicsObject> o = a.compositionObjects[0].object;
    o->fragments.append(QSharedPointer<RleFragment>::create(64, 32));
    o->width = 77;
    // The width is read from the shared image object at the time of the call, so a change made
    // through one record appears in the other at once.
    QCOMPARE(b.imageWidth(), 77);
    QCOMPARE(b.compositionObjects[0].object->fragments.size(), 1);
    QCOMPARE(b.compositionObjects[0].object->fragments[0]->offset, qint64(64));
    QCOMPARE(b.palette->alphaAt(3), 200);
    // Its own list of composition objects: moving one moves only its own.
    b.compositionObjects[0].x = 500;
    // The position sits in the list element, not in the shared image object, so b's new x of 500
    // does not reach a.
    QCOMPARE(a.xOffset(), 0);
    // The objects outlive the record that created them.
    a = BdSubpicture();
    // Assigning an empty record drops a's references; b still reaches the image object and palette
    // through its own counted pointers.
    QCOMPARE(b.compositionObjects[0].object->width, 77);
    QCOMPARE(b.palette->alphaAt(3), 200);
}

void tst_Subpicture::bdWithoutObjects_data()
{
    QTest::addColumn<bool>("undefinedObject");
    QTest::newRow("no composition object") << false;
    QTest::newRow("object without definition") << true;
}

void tst_Subpicture::bdWithoutObjects()
{
    QFETCH(bool, undefinedObject);
    BdSubpicture b;
    fillBase(b);
    if (undefinedObject) {
        CompositionObject c;
        // The image pointer stays null here. If such an object counted, the offsets would come out
        // as 1000 instead of 0.
        c.x = c.y = 1000;
        b.compositionObjects.append(c);
    }
    // With nothing to show, the geometry is zero; the stored 11, 12, 13, 14 must not serve as a
    // fallback.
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
    // Assigning a new record deletes the previous one through a Subpicture pointer, which is
    // defined behaviour only with a virtual destructor.
    p = std::make_unique<BdSubpicture>();
    static_cast<BdSubpicture *>(p.get())->compositionObjects.append(placedObject(1, 1, 0, 0));
    p = std::make_unique<DvdSubpicture>();
    static_cast<DvdSubpicture *>(p.get())->rleFragments.append(RleFragment(1, 2));
    p.reset();
    QVERIFY(!p);
}

QTEST_GUILESS_MAIN(tst_Subpicture)
#include "tst_Subpicture.moc"
