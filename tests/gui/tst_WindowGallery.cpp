#include "DialogTestSupport.h"
#include "ExportDialog.h"
#include "GuiTestSupport.h"
#include "JobGate.h"
#include "Karvel.h"
#include "ModalDriver.h"
#include "ProgressDialog.h"
#include "SubtitleProcessor.h"
#include "WindowTestSupport.h"
#include "ZoomableImageArea.h"

#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// Pictures of the windows for review: each is saved as a PNG (see
// GuiTestSupport::saveScreenshot) and only checked for its size and for
// holding more than one colour.
class tst_WindowGallery : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString saved;

    static void shoot(QWidget* widget, const QString& name)
    {
        const QImage picture = GuiTestSupport::saveScreenshot(widget, name);
        QCOMPARE(picture.size(), widget->size() * widget->devicePixelRatio());
        QVERIFY2(GuiTestSupport::hasSeveralColours(picture), qPrintable(name));
    }

    // Several top-level widgets (a window and its dialog, a menu and its
    // submenu) in one picture, each where it is on the screen.
    static void shootTogether(const QList<QWidget*>& widgets, const QString& name)
    {
        QRect all;
        for (QWidget* w : widgets)
            all |= w->frameGeometry();
        QImage picture(all.size(), QImage::Format_ARGB32);
        picture.fill(Qt::darkGray);
        {
            QPainter painter(&picture);
            for (QWidget* w : widgets)
                painter.drawPixmap(w->geometry().topLeft() - all.topLeft(), w->grab());
        }
        QVERIFY2(GuiTestSupport::hasSeveralColours(picture), qPrintable(name));
        GuiTestSupport::saveScreenshot(picture, name);
    }

    // A window with the Blu-ray fixture loaded.
    static void load(Karvel& window, ModalDriver& driver, const QString& path)
    {
        driver.acceptConversionDialog();
        QVERIFY2(WindowTestSupport::dropAndSettle(window, driver, path), qPrintable(driver.report()));
        QVERIFY2(driver.done(), qPrintable(driver.report()));
    }

private slots:
    void initTestCase()
    {
        GuiTestSupport::failOnQtWarnings();
        saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
    }
    void cleanupTestCase() { QDir::setCurrent(saved); }

    void mainWindow()
    {
        Karvel window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(784, 560));
        shoot(&window, QStringLiteral("main-window"));

        QMenu* file = window.findChild<QMenu*>(QStringLiteral("menu_File"));
        QVERIFY(file);
        const QMenuBar* bar = window.menuBar();
        file->popup(bar->mapToGlobal(bar->actionGeometry(file->menuAction()).bottomLeft()));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        shoot(file, QStringLiteral("main-window-file-menu"));
        file->close();
    }

    void loadedWindow()
    {
        DialogTestSupport::FixtureFolder folder;
        const QString error = folder.make();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        load(window, driver, folder.fixtures.xml);
        load(window, driver, folder.fixtures.bdSup);
        ZoomableImageArea* target = window.findChild<ZoomableImageArea*>(QStringLiteral("targetImage"));
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(target->zoom(), 2);
        shoot(&window, QStringLiteral("main-window-loaded"));

        // The File menu with its recent files opened.
        QMenu* file = window.findChild<QMenu*>(QStringLiteral("menu_File"));
        QMenu* recent = window.findChild<QMenu*>(QStringLiteral("menu_Recent_Files"));
        const QMenuBar* bar = window.menuBar();
        file->popup(bar->mapToGlobal(bar->actionGeometry(file->menuAction()).bottomLeft()));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        file->setActiveAction(recent->menuAction());
        QTest::keyClick(file, Qt::Key_Right);
        QVERIFY(QTest::qWaitForWindowExposed(recent));
        QCOMPARE(recent->actions().size(), 2);
        shootTogether({&window, file, recent}, QStringLiteral("main-window-recent-files"));
        recent->close();
        file->close();
    }

    void windowDuringAJob()
    {
        DialogTestSupport::FixtureFolder folder;
        const QString error = folder.make();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        load(window, driver, folder.fixtures.bdSup);
        // An export, held after its second caption.
        JobGate gate(window.processor.get(), &SubtitleProcessor::progressDialogValueChanged, 2);
        driver.on<ExportDialog>([](ExportDialog* d) { d->findChild<QPushButton*>(QStringLiteral("saveButton"))->click(); });
        window.findChild<QAction*>(QStringLiteral("action_Save_Export"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(gate.reached() && window.progressDialog->isVisible(), 20000);
        // The progress the job reported before the gate.
        QCoreApplication::processEvents();
        shootTogether({&window, window.progressDialog}, QStringLiteral("main-window-exporting"));
        gate.open();
        QVERIFY2(WindowTestSupport::settle(window, driver), qPrintable(driver.report()));
        QVERIFY2(driver.done(), qPrintable(driver.report()));
    }

    void progressDialog()
    {
        ProgressDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Loading"));
        dialog.setText(QStringLiteral("Loading subtitle stream"));
        dialog.setCurrentValue(40);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        shoot(&dialog, QStringLiteral("progress-dialog"));
    }
};

QTEST_MAIN(tst_WindowGallery)
#include "tst_WindowGallery.moc"
