// The main window's editing dialogs as its menus and the screen preview
// open them: what each dialog is opened on, and what the window does with
// the dialog's result.

#include "ColorDialog.h"
#include "CommandLineRun.h"
#include "Constants.h"
#include "DialogTestSupport.h"
#include "EditDialog.h"
#include "EditPane.h"
#include "FramePaletteDialog.h"
#include "GuiTestSupport.h"
#include "HelpDialog.h"
#include "JobGate.h"
#include "Karvel.h"
#include "ModalDriver.h"
#include "MoveDialog.h"
#include "Palette.h"
#include "ProcessorLog.h"
#include "ProgressDialog.h"
#include "Subpicture.h"
#include "SubtitleProcessor.h"
#include "TestFiles.h"
#include "WindowTestSupport.h"
#include "ZoomableImageArea.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

using DialogTestSupport::child;
using TestFiles::readAll;
using WindowTestSupport::checkShown;
using WindowTestSupport::exportStep;
using WindowTestSupport::logText;
using WindowTestSupport::settled;

namespace {

// These lookups go by object name as plain text, so the compiler does not notice when a widget or
// action is renamed; the names here have to be changed along with the window's.
QAction* action(Karvel& w, const char* name) { return child<QAction>(&w, name); }
QComboBox* combo(QWidget* w, const char* name) { return child<QComboBox>(w, name); }
// The button's handlers run inside this call, so a click that opens another dialog lets that
// dialog come up while the step making the click is still under way. A disabled button ignores the
// click.
void click(QWidget* dialog, const char* button) { child<QAbstractButton>(dialog, button)->click(); }
EditPane* preview(Karvel& w) { return child<EditPane>(&w, "subtitleImage"); }
// Refers to the view's current picture. A test that compares before and after has to take its own
// QImage copy first, as the two palette tests and the frame palette test do with `before`.
const QImage& targetView(Karvel& w) { return child<ZoomableImageArea>(&w, "targetImage")->image(); }

// The conversions the processor has made so far, as its log counts them.
int conversions(Karvel& w) { return int(logText(w).count(QStringLiteral("Decoding frame "))); }

// The entries of the IDX "palette:" line, as written.
QStringList idxPalette(const QString& idx)
{
    // The prefix "palette: " is 9 characters long, hence mid(9): "palette: 000000, ff0000" gives
    // the entries "000000" and "ff0000". Trimming takes off a carriage return left by the split at
    // the line feed.
    for (const QByteArray& line : readAll(idx).split('\n'))
        if (line.startsWith("palette: "))
            return QString::fromLatin1(line.mid(9)).trimmed().split(QStringLiteral(", "));
    // With no palette line the list is empty; callers read entries with value(), which then gives
    // an empty string and fails their comparison instead of reading out of range.
    return {};
}

// Only fully opaque pixels count: the alpha byte of `rgb` is forced to 0xff before comparing, so
// the same colour at partial alpha is no match.
bool holdsOpaqueColour(const QImage& image, QRgb rgb)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // An empty image has no rows to go through and gives false.
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (argb.pixel(x, y) == (rgb | 0xff000000u))
                return true;
    return false;
}

// The colour a swatch shows, from a pixel of its icon.
QColor swatchColour(const QIcon& icon) { return QColor(icon.pixmap(12, 12).toImage().pixel(6, 6)); }

// Every target caption's position.
QVector<QPoint> positions(const SubtitleProcessor& p)
{
    QVector<QPoint> list;
    for (int i = 0; i < p.frameCount(); ++i)
        list.append(QPoint(p.targetCaption(i)->xOffset(), p.targetCaption(i)->yOffset()));
    return list;
}

