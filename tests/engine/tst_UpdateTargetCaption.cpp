/*
 * Runs SubtitleProcessor::updateTargetCaption on a fresh two-caption list for every data row and
 * reads the list back. The stored rows change a copy of caption 1, hand it in and compare times,
 * flags, clamped position and clipped patches with the expected columns. The refused rows hand in
 * a bad index or a bad time span and expect a thrown QString, with the list left as the fixture
 * built it. Since Fixture is built anew inside each test call, rows share no state and may run in
 * any order.
 */
#include <QTest>

#include <climits>

#include "SubtitleProcessor.h"
#include "Subpicture.h"

using Patches = QVector<ErasePatch>;
// The QVector<ErasePatch> columns travel through QVariant, which needs the element type declared;
// Qt then accepts the vector type by itself.
Q_DECLARE_METATYPE(ErasePatch)

// Storing an edited copy into the target caption list: what is taken, what
// is corrected, and what is refused.
class TestUpdateTargetCaption : public QObject
{
    Q_OBJECT

    // Two target captions on a 720 x 576 screen; the second one, 300 x 60 at
    // (100, 420) from 3.6 s to 5.0 s, is the one edited.
    struct Fixture {
        // Declared before p because p receives its address: members are built in this order and
        // destroyed in reverse, so window outlives p.
        QObject window;
        SubtitleProcessor p{&window};
        Fixture()
        {
            for (int i = 0; i < 2; ++i) {
                auto t = QSharedPointer<Subpicture>::create();
                t->screenWidth = 720;
                t->screenHeight = 576;
                t->width = 300;
                t->height = 60;
                t->x = 100;
                t->y = 420;
                // Times count 90 kHz ticks, so caption 0 runs from 1.0 s to 3.0 s and ends before
                // caption 1 begins.
                t->startTime = i == 0 ? 90000 : 324000;
                t->endTime = i == 0 ? 270000 : 450000;
                p.targetCaptions.append(t);
            }
        }
        Subpicture edited() const { return p.targetCaption(1)->copy(); }
    };

private slots:
    void stored_data();
    void stored();
    void refused_data();
    void refused();
};

void TestUpdateTargetCaption::stored_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<bool>("excluded");
    QTest::addColumn<Patches>("patches");
    QTest::addColumn<QPoint>("expectedPosition");
    QTest::addColumn<Patches>("expectedPatches");

    const QPoint at(100, 420);
    // Both ends move outwards by 3600 ticks, which is 40 ms or one frame at 25 fps.
    QTest::newRow("times") << 320400 << 453600 << at << false << false << Patches{} << at << Patches{};
    QTest::newRow("one frame long") << 324000 << 327600 << at << false << false << Patches{} << at << Patches{};
    QTest::newRow("flags") << 324000 << 450000 << at << true << true << Patches{} << at << Patches{};
    QTest::newRow("x -5") << 324000 << 450000 << QPoint(-5, 420) << false << false << Patches{} << QPoint(0, 420)
                          << Patches{};
    // The largest x that keeps the image on the screen is 720 - 300 = 420, so 421 is pulled back
    // by one. The next row shows that 420 itself is kept.
    QTest::newRow("x past W - w") << 324000 << 450000 << QPoint(421, 420) << false << false << Patches{}
                                  << QPoint(420, 420) << Patches{};
    QTest::newRow("x at W - w") << 324000 << 450000 << QPoint(420, 10) << false << false << Patches{}
                                << QPoint(420, 10) << Patches{};
    QTest::newRow("y past H - h") << 324000 << 450000 << QPoint(100, 600) << false << false << Patches{}
                                  << QPoint(100, 516) << Patches{};
    // The extreme value checks that the clamp gives 0 without arithmetic that wraps around.
    QTest::newRow("y negative") << 324000 << 450000 << QPoint(100, INT_MIN) << false << false << Patches{}
                                << QPoint(100, 0) << Patches{};
    QTest::newRow("patch inside") << 324000 << 450000 << at << false << false << Patches{{10, 5, 20, 30}} << at
                                  << Patches{{10, 5, 20, 30}};
    // Clipped to the 300 x 60 image: columns -10 to 390 become 0 to 300, and rows 50 to 150 become
    // 50 to 60, which leaves 300 x 10.
    QTest::newRow("patch reaching outside") << 324000 << 450000 << at << false << false
                                            << Patches{{-10, 50, 400, 100}} << at << Patches{{0, 50, 300, 10}};
    // 290 + INT_MAX does not fit an int, yet the patch must still be cut to the 10 columns right
    // of x = 290 and the full 60 rows.
    QTest::newRow("patch far past the int range") << 324000 << 450000 << at << false << false
                                                   << Patches{{290, 0, INT_MAX, INT_MAX}} << at
                                                   << Patches{{290, 0, 10, 60}};
    QTest::newRow("empty patch") << 324000 << 450000 << at << false << false << Patches{{10, 10, 0, 5}} << at
                                 << Patches{};
    QTest::newRow("negative patch") << 324000 << 450000 << at << false << false << Patches{{10, 10, -4, 5}} << at
                                    << Patches{};
    // Column 300 is the first one right of the image, so nothing of this patch is left and it is
    // dropped. The patch after it must survive.
    QTest::newRow("patch beside the image") << 324000 << 450000 << at << false << false
                                            << Patches{{300, 0, 20, 20}, {5, 5, 2, 2}} << at << Patches{{5, 5, 2, 2}};
}

