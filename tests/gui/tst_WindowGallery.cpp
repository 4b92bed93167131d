/*
 * Brings the main window and its dialogs into chosen states, mostly with fixture streams loaded,
 * and stores a picture of each under a fixed name. Single widgets are grabbed and checked by
 * shoot; shootTogether paints several top-level widgets on one canvas at their screen positions.
 * Dialogs that open during a load or an export are answered by a ModalDriver, so the answer has to
 * be queued before the step that opens the dialog. Each test builds its own window or dialog and
 * shares only a temporary working directory, which is entered before the first test and left after
 * the last.
 */
#include "ColorDialog.h"
#include "ConformanceFixtures.h"
#include "Constants.h"
#include "ConversionDialog.h"
#include "DialogTestSupport.h"
#include "EditDialog.h"
#include "EditPane.h"
#include "ExportDialog.h"
#include "FramePaletteDialog.h"
#include "GuiTestSupport.h"
#include "HelpDialog.h"
#include "JobGate.h"
#include "Karvel.h"
#include "LoadedProcessor.h"
#include "ModalDriver.h"
#include "MoveDialog.h"
#include "Palette.h"
#include "ProcessorLog.h"
#include "ProgressDialog.h"
#include "SubtitleProcessor.h"
#include "WindowTestSupport.h"
#include "ZoomableImageArea.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

