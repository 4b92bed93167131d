/*
 * Checks that the dialog's four colour and four alpha combos match a caption's values, and what
 * OK, Set All, Reset and Reset All write into the stream. A test loads a fixture, takes captions
 * as Values, builds the dialog on the processor, fills the combos with loadCaption, then picks
 * values and clicks. Several comparisons cover the whole stream, so a write to the wrong caption
 * shows up too. The fixtures are made once, while the working directory changes with every test.
 */
#include "ConformanceFixtures.h"
#include "FramePaletteDialog.h"
#include "GuiTestSupport.h"
#include "Palette.h"
#include "ProcessorLog.h"
#include "SubtitleProcessor.h"
#include "TemporaryWorkingDirectory.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The frame palette dialog on a loaded DVD stream: what it shows and what
// each button writes into the stream's captions.
class tst_FramePaletteDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir fixtureDir;
    // The files lie in fixtureDir, so these paths are good only as long as that member lives.
    ConformanceFixtures::FixtureSet fixtures;
    std::unique_ptr<TemporaryWorkingDirectory> workDir;

    // A processor that has loaded one fixture, its log kept off standard
    // output.
    static std::unique_ptr<ProcessorLog> load(const QString& path)
    {
        // The processor is reached through this object, so each test holds it in a variable
        // declared before the dialog and thus destroyed after it.
        auto l = std::make_unique<ProcessorLog>(ProcessorLog::Terse);
        readStream(l->processor, path);
        return l;
    }

    // The four palette indexes and four alpha values of one caption, each matching a combo entry
    // from 0 to 15. QCOMPARE needs the operator, for single captions and for vectors of them.
    struct Values {
        QVector<int> palette;
        QVector<int> alpha;
        bool operator==(const Values& o) const { return palette == o.palette && alpha == o.alpha; }
    };
    // Copies the values, so a snapshot taken before a click keeps the old state. The pointers are
    // dereferenced unchecked, so this is only for streams that have frame palettes.
    static Values current(SubtitleProcessor& p, int i) { return {*p.dvdFramePalette(i), *p.dvdFrameAlpha(i)}; }
    static Values original(SubtitleProcessor& p, int i)
    {
        return {*p.dvdOriginalFramePalette(i), *p.dvdOriginalFrameAlpha(i)};
    }
    static QVector<Values> allCurrent(SubtitleProcessor& p)
    {
        QVector<Values> all;
        for (int i = 0; i < p.frameCount(); ++i)
            all.append(current(p, i));
        return all;
    }

    // k counts from 0 but the object names from 1: "color" with k = 0 gives color1ComboBox.
    static QComboBox* combo(FramePaletteDialog& d, const QString& kind, int k)
    {
        return d.findChild<QComboBox*>(QStringLiteral("%1%2ComboBox").arg(kind).arg(k + 1));
    }
    static Values shown(FramePaletteDialog& d)
    {
        Values v;
        for (int k = 0; k < 4; ++k) {
            // The index serves as the value, since the entries run from 00 to 15 in order.
            v.palette.append(combo(d, "color", k)->currentIndex());
            v.alpha.append(combo(d, "alpha", k)->currentIndex());
        }
        return v;
    }
    // Picks the values in the combos, as a user would.
    static void pick(FramePaletteDialog& d, const Values& v)
    {
        for (int k = 0; k < 4; ++k) {
            combo(d, "color", k)->setCurrentIndex(v.palette[k]);
            combo(d, "alpha", k)->setCurrentIndex(v.alpha[k]);
        }
    }
    static void click(FramePaletteDialog& d, const char* name) { d.findChild<QPushButton*>(name)->click(); }

    // Values unlike the fixture's own in every place.
    static Values edited(const Values& fileValues)
    {
        Values v;
        for (int k = 0; k < 4; ++k) {
            // Takes 15 - k, or 8 + k where the file already has that value. A file palette of {15,
            // 1, 2, 3} gives {8, 14, 13, 12}. The two candidates never coincide for k from 0 to 3,
            // and both stay within the 16 entries.
            v.palette.append(15 - k == fileValues.palette[k] ? 8 + k : 15 - k);
            // The same for alpha: 3 + k or 9 + k, which are always 6 apart and reach 12 at most.
            v.alpha.append(3 + k == fileValues.alpha[k] ? 9 + k : 3 + k);
        }
        return v;
    }