void TestUpdateTargetCaption::stored()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QPoint, position);
    QFETCH(bool, forced);
    QFETCH(bool, excluded);
    QFETCH(Patches, patches);
    QFETCH(QPoint, expectedPosition);
    QFETCH(Patches, expectedPatches);

    Fixture f;
    Subpicture e = f.edited();
    e.startTime = start;
    e.endTime = end;
    e.x = position.x();
    e.y = position.y();
    e.forced = forced;
    e.excluded = excluded;
    e.erasePatches = patches;
    // Screen and image size are the caption's own, whatever the copy says.
    e.screenWidth = 1920;
    e.screenHeight = 1080;
    // With these false sizes the limit for x would be 1920 - 1 = 1919, so the row with x = 421
    // passes only if the clamp uses the stored 720 and 300.
    e.width = 1;
    e.height = 1;
    f.p.updateTargetCaption(1, e);

    const Subpicture* t = f.p.targetCaption(1);
    QCOMPARE(t->startTime, start);
    QCOMPARE(t->endTime, end);
    QCOMPARE(QPoint(t->x, t->y), expectedPosition);
    QCOMPARE(t->forced, forced);
    QCOMPARE(t->excluded, excluded);
    QCOMPARE(t->erasePatches, expectedPatches);
    QCOMPARE(QSize(t->screenWidth, t->screenHeight), QSize(720, 576));
    QCOMPARE(QSize(t->width, t->height), QSize(300, 60));

    // The neighbour is untouched.
    const Subpicture* other = f.p.targetCaption(0);
    QCOMPARE(other->startTime, 90000);
    QCOMPARE(QPoint(other->x, other->y), QPoint(100, 420));
}

void TestUpdateTargetCaption::refused_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("message");

    // Index messages carry the zero-based index and a line break, while the time messages below
    // count captions from 1, so index 1 reads as caption 2.
    QTest::newRow("index -1") << -1 << 324000 << 450000 << QStringLiteral("Index: -1 out of bounds.\n");
    QTest::newRow("index past the list") << 2 << 324000 << 450000 << QStringLiteral("Index: 2 out of bounds.\n");
    QTest::newRow("start = end") << 1 << 450000 << 450000
                                 << QStringLiteral("Caption 2: start time not before end time.");
    QTest::newRow("start after end") << 1 << 450001 << 450000
                                     << QStringLiteral("Caption 2: start time not before end time.");
}

void TestUpdateTargetCaption::refused()
{
    QFETCH(int, index);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, message);

    Fixture f;
    Subpicture e = f.edited();
    e.startTime = start;
    e.endTime = end;
    // 5 lies within the allowed 0 to 420, so it would be stored unchanged if the update copied
    // fields before its checks.
    e.x = 5;
    e.forced = true;
    e.erasePatches = {ErasePatch(1, 1, 5, 5)};
    // Stays empty when nothing is thrown, which then differs from the expected message and fails
    // the comparison.
    QString thrown;
    try {
        f.p.updateTargetCaption(index, e);
    } catch (const QString& m) {
        thrown = m;
    }
    QCOMPARE(thrown, message);

    // Nothing of the refused copy reached the list.
    for (int i = 0; i < 2; ++i) {
        const Subpicture* t = f.p.targetCaption(i);
        QCOMPARE(t->x, 100);
        QCOMPARE(t->forced, false);
        QVERIFY(t->erasePatches.isEmpty());
    }
    QCOMPARE(f.p.targetCaption(1)->startTime, 324000);
    QCOMPARE(f.p.targetCaption(1)->endTime, 450000);
}

QTEST_GUILESS_MAIN(TestUpdateTargetCaption)
#include "tst_UpdateTargetCaption.moc"