// Pictures of the windows for review: each is saved as a PNG (see
// GuiTestSupport::saveScreenshot) and only checked for its size and for
// holding more than one colour.
class tst_WindowGallery : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The working directory at the start. cleanupTestCase goes back to it before the destructor of
    // dir removes the temporary folder, so the process is not left standing in a deleted
    // directory.
    QString saved;

    static void shoot(QWidget* widget, const QString& name)
    {
        const QImage picture = GuiTestSupport::saveScreenshot(widget, name);
        // The widget's size is in logical pixels and the picture's in device pixels. At a ratio of
        // 2, a widget of 784x560 has to give a picture of 1568x1120.
        QCOMPARE(picture.size(), widget->size() * widget->devicePixelRatio());
        QVERIFY2(GuiTestSupport::hasSeveralColours(picture), qPrintable(name));
    }

    // Several top-level widgets (a window and its dialog, a menu and its
    // submenu) in one picture, each where it is on the screen.
    static void shootTogether(const QList<QWidget*>& widgets, const QString& name)
    {
        // A null rectangle adds nothing to a union, so after the first widget this is exactly that
        // widget's frame and the screen's origin is not pulled in.
        QRect all;
        for (QWidget* w : widgets)
            all |= w->frameGeometry();
        QImage picture(all.size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels. The grey shows wherever no widget is painted, such
        // as window frames and the gaps between windows.
        picture.fill(Qt::darkGray);
        {
            // The inner block ends the painter before the picture is read and saved below.
            QPainter painter(&picture);
            // Later widgets are painted over earlier ones, so callers list them from the bottom
            // up. The canvas is measured with frames, the contents are placed without them: with
            // the canvas starting at (100,50) and a widget's contents at (108,80), the grab is
            // drawn at (8,30).
            for (QWidget* w : widgets)
                painter.drawPixmap(w->geometry().topLeft() - all.topLeft(), w->grab());
        }
        QVERIFY2(GuiTestSupport::hasSeveralColours(picture), qPrintable(name));
        GuiTestSupport::saveScreenshot(picture, name);
    }

    // Works for push buttons, check boxes and radio buttons alike, as it looks for their common
    // base class. The name has to exist in the dialog, because the result is used without a check.
    static void click(QWidget* dialog, const char* name)
    {
        dialog->findChild<QAbstractButton*>(QLatin1String(name))->click();
    }

    // A window with the Blu-ray fixture loaded.
    static void load(Karvel& window, ModalDriver& driver, const QString& path)
    {
        // Queued before the drop, because the load that the drop starts opens the conversion
        // dialog.
        driver.acceptConversionDialog();
        WindowTestSupport::dropped(window, driver, path);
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
        // popup() returns at once, unlike exec(), so the test keeps control while the menu is
        // open. It expects screen coordinates, hence the mapping of the lower left corner of the
        // File entry.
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
        // Two different files are loaded so that the recent files menu has the two entries
        // expected below. The Blu-ray stream comes last and is the one in the picture.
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
        // The submenu is opened as from the keyboard: its entry is made the active one, then the
        // Right key unfolds it. The submenu has no place on the screen before that, so it is
        // waited for before the picture is composed.
        file->setActiveAction(recent->menuAction());
        QTest::keyClick(file, Qt::Key_Right);
        QVERIFY(QTest::qWaitForWindowExposed(recent));
        QCOMPARE(recent->actions().size(), 2);
        shootTogether({&window, file, recent}, QStringLiteral("main-window-recent-files"));
        recent->close();
        file->close();
    }

    // A 1920x1080 stream at the window's default size, its first caption
    // forced and at four-digit positions: both info lines show every field.
    void loadedWindowFullHd()
    {
        // Times count 90000 to the second, so an hour is 324000000, which still fits an int. The
        // first caption lasts 2 seconds (180000) and the second runs from 3 to 5 seconds after the
        // hour.
        const int hour = 90000 * 3600;
        const QVector<ConformanceFixtures::Caption> captions{
            {hour, hour + 180000, QRect(1100, 1010, 800, 60), true},
            {hour + 270000, hour + 450000, QRect(600, 900, 400, 60), false},
        };
        QVERIFY(QDir(dir.path()).mkpath("full-hd"));
        const QString xml = ConformanceFixtures::writeBdnXml(dir.filePath("full-hd"), "captions", captions,
                                                             QSize(1920, 1080));
        QVERIFY(!xml.isEmpty());
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        QCOMPARE(window.size(), QSize(784, 560));
        load(window, driver, xml);
        QCOMPARE(window.processor->frameCount(), 2);
        // The info line takes the height of its lines and the view follows,
        // in the event loop.
        const auto* info = window.findChild<QLabel*>(QStringLiteral("sourceInfoLabel"));
        QTRY_VERIFY(info->height() >= info->heightForWidth(info->width()));
        const auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("sourceScrollArea"));
        // The pixmap is scaled to the view, so equal heights show that it has followed the room
        // left by the info line. A picture taken earlier could still show the old scale.
        QTRY_COMPARE(scroll->widget()->findChild<ZoomableImageArea*>()->pixmap().height(), scroll->viewport()->height());
        shoot(&window, QStringLiteral("main-window-loaded-1080p"));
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
        // Clicking the save button straight away accepts the target name the dialog proposes.
        driver.on<ExportDialog>([](ExportDialog* d) { d->findChild<QPushButton*>(QStringLiteral("saveButton"))->click(); });
        window.findChild<QAction*>(QStringLiteral("action_Save_Export"))->trigger();
        // The gate is reached by the job and the dialog is shown by the window, in no fixed order,
        // so both are waited for.
        QTRY_VERIFY_WITH_TIMEOUT(gate.reached() && window.progressDialog->isVisible(), 20000);
        // The progress the job reported before the gate.
        QCoreApplication::processEvents();
        shootTogether({&window, window.progressDialog}, QStringLiteral("main-window-exporting"));
        // The held job has to run on before settled can see it end.
        gate.open();
        WindowTestSupport::settled(window, driver);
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

    // The dialogs, each as a user first meets it. The fixed-size ones take
    // the size their layout asks for with the fonts at hand.
    void conversionDialog()
    {
        DialogTestSupport::FixtureFolder folder;
        QCOMPARE(folder.make(), QString());
        LoadedProcessor p(folder.filePath("conversion.ini"));
        QCOMPARE(p.load(folder.fixtures.bdSup), QString());
        // Set before the dialog is constructed, so that it starts from a conversion to 1080 lines.
        p.processor->convertResolution = true;
        p.processor->resolutionTrg = Hd1080;
        ConversionDialog dialog(nullptr, p.processor.get(), p.settings.get());
        // The dialog has to be the active window, or the line edit below would not receive the
        // focus.
        QVERIFY(GuiTestSupport::showActive(&dialog));
        QLineEdit* delay = dialog.findChild<QLineEdit*>("delayLineEdit");
        QVERIFY(delay);
        delay->setFocus();
        // With the old value selected, the typed text replaces it instead of being inserted into
        // it.
        delay->selectAll();
        QTest::keyClicks(delay, "25.5");   // off the frame grid: yellow
        shoot(&dialog, QStringLiteral("conversion-dialog"));
    }

    void exportDialog()
    {
        DialogTestSupport::FixtureFolder folder;
        QCOMPARE(folder.make(), QString());
        LoadedProcessor p(folder.filePath("export.ini"));
        QCOMPARE(p.load(folder.fixtures.xml), QString());
        p.processor->outputMode = SubIdx;
        ExportDialog dialog(nullptr, folder.filePath("captions_exp.idx"), p.processor.get());
        QVERIFY(GuiTestSupport::showActive(&dialog));
        shoot(&dialog, QStringLiteral("export-dialog"));
    }

    void editDialog()
    {
        DialogTestSupport::FixtureFolder folder;
        QCOMPARE(folder.make(), QString());
        ProcessorLog log;
        QCOMPARE(log.load(folder.fixtures.bdSup), QString());
        EditDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* pane = dialog.findChild<EditPane*>(QStringLiteral("subtitleImage"));
        // The drag points below are positions on this 720x576 screen, not in the pane as it is
        // displayed.
        const QSize screen(720, 576);
        // One patch over the caption's left end, and a selection dragged
        // over its right end.
        GuiTestSupport::dragSelection(pane, screen, QPoint(90, 410), QPoint(160, 450));
        // The button turns the current selection into a patch, so the first drag has to come
        // before it and the second, which stays a selection, after it.
        click(&dialog, "addErasePatchButton");
        QCOMPARE(dialog.workingCopy().erasePatches.size(), 1);
        GuiTestSupport::dragSelection(pane, screen, QPoint(300, 430), QPoint(390, 470));
        // A selection is given as four values, so this shows that the second drag left one.
        QVERIFY(pane->selectionRect().size() == 4);
        shoot(&dialog, QStringLiteral("edit-dialog"));
    }

    void moveDialog()
    {
        DialogTestSupport::FixtureFolder folder;
        QCOMPARE(folder.make(), QString());
        ProcessorLog log;
        QCOMPARE(log.load(folder.fixtures.bdSup), QString());
        MoveDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        click(&dialog, "aspectRatio3Button");
        click(&dialog, "moveInsideBoundsRadioButton");
        click(&dialog, "cropBarsButton");
        shoot(&dialog, QStringLiteral("move-dialog"));
    }

    void colorDialog()
    {
        const Palette p(defaultDVDPalette[0], defaultDVDPalette[1], defaultDVDPalette[2], defaultDVDPalette[3],
                        true);
        QVector<QColor> colours;
        for (int i = 0; i < p.size; ++i)
            colours.append(p.entryColor(i));
        ColorDialog dialog(nullptr);
        dialog.setColors(defaultDVDPaletteNames, colours, colours);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        shoot(&dialog, QStringLiteral("color-dialog"));
    }

    void framePaletteDialog()
    {
        DialogTestSupport::FixtureFolder folder;
        QCOMPARE(folder.make(), QString());
        // Declared before the processor, which gets a pointer to it, so that it is destroyed after
        // the processor.
        QObject owner;
        SubtitleProcessor processor(&owner);
        readStream(processor, folder.fixtures.idx);
        // Captions count from 0, so loading caption 1 below needs at least two of them.
        QVERIFY(processor.frameCount() > 1);
        FramePaletteDialog dialog(nullptr, &processor);
        dialog.loadCaption(1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        shoot(&dialog, QStringLiteral("frame-palette-dialog"));
    }

    void helpDialog()
    {
        HelpDialog dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), QSize(785, 565));
        shoot(&dialog, QStringLiteral("help-dialog"));
    }
};

// The class is declared in a source file, so the moc output included below is what supplies its
// meta-object code.
QTEST_MAIN(tst_WindowGallery)
#include "tst_WindowGallery.moc"