// The colour dialog's steps: row `row` changed to `colour` through the
// colour chooser, then OK (or Cancel).
void changeColour(ModalDriver& driver, int row, const QColor& colour, bool accept = true)
{
    // `row` and `accept` are captured by value because the step runs when the dialog appears,
    // after this function has returned.
    driver.on<ColorDialog>([row, accept](ColorDialog* d) {
        QListView* list = child<QListView>(d, "colorList");
        list->setCurrentIndex(list->model()->index(row, 0));
        // The chooser is answered by the next step.
        click(d, "changeColorButton");
        click(d, accept ? "okButton" : "cancelButton");
    });
    // Queued second because the chooser opens during the first step's click on changeColorButton,
    // before that step gets to its OK or Cancel.
    driver.chooseColor(colour);
}

// The default-palette steps that save the colours shown to `file`, then
// press OK (or Cancel).
void savePalette(ModalDriver& driver, const QString& file, bool accept)
{
    // The save is a click of its own ahead of OK or Cancel, so the file is written either way;
    // colorPathFromTheDialog relies on this for its cancelled dialog.
    driver.on<ColorDialog>([accept](ColorDialog* d) {
        click(d, "savePaletteButton");
        click(d, accept ? "okButton" : "cancelButton");
    });
    driver.chooseFile(file);
}

} // namespace

