/*
 * Loads a caption into the editing dialog and the move dialog, works their controls the way a user
 * would and saves a picture of the result. initTestCase makes the temporary folder the working
 * directory and writes the caption file both tests load. Each test has its own processor, so
 * changes in one dialog do not reach the other.
 */
#include "ConformanceFixtures.h"
#include "EditDialog.h"
#include "EditPane.h"
#include "GuiTestSupport.h"
#include "MoveDialog.h"
#include "ProcessorLog.h"

#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Pictures of the caption editing and the move dialog for review: each is
// saved as a PNG (see GuiTestSupport::saveScreenshot) and only checked for
// its size and for holding more than one colour.
class tst_DialogGallery4 : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The working directory before the run, for cleanupTestCase to restore.
    QString saved;
    QString captions;

    static void shoot(QWidget* widget, const QString& name)
    {
        const QImage picture = GuiTestSupport::saveScreenshot(widget, name);
        // The picture counts device pixels, the widget's size logical ones: at a ratio of 2, a
        // widget of 800 x 600 has to give 1600 x 1200.
        QCOMPARE(picture.size(), widget->size() * widget->devicePixelRatio());
        QVERIFY2(GuiTestSupport::hasSeveralColours(picture), qPrintable(name));
    }

    static void click(QWidget* dialog, const char* name)
    {
        dialog->findChild<QAbstractButton*>(QLatin1String(name))->click();
    }

private slots:
    void initTestCase()
    {
        GuiTestSupport::failOnQtWarnings();
        saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const ConformanceFixtures::FixtureSet set = ConformanceFixtures::makeAll(dir.path());
        QVERIFY2(set.error.isEmpty(), qPrintable(set.error));
        captions = set.bdSup;
    }
    // Leaves the temporary folder before dir's destructor removes it, since some platforms refuse
    // to delete a current directory.
    void cleanupTestCase() { QDir::setCurrent(saved); }

    void editDialog()
    {
        ProcessorLog log;
        QCOMPARE(log.load(captions), QString());
        EditDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* pane = dialog.findChild<EditPane*>(QStringLiteral("subtitleImage"));
        const QSize screen(720, 576);
        // One patch over the caption's left end, and a selection dragged
        // over its right end.
        GuiTestSupport::dragSelection(pane, screen, QPoint(90, 410), QPoint(160, 450));
        click(&dialog, "addErasePatchButton");
        QCOMPARE(dialog.workingCopy().erasePatches.size(), 1);
        GuiTestSupport::dragSelection(pane, screen, QPoint(300, 430), QPoint(390, 470));
        // Adding the patch cleared the first selection, so these four numbers belong to the second
        // drag.
        QVERIFY(pane->selectionRect().size() == 4);
        shoot(&dialog, QStringLiteral("edit-dialog"));
    }

    void moveDialog()
    {
        ProcessorLog log;
        QCOMPARE(log.load(captions), QString());
        MoveDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        click(&dialog, "aspectRatio3Button");
        click(&dialog, "moveInsideBoundsRadioButton");
        click(&dialog, "cropBarsButton");
        shoot(&dialog, QStringLiteral("move-dialog"));
    }
};

QTEST_MAIN(tst_DialogGallery4)
#include "tst_DialogGallery4.moc"