private slots:
    void initTestCase()
    {
        GuiTestSupport::failOnQtWarnings();
        QVERIFY(fixtureDir.isValid());
        fixtures = ConformanceFixtures::makeAll(fixtureDir.path());
        // A failure here makes QtTest skip the tests, so none of them opens a path that was not
        // made.
        QVERIFY2(fixtures.error.isEmpty(), qPrintable(fixtures.error));
    }

    // Each case in a fresh working directory.
    void init()
    {
        workDir = std::make_unique<TemporaryWorkingDirectory>();
        QVERIFY(workDir->isValid());
    }

    // Ends the old directory before init makes the next. Assigning over a live pointer would build
    // the new object first and destroy the old one after it.
    void cleanup() { workDir.reset(); }

    // The texts a user reads and the names the slots are connected by.
    void formTexts_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        for (int k = 1; k <= 4; ++k) {
            QTest::addRow("color %d", k) << QStringLiteral("color%1Label").arg(k) << QStringLiteral("Color %1").arg(k)
                                         << QString();
            // 00 is what a combo shows before any caption is loaded.
            QTest::addRow("color combo %d", k) << QStringLiteral("color%1ComboBox").arg(k) << QStringLiteral("00")
                                               << QStringLiteral("Set palette index of frame color %1").arg(k);
            QTest::addRow("alpha %d", k) << QStringLiteral("alpha%1Label").arg(k) << QStringLiteral("Alpha %1").arg(k)
                                         << QString();
            QTest::addRow("alpha combo %d", k) << QStringLiteral("alpha%1ComboBox").arg(k) << QStringLiteral("00")
                                               << QStringLiteral("Set alpha value of frame color %1").arg(k);
        }
        QTest::newRow("reset all") << "resetAllButton" << "Reset &All"
                                   << "Revert to original frame palettes for whole stream and return";
        QTest::newRow("set all") << "setAllButton" << "&Set All" << "Apply these settings for whole stream and return";
        QTest::newRow("cancel") << "cancelButton" << "&Cancel" << "Lose changes and return";
        QTest::newRow("reset") << "resetButton" << "&Reset" << "Revert to original frame palette";
        QTest::newRow("ok") << "okButton" << "&Ok" << "Use current settings and return";
    }

    void formTexts()
    {
        QFETCH(QString, object);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        // The dialog must also be buildable without a processor, as its texts do not depend on a
        // stream.
        FramePaletteDialog d(nullptr, nullptr);
        QCOMPARE(d.windowTitle(), QStringLiteral("Edit Frame Palette"));
        QVERIFY(d.isModal());
        GuiTestSupport::checkFormWidget(&d, object, text, toolTip, QStringLiteral("okButton"));
        // Only the combo rows get in here; for a label or button the typed findChild returns null.
        if (QComboBox* c = d.findChild<QComboBox*>(object)) {
            QCOMPARE(c->count(), 16);
            QCOMPARE(c->itemText(15), QStringLiteral("15"));
        }
    }

    // The combos show the caption's own values; the colour items show the
    // imported palette, the alpha items no colour.
    void showsCaption()
    {
        auto l = load(fixtures.idx);
        SubtitleProcessor& p = l->processor;
        QVERIFY(p.frameCount() >= 3);
        QVERIFY(p.importedDvdPalette);
        // Eight different values, so swapping two combos, or colour with alpha, cannot go
        // unnoticed.
        const Values mine{{1, 2, 3, 4}, {5, 6, 7, 8}};
        *p.dvdFramePalette(1) = mine.palette;
        *p.dvdFrameAlpha(1) = mine.alpha;

        FramePaletteDialog d(nullptr, &p);
        d.loadCaption(1);
        QCOMPARE(shown(d), mine);
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 16; ++i) {
                const QImage swatch = combo(d, "color", k)->itemIcon(i).pixmap(12, 12).toImage();
                // Samples near the middle of the 12 by 12 icon. Both colours are opaque, so only
                // red, green and blue are compared and an alpha in the palette entry does not
                // matter.
                QCOMPARE(QColor(swatch.pixel(6, 6)), QColor(p.importedDvdPalette->argbAt(i) | 0xff000000u));
                QVERIFY(combo(d, "alpha", k)->itemIcon(i).isNull());
            }
        }
    }

    // OK writes the shown caption only.
    void okWritesShownCaption()
    {
        auto l = load(fixtures.idx);
        SubtitleProcessor& p = l->processor;
        const QVector<Values> before = allCurrent(p);
        const Values v = edited(before[2]);

        FramePaletteDialog d(nullptr, &p);
        d.loadCaption(2);
        pick(d, v);
        // Moving the combos alone must leave the stream as it was; only the button writes.
        QCOMPARE(allCurrent(p), before);
        click(d, "okButton");
        QCOMPARE(d.result(), int(QDialog::Accepted));

        QVector<Values> expected = before;
        expected[2] = v;
        QCOMPARE(allCurrent(p), expected);
    }

    // Set All writes at once; Cancel takes nothing back.
    void setAllThenCancel()
    {
        auto l = load(fixtures.idx);
        SubtitleProcessor& p = l->processor;
        const Values v = edited(current(p, 0));

        FramePaletteDialog d(nullptr, &p);
        d.loadCaption(0);
        pick(d, v);
        click(d, "setAllButton");
        // Builds one copy of v per caption, so the whole stream must now hold what was picked for
        // caption 0.
        QCOMPARE(allCurrent(p), QVector<Values>(p.frameCount(), v));
        QCOMPARE(shown(d), v);
        click(d, "cancelButton");
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(allCurrent(p), QVector<Values>(p.frameCount(), v));
    }

    // Reset gives the shown caption its file values and shows them.
    void resetShownCaption()
    {
        auto l = load(fixtures.idx);
        SubtitleProcessor& p = l->processor;
        const Values file1 = original(p, 1);
        const Values v = edited(file1);

        FramePaletteDialog d(nullptr, &p);
        d.loadCaption(1);
        pick(d, v);
        // Spreads v over the stream first, so that captions 0 and 2 can show that Reset touches
        // caption 1 alone.
        click(d, "setAllButton");
        click(d, "resetButton");
        QCOMPARE(current(p, 1), file1);
        QCOMPARE(shown(d), file1);
        QCOMPARE(current(p, 0), v);
        QCOMPARE(current(p, 2), v);
    }

    // Reset All restores every caption and keeps the combos; OK then writes
    // the combos' values into the shown caption again.
    void resetAllThenOk()
    {
        auto l = load(fixtures.idx);
        SubtitleProcessor& p = l->processor;
        // Differs from the file values of caption 0 in every place, so neither the restore nor the
        // later write can pass by coincidence.
        const Values v = edited(original(p, 0));

        FramePaletteDialog d(nullptr, &p);
        d.loadCaption(0);
        pick(d, v);
        click(d, "setAllButton");
        click(d, "resetAllButton");
        for (int i = 0; i < p.frameCount(); ++i)
            QCOMPARE(current(p, i), original(p, i));
        QCOMPARE(shown(d), v);
        click(d, "okButton");
        QCOMPARE(current(p, 0), v);
        for (int i = 1; i < p.frameCount(); ++i)
            QCOMPARE(current(p, i), original(p, i));
    }

    // A stream without frame palettes: zeros, and nothing to write.
    void bluRayHasNoFramePalettes()
    {
        auto l = load(fixtures.bdSup);
        SubtitleProcessor& p = l->processor;
        QVERIFY(p.frameCount() > 0);
        // The null pointer tells that this stream has no frame palettes. current() would
        // dereference it, so this test reads the combos only.
        QVERIFY(!p.dvdFrameAlpha(0));

        FramePaletteDialog d(nullptr, &p);
        d.loadCaption(0);
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(shown(d), (Values{{0, 0, 0, 0}, {0, 0, 0, 0}}));
        pick(d, Values{{1, 2, 3, 4}, {5, 6, 7, 8}});
        // With no values to compare afterwards, the point is that all four buttons get through
        // without a palette to write to, and that OK still accepts.
        click(d, "setAllButton");
        click(d, "resetButton");
        click(d, "resetAllButton");
        click(d, "okButton");
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(tst_FramePaletteDialog)
#include "tst_FramePaletteDialog.moc"