// Drives a real main window through its dialogs. The usual course of a test is to queue the
// answers on a ModalDriver, trigger the menu action, wait in settled() and then check the window
// and its processor. Answers have to be queued first, since the dialogs come up while the action
// is being handled. Qt Test calls init() and cleanup() around each test and each of its data rows,
// so each run has its own fixture folder.
class tst_DialogActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<DialogTestSupport::FixtureFolder> folder;

    // Valid only between init() and cleanup(); outside them `folder` is null.
    const ConformanceFixtures::FixtureSet& fixtures() const { return folder->fixtures; }

    // Shows the window and, when a file is named, loads it.
    static void open(Karvel& window, ModalDriver& driver, const QString& path = QString())
    {
        // The check macros leave a function with a bare return, so helpers that use them have to
        // return void. A failure here is recorded for the running test but ends only this helper.
        QVERIFY(WindowTestSupport::start(window, &driver));
        if (path.isEmpty())
            return;
        const QString error = WindowTestSupport::loadByDrop(window, driver, path);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Exports through the window to the proposed target.
    static void exportStream(Karvel& window, ModalDriver& driver, QString* target)
    {
        // The export step has to be waiting before the action is triggered. Read `target` only
        // after this helper returns, when the export has settled.
        exportStep(driver, target);
        action(window, "action_Save_Export")->trigger();
        settled(window, driver);
    }

private slots:
    void initTestCase() { GuiTestSupport::failOnQtWarnings(); }
    void init()
    {
        // Made anew for each run because tests write exports and palette files into it; a file
        // left by one run must not satisfy the checks of the next.
        folder = std::make_unique<DialogTestSupport::FixtureFolder>();
        const QString error = folder->make();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void cleanup() { folder.reset(); }

    // ---- the edit dialog ----------------------------------------------------

    void editFrameFromTheMenu()
    {
        Karvel window;
        ModalDriver driver;
        open(window, driver, fixtures().bdSup);
        // A plain pointer to the processor that the window owns; it must not be used after the
        // window has gone.
        SubtitleProcessor* p = window.processor.get();
        // Indexes count from 0, so this shows the second caption. Starting away from caption 0
        // tells a dialog opened on the shown caption from one that simply opens on the first.
        combo(&window, "subtitleNumberComboBox")->setCurrentIndex(1);
        QCOMPARE(window.currentCaption, 1);
        const QString shownBefore = child<QLabel>(&window, "sourceInfoLabel")->text();

        // Opened on the caption shown; the user goes on to the next one and
        // excludes it.
        int opened = -1;
        driver.on<EditDialog>([&opened](EditDialog* d) {
            // Read before the click on nextButton, which takes the dialog on from index 1 to index
            // 2.
            opened = d->captionIndex();
            click(d, "nextButton");
            child<QCheckBox>(d, "excludeCheckBox")->setChecked(true);
            click(d, "okButton");
        });
        action(window, "action_Edit_Frame")->trigger();
        settled(window, driver);

        QCOMPARE(opened, 1);
        // The exclusion has to land on the caption the dialog moved to, and the one it was opened
        // on has to stay included.
        QVERIFY(p->isTargetExcluded(2));
        QVERIFY(!p->isTargetExcluded(1));
        // The window follows the dialog to caption 3 and shows it afresh.
        QCOMPARE(window.currentCaption, 2);
        QCOMPARE(combo(&window, "subtitleNumberComboBox")->currentIndex(), 2);
        QVERIFY(child<QLabel>(&window, "sourceInfoLabel")->text() != shownBefore);
        checkShown(window, 2);
        QCOMPARE(preview(window)->image(), p->targetImage());
    }

    void clickOnThePreview_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("opens");
        QTest::newRow("left, captions loaded") << true << Qt::LeftButton << true;
        QTest::newRow("right, captions loaded") << true << Qt::RightButton << false;
        QTest::newRow("left, nothing loaded") << false << Qt::LeftButton << false;
    }

    void clickOnThePreview()
    {
        QFETCH(bool, loaded);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, opens);
        Karvel window;
        ModalDriver driver;
        // An empty path makes open() stop after showing the window, which gives the row with
        // nothing loaded.
        open(window, driver, loaded ? fixtures().bdSup : QString());
        if (loaded)
            combo(&window, "subtitleNumberComboBox")->setCurrentIndex(3);
        // No caption has index -1, so the value left unchanged means that the edit step never ran.
        int opened = -1;
        // An answer is queued only for the row that expects a dialog.
        if (opens) {
            driver.on<EditDialog>([&opened](EditDialog* d) {
                opened = d->captionIndex();
                click(d, "cancelButton");
            });
        }
        // Every dialog opened by the click has come and gone when it returns.
        QTest::mouseClick(preview(window), button, {}, preview(window)->rect().center());
        settled(window, driver);
        QCOMPARE(opened, opens ? 3 : -1);
        QCOMPARE(window.currentCaption, loaded ? 3 : 0);
    }

    // ---- the move dialog ----------------------------------------------------

    void moveAllLikeTheCommandLine()
    {
        const QString source = fixtures().bdSup;
        const QDir sourceDir = QFileInfo(source).absoluteDir();
        Karvel window;
        ModalDriver driver;
        open(window, driver, source);
        SubtitleProcessor* p = window.processor.get();
        QCOMPARE(p->outputMode, SubIdx);
        const QVector<QPoint> before = positions(*p);

        // Where the move-all reports: in the GUI thread, with no job running.
        int finished = 0;
        bool direct = false;
        // Declared after `finished` and `direct`, so it is destroyed before them; that breaks the
        // connection while the variables the handler writes to still exist.
        QObject context;
        connect(p, &SubtitleProcessor::moveAllFinished, &context, [&](const QString& error) {
            ++finished;
            direct = error.isEmpty() && QThread::currentThread() == QCoreApplication::instance()->thread()
                && !window.isJobRunning();
        });
        // Has to be in place before the action is triggered to catch the title of the progress
        // dialog.
        ShownTitles progress(window.progressDialog);
        double dialogRatio = 0;
        driver.on<MoveDialog>([&dialogRatio](MoveDialog* d) {
            click(d, "moveInsideBoundsRadioButton");
            click(d, "aspectRatio3Button");
            // Read after the ratio has been chosen. The same 10 goes to the command line below as
            // --move-y-offset, so the two runs can only match if the dialog really starts with it.
            // A failure leaves the step before moveAllButton is clicked.
            QCOMPARE(child<QLineEdit>(d, "yOffsetLineEdit")->text(), QString("10"));
            dialogRatio = d->screenRatio();
            click(d, "moveAllButton");
        });
        action(window, "action_Move_all_captions")->trigger();
        settled(window, driver);

        QCOMPARE(finished, 1);
        QVERIFY(direct);
        QCOMPARE(progress.titles, QStringList{"Moving"});
        QCOMPARE(dialogRatio, 2.4);
        // The value agrees with bars around a 2.4 picture on a 16:9 screen: (1 - (16/9) / 2.4) / 2
        // = (1 - 0.7407) / 2 = 0.1296 of the height for each bar.
        QCOMPARE(p->cinemascopeBarFactor, 0.12962962962962965);
        QCOMPARE(preview(window)->screenBarFactor(), p->cinemascopeBarFactor);
        QVERIFY(positions(*p) != before);
        checkShown(window, 0);

        // The command line moves the same source the same way and writes
        // the same bytes.
        QString target;
        exportStream(window, driver, &target);
        QCOMPARE(target, sourceDir.filePath("captions_exp.idx"));
        // Both runs name their output captions_exp, so the command line writes to a folder of its
        // own and cannot overwrite the window's files.
        QTemporaryDir other;
        const CommandLineRun run = CommandLineRun::run({"--palette-mode", "keep", "--move-in-ratio", "2.4",
                                                        "--move-y-offset", "10", "-o",
                                                        other.filePath("captions_exp.idx"), source},
                                                       other.path());
        QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
        for (const char* f : {"captions_exp.sub", "captions_exp.idx"}) {
            // Checked first so that a file that was not written is reported as absent and not
            // judged by its contents.
            QVERIFY2(QFileInfo::exists(sourceDir.filePath(f)), qPrintable(f));
            QVERIFY2(readAll(sourceDir.filePath(f)) == readAll(other.filePath(f)), qPrintable(f));
        }
    }

    void moveDialogCancelled()
    {
        Karvel window;
        ModalDriver driver;
        open(window, driver, fixtures().bdSup);
        SubtitleProcessor* p = window.processor.get();
        // An offset mode already set: a move-all would shift every caption
        // by the offset once more.
        p->moveModeX = MoveModeX::Offset;
        p->moveModeY = MoveModeY::Offset;
        p->applyMoveAllSettings = true;
        // Taken after the modes are set, so that a change seen later can come only from the
        // dialog.
        const QVector<QPoint> before = positions(*p);
        ShownTitles progress(window.progressDialog);

        driver.on<MoveDialog>([](MoveDialog* d) {
            // Changes the ratio shown by the preview, and the next click moves the window on to
            // caption index 1. Cancel then has both a changed ratio and a changed caption behind
            // it.
            click(d, "aspectRatio3Button");
            click(d, "nextButton");
            click(d, "cancelButton");
        });
        action(window, "action_Move_all_captions")->trigger();
        settled(window, driver);

        QCOMPARE(positions(*p), before);
        QVERIFY(progress.titles.isEmpty());
        // 5/42 is about 0.1190, while the preview below holds 0.1296: cancelling keeps the
        // dialog's ratio out of the processor although the preview goes on showing it.
        QCOMPARE(p->cinemascopeBarFactor, 5.0 / 42.0);
        // The window still shows the caption and the ratio the dialog showed last.
        QCOMPARE(window.currentCaption, 1);
        QCOMPARE(combo(&window, "subtitleNumberComboBox")->currentIndex(), 1);
        QCOMPARE(preview(window)->screenBarFactor(), 0.12962962962962965);
        checkShown(window, 1);
    }

    // ---- the DVD palettes -----------------------------------------------------

    void defaultPaletteWithNothingLoaded()
    {
        Karvel window;
        ModalDriver driver;
        open(window, driver);
        // A copy, since the edit may change or replace the processor's palette; the result is read
        // through the processor again afterwards.
        const Palette before = *window.processor->currentDvdPalette;
        const QColor chosen(10, 200, 30);
        changeColour(driver, 1, chosen);
        action(window, "actionEdit_default_DVD_Palette")->trigger();
        settled(window, driver);

        const Palette& after = *window.processor->currentDvdPalette;
        QCOMPARE(QColor(after.argbAt(1)), chosen);
        for (int i = 0; i < 16; ++i)
            if (i != 1)
                QCOMPARE(after.argbAt(i), before.argbAt(i));
        // With no captions there is nothing to convert, so the edit must not add a "Decoding
        // frame" line to the log.
        QCOMPARE(conversions(window), 0);
    }

    void defaultPaletteOnABluRayStream()
    {
        Karvel window;
        ModalDriver driver;
        open(window, driver, fixtures().bdSup);
        QCOMPARE(window.processor->outputMode, SubIdx);
        const QImage before = targetView(window);

        changeColour(driver, 1, Qt::red);
        action(window, "actionEdit_default_DVD_Palette")->trigger();
        settled(window, driver);
        // The caption's white now finds its nearest colour elsewhere in the
        // palette: the view was converted again and changed.
        QVERIFY(targetView(window) != before);
        QCOMPARE(targetView(window), window.processor->targetImage());

        QString target;
        exportStream(window, driver, &target);
        QCOMPARE(idxPalette(target).size(), 16);
        // Row 1 of the dialog is entry 1 of the written palette, and pure red is written as
        // ff0000.
        QCOMPARE(idxPalette(target).value(1), QString("ff0000"));
    }

    void colorPathFromTheDialog()
    {
        // The two palette files lie in different folders, so the starting folder of the second
        // file dialog shows which path the window remembered.
        QVERIFY(QDir(folder->filePath(".")).mkpath("palettes"));
        const QString saved = folder->filePath("palettes/mine.ini");
        const QString dropped = folder->filePath("other.ini");
        // Held by pointer so that the window can be destroyed in mid-test, before its settings
        // file is read.
        auto window = std::make_unique<Karvel>();
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(*window, &driver));
        QVERIFY(window->colorPath.isEmpty());

        savePalette(driver, saved, true);
        action(*window, "actionEdit_default_DVD_Palette")->trigger();
        settled(*window, driver);
        QVERIFY(QFileInfo::exists(saved));
        QCOMPARE(window->colorPath, saved);

        // The next dialog starts in that file's folder; cancelled, it
        // leaves the window's path as it was.
        savePalette(driver, dropped, false);
        action(*window, "actionEdit_default_DVD_Palette")->trigger();
        settled(*window, driver);
        QVERIFY(QFileInfo::exists(dropped));
        QCOMPARE(driver.fileDialogs().size(), 2);
        // The first dialog has no remembered path and starts in the current folder; the second
        // starts where the accepted file was saved.
        QCOMPARE(driver.fileDialogs()[0].directory, QDir::currentPath());
        QCOMPARE(driver.fileDialogs()[1].directory, QFileInfo(saved).absolutePath());
        QCOMPARE(window->colorPath, saved);

        window->close();
        // The settings are read only once the window is gone, so that what it writes on closing or
        // in its destruction is on disk.
        window.reset();
        const QSettings stored(QDir::current().filePath(settingsFileName), QSettings::IniFormat);
        QCOMPARE(stored.value("colorPath").toString(), saved);
    }

    void importedPalette_data()
    {
        QTest::addColumn<bool>("vobSub");
        QTest::newRow("VobSub") << true;
        QTest::newRow("SUP/IFO") << false;
    }

    void importedPalette()
    {
        QFETCH(bool, vobSub);
        Karvel window;
        ModalDriver driver;
        if (!vobSub)
            driver.cancelFileDialog();  // the IFO question: the one beside it is used
        open(window, driver, vobSub ? fixtures().idx : fixtures().dvdSup);
        SubtitleProcessor* p = window.processor.get();
        QCOMPARE(p->paletteMode, KeepExisting);
        QVERIFY(p->importedDvdPalette && p->dvdSourcePalette);
        QVERIFY(action(window, "actionEdit_imported_DVD_Palette")->isEnabled());
        // The entry that the caption's opaque frame colour shows.
        const QVector<int> alpha = *p->dvdFrameAlpha(0);
        const QVector<int> indices = *p->dvdFramePalette(0);
        // Frame alpha runs from 0 to 15, with 15 opaque. With alpha {0, 5, 15, 15} and indices {0,
        // 4, 2, 7}, the last opaque frame colour is 3 and the palette entry to edit is 7.
        // lastIndexOf gives -1 when none is opaque, which is ruled out before indexing.
        const int frameColour = int(alpha.lastIndexOf(15));
        QVERIFY(frameColour >= 0);
        const int entry = indices[frameColour];
        const QColor chosen(20, 180, 60);
        // The new colour must be absent at first, or finding it after the edit would prove
        // nothing.
        QVERIFY(!holdsOpaqueColour(targetView(window), chosen.rgb()));
        const Palette* old = p->importedDvdPalette.data();
        // The values are copied because the edit is expected to put another palette object in
        // place of this one; `old` serves afterwards only for comparing addresses.
        const Palette before = *old;

        QStringList names;
        driver.on<ColorDialog>([&names, entry](ColorDialog* d) {
            QListView* list = child<QListView>(d, "colorList");
            for (int i = 0; i < list->model()->rowCount(); ++i)
                names.append(list->model()->index(i, 0).data().toString());
            list->setCurrentIndex(list->model()->index(entry, 0));
            click(d, "changeColorButton");
            click(d, "okButton");
        });
        driver.chooseColor(chosen);
        action(window, "actionEdit_imported_DVD_Palette")->trigger();
        settled(window, driver);

        QCOMPARE(names.value(0), QString("Color 0"));
        QCOMPARE(names.value(15), QString("Color 15"));
        QCOMPARE(names.size(), 16);
        QVERIFY(p->importedDvdPalette.data() != old);
        QCOMPARE(p->importedDvdPalette->size, 16);
        QVERIFY(p->importedDvdPalette->useBT601);
        QCOMPARE(QColor(p->importedDvdPalette->argbAt(entry)), chosen);
        // The entries left alone keep their exact stream values.
        for (int i = 0; i < 16; ++i)
            if (i != entry) {
                QCOMPARE(p->importedDvdPalette->argbAt(i), before.argbAt(i));
                // RGB alone would not be enough: a trip from YCbCr to RGB and back can round to
                // other values, so the stored YCbCr is compared as well.
                QCOMPARE(p->importedDvdPalette->entryYCbCr(i), before.entryYCbCr(i));
            }
        QVERIFY(holdsOpaqueColour(targetView(window), chosen.rgb()));
        checkShown(window, 0);

        // The frame palette dialog's swatches show the edited colour.
        QColor swatch;
        driver.on<FramePaletteDialog>([&swatch, entry](FramePaletteDialog* d) {
            swatch = swatchColour(combo(d, "color1ComboBox")->itemIcon(entry));
            click(d, "cancelButton");
        });
        action(window, "actionEdit_DVD_Frame_Palette")->trigger();
        settled(window, driver);
        QCOMPARE(swatch, chosen);

        QString target;
        exportStream(window, driver, &target);
        // name() gives "#14b43c" for (20, 180, 60); mid(1) drops the "#" to match the form in the
        // IDX file.
        QCOMPARE(idxPalette(target).value(entry), chosen.name().mid(1));
    }

    void framePaletteSetAllThenCancel()
    {
        Karvel window;
        ModalDriver driver;
        open(window, driver, fixtures().idx);
        SubtitleProcessor* p = window.processor.get();
        QCOMPARE(p->paletteMode, KeepExisting);
        const int n = p->frameCount();
        // The colour has to be visible in each caption beforehand, so that the zeros found later
        // come from the dialog.
        for (int i = 0; i < n; ++i)
            QVERIFY(p->dvdFrameAlpha(i)->value(1) > 0);
        const QImage before = targetView(window);
        const int converted = conversions(window);

        // Frame colour 2 (index 1; the first, the background, is transparent
        // already) made invisible in every caption.
        driver.on<FramePaletteDialog>([](FramePaletteDialog* d) {
            combo(d, "alpha2ComboBox")->setCurrentIndex(0);
            // Set all applies to the captions at once; the Cancel that follows does not take it
            // back.
            click(d, "setAllButton");
            click(d, "cancelButton");
        });
        action(window, "actionEdit_DVD_Frame_Palette")->trigger();
        settled(window, driver);

        for (int i = 0; i < n; ++i)
            QCOMPARE(p->dvdFrameAlpha(i)->value(1), 0);
        // Exactly one more conversion: the alpha changes in all captions, but only the one on show
        // is converted again.
        QCOMPARE(conversions(window), converted + 1);
        QVERIFY(targetView(window) != before);
        checkShown(window, 0);

        // The export keeps it, as our reader reads it back.
        QString target;
        exportStream(window, driver, &target);
        ProcessorLog back;
        QCOMPARE(back.load(target), QString());
        QCOMPARE(back.processor.frameCount(), n);
        for (int i = 0; i < n; ++i)
            QCOMPARE(back.processor.dvdFrameAlpha(i)->value(1), 0);
    }

    // ---- help ---------------------------------------------------------------

    void help_data()
    {
        QTest::addColumn<bool>("key");
        QTest::newRow("About > Help") << false;
        QTest::newRow("F1") << true;
    }

    void help()
    {
        QFETCH(bool, key);
        Karvel window;
        ModalDriver driver;
        open(window, driver);
        // The F1 row sends a key press to the window, which has to be active for its shortcut to
        // work.
        QVERIFY(GuiTestSupport::showActive(&window));
        QString title;
        driver.on<HelpDialog>([&title](HelpDialog* d) {
            title = d->windowTitle();
            d->reject();
        });
        if (key)
            QTest::keyClick(&window, Qt::Key_F1);
        else
            action(window, "action_Help")->trigger();
        settled(window, driver);
        QCOMPARE(title, programTitle + " Help");
    }

    // ---- while a job runs -------------------------------------------------------

    void noDialogWhileAJobRuns()
    {
        Karvel window;
        ModalDriver driver;
        open(window, driver, fixtures().idx);
        QVERIFY(GuiTestSupport::showActive(&window));
        // Noted before the export is triggered; the export dialog is the one visit allowed on top
        // of these.
        const QStringList visited = driver.visited();
        // Holds the export at this signal until gate.open(), which gives the test a job that is
        // surely still running while it tries the dialogs.
        JobGate gate(window.processor.get(), &SubtitleProcessor::progressDialogTextChanged);
        exportStep(driver, nullptr);
        // Triggered directly and not through exportStream(), whose settled() would wait for a job
        // that the gate is holding.
        action(window, "action_Save_Export")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(gate.reached(), 20000);
        QVERIFY(window.isJobRunning());
        // The export dialog has gone: the window has the keys again.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // The help key, a click on the preview and each dialog's action
        // itself: no dialog comes while the job has the processor.
        QTest::keyClick(&window, Qt::Key_F1);
        QTest::mouseClick(preview(window), Qt::LeftButton, {}, preview(window)->rect().center());
        for (const char* name : {"action_Edit_Frame", "actionEdit_default_DVD_Palette",
                                 "actionEdit_imported_DVD_Palette", "actionEdit_DVD_Frame_Palette",
                                 "action_Move_all_captions", "action_Help"})
            action(window, name)->trigger();
        // The single addition is the export dialog; one more would mean that some dialog had
        // opened during the job.
        QCOMPARE(driver.visited().size(), visited.size() + 1);
        QVERIFY2(driver.done(), qPrintable(driver.report()));

        // The gate has to open before settled(), which otherwise waits on a job that cannot go on.
        gate.open();
        settled(window, driver);
        QVERIFY(window.menuBar()->isEnabled());
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(tst_DialogActions)
#include "tst_DialogActions.moc"
