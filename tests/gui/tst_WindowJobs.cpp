// The main window's jobs: loading by every route, the questions around a
// load, re-reading a VobSub in another language, exporting with its target
// checks, cancelling, and the guard that keeps the window off the processor
// while a job runs.

#include "CommandLineRun.h"
#include "Constants.h"
#include "DialogTestSupport.h"
#include "EditPane.h"
#include "ExportDialog.h"
#include "GuiTestSupport.h"
#include "JobGate.h"
#include "Karvel.h"
#include "ModalDriver.h"
#include "PaintCounter.h"
#include "ProgressDialog.h"
#include "Subpicture.h"
#include "SubtitleProcessor.h"
#include "TestFiles.h"
#include "VobSubPacks.h"
#include "WindowTestSupport.h"
#include "ZoomableImageArea.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <unistd.h>

using DialogTestSupport::child;
using TestFiles::readAll;
using WindowTestSupport::checkShown;
using WindowTestSupport::dropped;
using WindowTestSupport::exportStep;
using WindowTestSupport::logText;
using WindowTestSupport::recentEntries;
using WindowTestSupport::settled;

namespace {

// These helpers find widgets by object name. Renaming a widget in the window therefore means
// changing the strings in the tests too.
QAction* action(Karvel& w, const char* name) { return child<QAction>(&w, name); }
QComboBox* combo(Karvel& w, const char* name) { return child<QComboBox>(&w, name); }
const QImage& shown(Karvel& w, const char* view) { return child<ZoomableImageArea>(&w, view)->image(); }
QString label(Karvel& w, const char* name) { return child<QLabel>(&w, name)->text(); }

QStringList items(QComboBox* c)
{
    QStringList list;
    for (int i = 0; i < c->count(); ++i)
        list.append(c->itemText(i));
    return list;
}

// The entries the caption box should show: numbers(3) is "1", "2", "3" and numbers(0) is empty.
// The box's texts count from 1, while its index and the window's currentCaption count from 0.
QStringList numbers(int n)
{
    QStringList list;
    for (int i = 1; i <= n; ++i)
        list.append(QString::number(i));
    return list;
}

// Nothing is loaded, in the processor and in the window.
void checkNothingLoaded(Karvel& w)
{
    // The processor and the widgets are checked separately, since either could keep something of a
    // stream that the other has dropped.
    QCOMPARE(w.processor->frameCount(), 0);
    QVERIFY(shown(w, "sourceImage").isNull());
    QVERIFY(shown(w, "targetImage").isNull());
    QCOMPARE(label(w, "sourceInfoLabel"), QString());
    QCOMPARE(label(w, "targetInfoLabel"), QString());
    QCOMPARE(combo(w, "subtitleNumberComboBox")->count(), 0);
    // Export has to be off with nothing to write, while Load has to stay on, or the window could
    // not be used again after a failed or cancelled load.
    QVERIFY(!action(w, "action_Save_Export")->isEnabled());
    QVERIFY(action(w, "action_Load")->isEnabled());
    QCOMPARE(w.windowTitle(), programTitle);
}

} // namespace

// Each test goes the same way: start a window with a ModalDriver, queue the answers in the order
// the dialogs will ask, trigger the action, let the window settle, then check. The fixture files
// are made afresh for each test and each data row, so exports written beside a source cannot be
// met by the next one.
class tst_WindowJobs : public QObject
{
    Q_OBJECT

    std::unique_ptr<DialogTestSupport::FixtureFolder> folder;

    const ConformanceFixtures::FixtureSet& fixtures() const { return folder->fixtures; }
    // Turns the short name in a data row into a path, since the rows are built before the test
    // reads its own fixtures. Any name other than the four listed, "hd" among them, gives the
    // HD-DVD SUP.
    QString fixture(const QString& name) const
    {
        const ConformanceFixtures::FixtureSet& f = fixtures();
        if (name == "xml") return f.xml;
        if (name == "bd") return f.bdSup;
        if (name == "idx") return f.idx;
        if (name == "dvd") return f.dvdSup;
        return f.hdSup;
    }

    // A window with the fixture loaded through a drop and the conversion
    // dialog accepted; `warnings` answers the warning summary first.
    void load(Karvel& window, ModalDriver& driver, const QString& path, bool warnings = false)
    {
        // The driver is given its answers in the order the dialogs appear: the warning summary
        // comes up before the conversion dialog that loadByDrop accepts.
        if (warnings)
            driver.answer(QMessageBox::Ok);
        const QString error = WindowTestSupport::loadByDrop(window, driver, path);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Picks the language (its position in the list) for a re-read of the
    // two-language VobSub, which warns of the other language again.
    static void reread(Karvel& window, ModalDriver& driver, int position)
    {
        // The position is the row in the list, not the language's index in the IDX file. It has to
        // differ from the current row, because a combo box reports no change when its index stays
        // the same, and then no re-read would start and the two answers would stay unused.
        driver.answer(QMessageBox::Ok);
        driver.acceptConversionDialog();
        combo(window, "subtitleLanguageComboBox")->setCurrentIndex(position);
        settled(window, driver);
    }

    // A VobSub with German at IDX index 0 (3 captions) and English at 2
    // (2 captions). Its load warns of the language it leaves out.
    QString twoLanguages() const
    {
        // The gap between the indexes is deliberate in effect: English is row 1 of the list but
        // has index 2, so a test that reads this file can tell the two numbers apart.
        return VobSubPacks::writeVobSub(folder->filePath("two"), {{"de", 0, 3}, {"en", 2, 2}});
    }

    // Runs this test function again, alone, as an unprivileged user: root
    // may write read-only files.
    void runUnprivileged(const char* function)
    {
        // The user is changed by an outside program, for a new process only, so this process keeps
        // its rights. Where the program is not installed the test is skipped.
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty())
            QSKIP("running as root and setpriv is not installed");
        QTemporaryDir work;
        // A QTemporaryDir is created for its owner only. The child runs as another user and needs
        // full access to it, as its working directory, home and place for temporary files.
        QFile::setPermissions(work.path(), QFileDevice::Permissions(0x7777));
        QProcess p;
        p.setWorkingDirectory(work.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child draws off screen, so it needs no access to the display of the user who started
        // the tests.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", work.path());
        env.insert("TMPDIR", work.path());
        p.setProcessEnvironment(env);
        // Starts this same test program with the function's name as argument, which makes Qt Test
        // run that function alone. The child is no longer root, so the root check in the test is
        // false there and it does not start another child.
        p.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                          QCoreApplication::applicationFilePath(), QString::fromLatin1(function)});
        p.waitForFinished(120000);
        const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, out.constData());
        // The three passes are initTestCase, the function itself and cleanupTestCase, which Qt
        // Test counts even where a class does not define it. A skipped function also ends with
        // exit code 0, so the exit code alone would not show that the test really ran.
        QVERIFY2(out.contains("Totals: 3 passed, 0 failed, 0 skipped"), out.constData());
    }

private slots:
    void initTestCase() { GuiTestSupport::failOnQtWarnings(); }
    void init()
    {
        // Runs before each data row as well as before each plain test, so each row starts with
        // untouched fixture files.
        folder = std::make_unique<DialogTestSupport::FixtureFolder>();
        const QString error = folder->make();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // Called once the test function has returned, so its window and driver are gone before the
    // fixture folder is released.
    void cleanup() { folder.reset(); }

    void loadByDrop_data()
    {
        QTest::addColumn<QString>("name");
        // True where the load first opens a file dialog asking for an IFO, which then has to be
        // answered before the conversion dialog.
        QTest::addColumn<bool>("ifoQuestion");
        QTest::addColumn<int>("inputMode");
        QTest::addColumn<int>("captions");
        QTest::newRow("BDN XML") << "xml" << false << int(InputMode::Xml) << 4;
        QTest::newRow("Blu-ray SUP") << "bd" << false << int(InputMode::BluRaySup) << 4;
        QTest::newRow("VobSub") << "idx" << false << int(InputMode::VobSub) << 4;
        // The IFO question cancelled: the IFO beside the SUP is used.
        QTest::newRow("DVD SUP") << "dvd" << true << int(InputMode::SupIfo) << 4;
        // It starts with "SP" as well; without an IFO it is read as HD-DVD.
        QTest::newRow("HD-DVD SUP") << "hd" << true << int(InputMode::HdDvdSup) << 3;
    }

    void loadByDrop()
    {
        QFETCH(QString, name);
        QFETCH(bool, ifoQuestion);
        QFETCH(int, inputMode);
        QFETCH(int, captions);
        const QString path = fixture(name);
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        // Created before the load so that it sees the progress dialog appear. The check below
        // expects a single "Loading", so a second job or a second showing would fail it.
        ShownTitles progress(window.progressDialog);
        // This answer goes in before load adds the one for the conversion dialog, as the IFO is
        // asked for first.
        if (ifoQuestion)
            driver.cancelFileDialog();
        load(window, driver, path);

        QCOMPARE(progress.titles, QStringList{"Loading"});
        QVERIFY(logText(window).contains("Loading " + path + "\n"));
        QCOMPARE(window.windowTitle(), programTitle + " - " + QDir::toNativeSeparators(path));
        QCOMPARE(int(window.processor->inputMode), inputMode);
        QCOMPARE(window.processor->frameCount(), captions);
        QCOMPARE(items(combo(window, "subtitleNumberComboBox")), numbers(captions));
        QCOMPARE(combo(window, "subtitleNumberComboBox")->currentIndex(), 0);
        checkShown(window, 0);
        QVERIFY(action(window, "action_Save_Export")->isEnabled());
        QVERIFY(action(window, "action_Close")->isEnabled());
        // value(0) gives an empty string for an empty list, so a missing entry ends as a failed
        // comparison and not as an access outside the list.
        QCOMPARE(recentEntries(window).value(0), path);
        QVERIFY(window.menuBar()->isEnabled());
    }

    void conversionDialogCancelled()
    {
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        driver.cancelConversionDialog();
        dropped(window, driver, fixtures().bdSup);
        // Cancelling the conversion dialog gives up the whole load: the stream is dropped again
        // and the file does not enter the recent files.
        QVERIFY(logText(window).endsWith("\nLoading cancelled by user.\n"));
        checkNothingLoaded(window);
        QVERIFY(recentEntries(window).isEmpty());
    }

    void ifoQuestion_data()
    {
        QTest::addColumn<QString>("choice");  // "" cancels the dialog
        QTest::addColumn<bool>("alone");      // the SUP copied to a folder without its IFO
        // The text of the message box that should follow the file dialog, or empty where none
        // should appear.
        QTest::addColumn<QString>("box");
        QTest::newRow("cancelled") << "" << false << "";
        QTest::newRow("a text file") << "notes.txt" << false << "Invalid IFO file specified. Ignoring.";
        QTest::newRow("an IFO elsewhere") << "dvd/captions.ifo" << true << "";
    }

    void ifoQuestion()
    {
        QFETCH(QString, choice);
        QFETCH(bool, alone);
        QFETCH(QString, box);
        TestFiles::writeFile(folder->filePath("notes.txt"), "not an IFO\n");
        QString sup = fixtures().dvdSup;
        // Without an IFO beside it, a SUP of this kind is read as HD-DVD. With the copy alone in
        // its folder, the SupIfo mode checked at the end can only come from the IFO that was
        // chosen.
        if (alone) {
            QVERIFY(QDir(folder->filePath(".")).mkpath("alone"));
            sup = folder->filePath("alone/film.sup");
            QVERIFY(QFile::copy(fixtures().dvdSup, sup));
        }
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        if (choice.isEmpty())
            driver.cancelFileDialog();
        else
            driver.chooseFile(folder->filePath(choice));
        // The box about the wrong file appears after the file dialog and before the conversion
        // dialog, so its answer is queued between the two.
        if (!box.isEmpty())
            driver.answer(QMessageBox::Ok);
        load(window, driver, sup);

        // The question is asked once, even after a wrong choice: an unusable file is ignored and
        // the IFO beside the SUP is used.
        QCOMPARE(driver.fileDialogs().size(), 1);
        const FileDialogSeen dialog = driver.fileDialogs().first();
        QCOMPARE(dialog.title, QString("Open IFO file"));
        QCOMPARE(dialog.directory, QFileInfo(sup).absolutePath());
        QCOMPARE(dialog.nameFilters, QStringList{"IFO File (*.ifo)"});
        QCOMPARE(dialog.selectedNameFilter, QString("IFO File (*.ifo)"));
        if (box.isEmpty()) {
            QVERIFY(driver.boxes().isEmpty());
        } else {
            QCOMPARE(driver.boxes().size(), 1);
            QCOMPARE(driver.boxes().first().title, QString("Error!"));
            QCOMPARE(driver.boxes().first().text, box);
        }
        QCOMPARE(window.processor->inputMode, InputMode::SupIfo);
        QCOMPARE(window.processor->frameCount(), 4);
        // The chosen IFO counts for one load only. In each row the name is empty again afterwards,
        // so it cannot be applied to the next file.
        QVERIFY(window.processor->ifoFileName.isEmpty());
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");  // empty: the load's own message
        QTest::newRow("text file") << "x.dat" << QByteArray("just some text\n") << "Wrong format!"
                                   << "This is not a supported SUP stream";
        // The suffix lets it through; the load fails.
        QTest::newRow("garbage IDX") << "bad.idx" << QByteArray("\x01\x02 garbage\n") << "Error!" << "";
    }

    void refusedFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const QString path = TestFiles::writeFile(folder->filePath(name), content);
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        ShownTitles progress(window.progressDialog);
        driver.answer(QMessageBox::Ok);
        dropped(window, driver, path);

        QCOMPARE(driver.boxes().size(), 1);
        const MessageBoxSeen box = driver.boxes().first();
        QCOMPARE(box.title, title);
        QCOMPARE(box.icon, QMessageBox::Warning);
        // The two rows fail at different points. The garbage IDX gets as far as the loading job,
        // so the progress dialog has been shown and the log ends with the text of the box. The
        // text file is turned away before a job starts, so there is no progress and the processor
        // never receives a file name.
        if (text.isEmpty()) {
            QVERIFY(!box.text.isEmpty());
            QVERIFY2(logText(window).endsWith("ERROR: " + box.text + "\n"), qPrintable(logText(window)));
            QCOMPARE(progress.titles, QStringList{"Loading"});
        } else {
            QCOMPARE(box.text, text);
            QVERIFY(progress.titles.isEmpty());
            QVERIFY(window.processor->fileName.isEmpty());
        }
        checkNothingLoaded(window);
        QVERIFY(window.menuBar()->isEnabled());
    }

    void warningsBeforeConversionDialog()
    {
        QByteArray xml = readAll(fixtures().xml);
        // Makes sure the replacement below has something to replace. Otherwise the file would load
        // without a warning and the test would fail for a reason hard to see.
        QVERIFY(xml.contains("FrameRate=\"25\""));
        xml.replace("FrameRate=\"25\"", "FrameRate=\"abc\"");
        // Written into the folder of the original XML, so that the images it refers to are still
        // found beside it.
        const QString path = TestFiles::writeFile(QFileInfo(fixtures().xml).absolutePath() + "/bad-rate.xml", xml);
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        // Queued before load adds the answer for the conversion dialog, because the warnings are
        // reported first.
        driver.answer(QMessageBox::Ok);
        load(window, driver, path);
        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(driver.boxes().first().title, QString("Warnings!"));
        QCOMPARE(driver.boxes().first().text, QString("There was 1 warning\nCheck the log for details"));
        // Entry 0 is the warning box, so entry 1 has to be the conversion dialog. This checks the
        // order, not only that both appeared.
        QVERIFY(driver.visited().value(1).startsWith("ConversionDialog"));
    }

    void cropOffsetQuestion_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<int>("cropOffset");
        QTest::newRow("No") << QMessageBox::No << 10;
        QTest::newRow("Yes") << QMessageBox::Yes << 0;
    }

    void cropOffsetQuestion()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(int, cropOffset);
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        // The question depends on this offset: the same file loads without a box in the tests that
        // leave it alone. It has to be set before the load.
        window.processor->cropOffsetY = 10;
        driver.answer(answer);
        load(window, driver, fixtures().bdSup);
        QCOMPARE(driver.boxes().size(), 1);
        const MessageBoxSeen box = driver.boxes().first();
        QCOMPARE(box.title, QString());
        QCOMPARE(box.text, QString("Reset Crop Offset?"));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        // With No as the default, pressing Enter keeps the offset of 10; only an explicit Yes sets
        // it to 0.
        QCOMPARE(box.defaultButton, QMessageBox::No);
        QCOMPARE(window.processor->cropOffsetY, cropOffset);
    }

    void negativeFirstStart()
    {
        // The delay of 2 seconds backwards puts the first caption at -1 second, which is the time
        // the warning names below.
        const QString idx = VobSubPacks::writeVobSub(folder->filePath("early"), {{"en", 0, 2}}, "-00:00:02:000");
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        driver.answer(QMessageBox::Ok);
        // The warning comes before the conversion dialog and is all this test looks at, so the
        // load is given up there.
        driver.cancelConversionDialog();
        dropped(window, driver, idx);
        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(driver.boxes().first().title, QString("Warning!"));
        QCOMPARE(driver.boxes().first().text,
                 QString("First subpicture has timestamp of -00:00:01.000.\nPlease specify proper delay value to "
                         "correct this."));
    }

    void moveAllAfterLoad()
    {
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        ShownTitles progress(window.progressDialog);
        SubtitleProcessor* p = window.processor.get();
        // Both settings are made before the drop, so that they are in place when the load reaches
        // the conversion dialog and the moving that follows it.
        p->applyMoveAllSettings = true;
        p->moveModeY = MoveModeY::Inside;
        bool boxEnabled = false;
        // The check box is read while the dialog is open and the result kept in a local variable,
        // as the dialog cannot be asked after dropped has returned.
        driver.acceptConversionDialog([&boxEnabled](QDialog* d) {
            boxEnabled = child<QCheckBox>(d, "applyMoveAllSettingsCheckBox")->isEnabled()
                && child<QCheckBox>(d, "applyMoveAllSettingsCheckBox")->isChecked();
        });
        dropped(window, driver, fixtures().bdSup);
        QVERIFY(boxEnabled);
        // Moving is a job of its own that follows the load, so the progress dialog appears twice,
        // in this order.
        QCOMPARE(progress.titles, QStringList({"Loading", "Moving"}));

        // Every caption of the lower half now sits on the lower bar.
        const int H = 576;
        // The height of the bar at the lower edge in pixels, as a share of the 576 lines rounded
        // to a whole number.
        const int bar = qRound(p->cinemascopeBarFactor * H);
        int lower = 0;
        for (int i = 0; i < p->frameCount(); ++i) {
            const Subpicture* t = p->targetCaption(i);
            const ConformanceFixtures::Caption c = ConformanceFixtures::captions().value(i);
            if (c.rect.top() <= H / 2)
                continue;
            ++lower;
            // Works up from the lower edge of the screen. With a bar of 72, a moveYOffset of 10
            // and an image 40 high, for example, the top would be at 576 - 72 - 10 - 40 = 454.
            QCOMPARE(t->yOffset(), H - bar - p->moveYOffset - t->imageHeight());
        }
        // Without a caption in the lower half the loop would check nothing and still pass.
        QVERIFY(lower > 0);
        checkShown(window, 0);
        // The info line has to show the moved position, so it must have been refreshed after the
        // move and not only after the load.
        QVERIFY(label(window, "targetInfoLabel").contains(
            QString("pos: (%1,%2)").arg(p->targetXOffset(0)).arg(p->targetYOffset(0))));
    }

    void rereadInAnotherLanguage()
    {
        const QString two = twoLanguages();
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        load(window, driver, two, true);
        QCOMPARE(driver.boxes().value(0).text, QString("There was 1 warning\nCheck the log for details"));
        QComboBox* languages = combo(window, "subtitleLanguageComboBox");
        QCOMPARE(items(languages), QStringList({"00 - German", "02 - English"}));
        // The item data holds the language's index in the IDX file, which is what the processor
        // works with. For English that is 2, though it is row 1 of the list.
        QCOMPARE(languages->itemData(0).toInt(), 0);
        QCOMPARE(languages->itemData(1).toInt(), 2);
        QVERIFY(languages->isEnabled());
        QCOMPARE(languages->currentIndex(), 0);
        QCOMPARE(window.processor->frameCount(), 3);

        // Caption 3 is shown; English has two captions.
        combo(window, "subtitleNumberComboBox")->setCurrentIndex(2);
        QCOMPARE(window.currentCaption, 2);
        // Created only after the first load, so it records the titles of the re-read alone.
        ShownTitles progress(window.progressDialog);
        reread(window, driver, 1);
        QCOMPARE(progress.titles, QStringList{"Loading"});
        // The index in the IDX file, not the row: picking row 1 has to load index 2.
        QCOMPARE(window.processor->loadedIdxLanguage, 2);
        QCOMPARE(window.processor->frameCount(), 2);
        QCOMPARE(items(languages), QStringList({"00 - German", "02 - English"}));
        QCOMPARE(languages->currentIndex(), 1);
        // The caption shown before had index 2, which a stream of two captions does not have, so
        // the window has to go back to the first one.
        QCOMPARE(window.currentCaption, 0);
        QCOMPARE(items(combo(window, "subtitleNumberComboBox")), numbers(2));
        QCOMPARE(combo(window, "subtitleNumberComboBox")->currentIndex(), 0);
        checkShown(window, 0);

        // A one-language VobSub afterwards: its own language only.
        load(window, driver, fixtures().idx);
        // The language picked for the previous file must not be asked of this one, whose only
        // language has index 0.
        QVERIFY(!logText(window).contains("does not match"));
        QCOMPARE(window.processor->frameCount(), 4);
        QCOMPARE(languages->count(), 1);
        QCOMPARE(languages->itemData(0).toInt(), 0);
    }

    void rereadAfterExport()
    {
        // The export sets the processor's file name to its target; the
        // re-read still reads the loaded file.
        const QString two = twoLanguages();
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        load(window, driver, two, true);
        // The null pointer says that the proposed name is not wanted here; the other tests pass a
        // string to receive it.
        exportStep(driver, nullptr);
        action(window, "action_Save_Export")->trigger();
        settled(window, driver);
        QVERIFY(QFileInfo::exists(folder->filePath("two_exp.idx")));
        reread(window, driver, 1);
        QCOMPARE(window.processor->frameCount(), 2);
        // After the export the processor held the name of the target, so the original name here
        // shows that the re-read went back to the loaded file.
        QCOMPARE(window.processor->fileName, two);
    }

    void nextLoadStartsAfresh()
    {
        // A DVD SUP with an IFO chosen, then a Blu-ray SUP: nothing of the
        // first load's inputs carries over.
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        // Chooses the IFO explicitly, so that there is an input beside the SUP itself that could
        // be left over for the second load.
        driver.chooseFile(QFileInfo(fixtures().dvdSup).absolutePath() + "/captions.ifo");
        load(window, driver, fixtures().dvdSup);
        QCOMPARE(window.processor->inputMode, InputMode::SupIfo);
        load(window, driver, fixtures().bdSup);
        QCOMPARE(window.processor->inputMode, InputMode::BluRaySup);
        QCOMPARE(window.processor->frameCount(), 4);
        // A Blu-ray SUP offers no languages to choose from, so the box has to be off after it.
        QVERIFY(!combo(window, "subtitleLanguageComboBox")->isEnabled());
    }

    void loadCancelledClosesTheStream()
    {
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        load(window, driver, fixtures().bdSup);
        // Choosing Load closes the open stream even if no new file is picked, so cancelling the
        // Open dialog leaves an empty window and not the old stream.
        driver.cancelFileDialog();
        action(window, "action_Load")->trigger();
        settled(window, driver);
        checkNothingLoaded(window);
        const FileDialogSeen dialog = driver.fileDialogs().value(0);
        QCOMPARE(dialog.title, QString("Open"));
        // The dialog starts in the folder of the file that was loaded, although that stream is
        // closed by the same action.
        QCOMPARE(dialog.directory, QFileInfo(fixtures().bdSup).absolutePath());
        QCOMPARE(dialog.nameFilters, QStringList({"All Files (*.*)", "Subtitle Files (*.idx *.ifo *.sub *.sup *.xml)"}));
        QCOMPARE(dialog.selectedNameFilter, QString("Subtitle Files (*.idx *.ifo *.sub *.sup *.xml)"));
    }

    void nothingOfAClosedStreamOnScreen_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("File > Close") << "close";
        QTest::newRow("a load that fails") << "failed load";
        QTest::newRow("a re-read that fails") << "failed re-read";
        QTest::newRow("loading cancelled") << "cancelled";
        QTest::newRow("Load, Open dialog cancelled") << "load";
    }

    // Every way out of a loaded stream leaves nothing of it on the screen:
    // both views and the screen preview are painted again, empty, by the
    // event loop (not by a grab, which would paint them itself), the views
    // keep no scroll range of the closed picture, and the title names no
    // file.
    void nothingOfAClosedStreamOnScreen()
    {
        QFETCH(QString, way);
        const QString two = twoLanguages();
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        QScrollArea* scrollAreas[] = {child<QScrollArea>(&window, "sourceScrollArea"),
                                      child<QScrollArea>(&window, "targetScrollArea")};
        // Collects four values: the horizontal and vertical scroll maximum of the source view,
        // then those of the target view. A maximum of 0 means there is nothing to scroll in that
        // direction.
        const auto scrollRanges = [&scrollAreas]() {
            QVector<int> ranges;
            for (QScrollArea* area : scrollAreas)
                ranges << area->horizontalScrollBar()->maximum() << area->verticalScrollBar()->maximum();
            return ranges;
        };
        const QVector<int> atStart = scrollRanges();
        // Four zeros, not the two values 4 and 0: the round brackets give a count and a value to
        // repeat.
        QCOMPARE(atStart, QVector<int>(4, 0));
        load(window, driver, two, true);
        QCOMPARE(window.windowTitle(), programTitle + " - " + QDir::toNativeSeparators(two));
        auto* source = child<ZoomableImageArea>(&window, "sourceImage");
        auto* target = child<ZoomableImageArea>(&window, "targetImage");
        auto* preview = child<EditPane>(&window, "subtitleImage");
        QVERIFY(!source->image().isNull() && !target->image().isNull() && !preview->image().isNull());
        // Zoomed in, both pictures are larger than their views.
        for (ZoomableImageArea* view : {source, target})
            for (int click = 0; click < 7; ++click)
                QTest::mouseClick(view, Qt::LeftButton);
        // All four ranges have to be above 0 first, or their return to 0 at the end would prove
        // nothing. The ranges follow the zoom in the event loop, so they are waited for.
        QTRY_VERIFY2(!scrollRanges().contains(0), qPrintable(QStringLiteral("scroll ranges %1 %2 %3 %4")
                                                                   .arg(scrollRanges()[0]).arg(scrollRanges()[1])
                                                                   .arg(scrollRanges()[2]).arg(scrollRanges()[3])));
        // Whatever the load left to paint is painted before counting starts.
        QTest::qWait(20);
        // Each counter takes a condition that holds only once the view's image is null, so it is
        // empty paints that are waited for below; a repaint of the old picture does not satisfy
        // the test.
        const PaintCounter sourcePaints(source, [source]() { return source->image().isNull(); });
        const PaintCounter targetPaints(target, [target]() { return target->image().isNull(); });
        const PaintCounter previewPaints(preview, [preview]() { return preview->image().isNull(); });

        if (way == "close") {
            action(window, "action_Close")->trigger();
        } else if (way == "failed load") {
            driver.answer(QMessageBox::Ok);
            dropped(window, driver, TestFiles::writeFile(folder->filePath("bad.idx"), "\x01\x02 garbage\n"));
        } else if (way == "failed re-read") {
            // The SUB file is cut short under the loaded stream.
            QFile sub(QFileInfo(two).absolutePath() + "/" + QFileInfo(two).completeBaseName() + ".sub");
            // The IDX file stays intact and the language list with it, so the failure comes only
            // when the other language is read from the shortened SUB file.
            QVERIFY(sub.resize(100));
            driver.answer(QMessageBox::Ok);
            // Only one answer is queued for this change, unlike in reread, as the load fails
            // before it gets to the conversion dialog.
            combo(window, "subtitleLanguageComboBox")->setCurrentIndex(1);
            settled(window, driver);
            QCOMPARE(driver.boxes().last().title, QString("Error!"));
        } else if (way == "cancelled") {
            // The next file is itself readable. It is the cancelled conversion dialog that ends
            // its load, and the stream loaded before it does not come back.
            driver.cancelConversionDialog();
            dropped(window, driver, fixtures().bdSup);
        } else {
            driver.cancelFileDialog();
            action(window, "action_Load")->trigger();
            settled(window, driver);
        }
        // Has to come before anything that would draw the views by other means, and it waits
        // because the paint events arrive through the event loop.
        QTRY_VERIFY2(sourcePaints.count > 0 && targetPaints.count > 0 && previewPaints.count > 0,
                     qPrintable(QStringLiteral("empty paints: source %1, target %2, preview %3")
                                    .arg(sourcePaints.count)
                                    .arg(targetPaints.count)
                                    .arg(previewPaints.count)));
        checkNothingLoaded(window);
        // The layout takes back the scroll ranges in the event loop, so they are polled instead of
        // compared once.
        QTRY_COMPARE(scrollRanges(), atStart);
    }

    void loadThroughTheOpenDialog()
    {
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        // The file dialog and then the conversion dialog, in the order in which Load opens them.
        driver.chooseFile(fixtures().xml);
        driver.acceptConversionDialog();
        action(window, "action_Load")->trigger();
        settled(window, driver);
        QCOMPARE(window.processor->inputMode, InputMode::Xml);
        QCOMPARE(window.processor->frameCount(), 4);
        QCOMPARE(window.loadPath, fixtures().xml);
    }

    void exportLikeTheCommandLine_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("SUB/IDX") << int(SubIdx) << "idx" << QStringList{"captions_exp.sub", "captions_exp.idx"};
        QTest::newRow("SUP/IFO") << int(SupIfo) << "ifo" << QStringList{"captions_exp.sup", "captions_exp.ifo"};
        QTest::newRow("SUP(BD)") << int(BluRaySup) << "sup" << QStringList{"captions_exp.sup"};
        // One image per caption, numbered from 0001, beside the XML: four captions give four
        // files.
        QTest::newRow("XML/PNG") << int(XmlPng) << "xml"
                                 << QStringList{"captions_exp.xml", "captions_exp_0001.png", "captions_exp_0002.png",
                                                "captions_exp_0003.png", "captions_exp_0004.png"};
    }

    void exportLikeTheCommandLine()
    {
        QFETCH(int, mode);
        QFETCH(QString, extension);
        QFETCH(QStringList, files);
        const QString source = fixtures().bdSup;
        const QDir sourceDir = QFileInfo(source).absoluteDir();
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        load(window, driver, source);
        // The mode's number is used as the row of the format box, so the order of its entries has
        // to match the values of the output modes. The next check would catch a shift between
        // them.
        combo(window, "outputFormatComboBox")->setCurrentIndex(mode);
        QCOMPARE(int(window.processor->outputMode), mode);

        QString proposal;
        exportStep(driver, &proposal);
        ShownTitles progress(window.progressDialog);
        action(window, "action_Save_Export")->trigger();
        settled(window, driver);
        // The proposal keeps the source's folder and base name: captions.sup gives
        // captions_exp.sup for a Blu-ray SUP and captions_exp.idx for a VobSub.
        QCOMPARE(proposal, sourceDir.absolutePath() + QDir::separator() + "captions_exp." + extension);
        QCOMPARE(progress.titles, QStringList{"Exporting"});

        // The command line, from the same source with the same settings
        // ("keep existing" is the window's palette mode from an empty
        // settings file), writes the same bytes.
        QTemporaryDir other;
        // The command line writes to a folder of its own, so it cannot replace the window's files
        // before they are compared. The base name is the same in both, as the lists of files and
        // any names written into them depend on it.
        const CommandLineRun run = CommandLineRun::run(
            {"--palette-mode", "keep", "-o", other.filePath("captions_exp." + extension), source}, other.path());
        QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
        for (const QString& f : files) {
            // The existence check comes first, since two files that are both missing could
            // otherwise look alike to a comparison of contents.
            QVERIFY2(QFileInfo::exists(sourceDir.filePath(f)), qPrintable(f));
            QVERIFY2(readAll(sourceDir.filePath(f)) == readAll(other.filePath(f)), qPrintable(f));
        }

        // The next proposal again carries one "_exp".
        proposal.clear();
        // After the export the processor's file name is the target, captions_exp, and appending to
        // that would give captions_exp_exp. The string is cleared beforehand so that the first
        // proposal cannot pass for the second.
        exportStep(driver, &proposal, {}, false);
        action(window, "action_Save_Export")->trigger();
        settled(window, driver);
        QCOMPARE(proposal, sourceDir.absolutePath() + QDir::separator() + "captions_exp." + extension);
    }

    void exportTargetChecks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("existing");  // written before, in the source's folder
        QTest::addColumn<bool>("pgcEdit");
        QTest::addColumn<bool>("sourceAsTarget");
        // NoButton marks the row in which the export is refused without a question.
        QTest::addColumn<QMessageBox::StandardButton>("answer");  // to the overwrite question
        // The boxes expected in order, each by its title, or by its text if it has no title.
        QTest::addColumn<QStringList>("boxes");
        const QString question = "Target exists! Overwrite?";
        const QString aborted = "Target exists. Aborted by user.";
        QTest::newRow("the source as target") << int(BluRaySup) << QStringList() << false << true << QMessageBox::NoButton
                                              << QStringList{"Error!"};
        QTest::newRow("both exist, No") << int(SubIdx) << QStringList{"captions_exp.sub", "captions_exp.idx"} << false
                                        << false << QMessageBox::No << QStringList{question, aborted};
        // The text file is one of the targets only when the PGCEdit option is ticked, so this row
        // ticks it and creates nothing else.
        QTest::newRow("PGCEdit palette exists") << int(SubIdx) << QStringList{"captions_exp.txt"} << true << false
                                                << QMessageBox::No << QStringList{question, aborted};
        // One image that exists is enough for the question, even if the XML and the other images
        // do not.
        QTest::newRow("an image exists") << int(XmlPng) << QStringList{"captions_exp_0001.png"} << false << false
                                         << QMessageBox::No << QStringList{question, aborted};
        QTest::newRow("both exist, Yes") << int(SupIfo) << QStringList{"captions_exp.sup", "captions_exp.ifo"} << false
                                         << false << QMessageBox::Yes << QStringList{question};
    }

    void exportTargetChecks()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, existing);
        QFETCH(bool, pgcEdit);
        QFETCH(bool, sourceAsTarget);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(QStringList, boxes);
        const QString source = fixtures().bdSup;
        const QDir dir = QFileInfo(source).absoluteDir();
        const QByteArray sourceBytes = readAll(source);
        // The short marker content shows later whether a file was overwritten.
        for (const QString& f : existing)
            TestFiles::writeFile(dir.filePath(f), "keep");
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        load(window, driver, source);
        combo(window, "outputFormatComboBox")->setCurrentIndex(mode);
        // Taken after the load and before the export, so that only files added or removed by the
        // export make a difference.
        const QStringList before = dir.entryList(QDir::Files);

        // Runs while the export dialog is open, before it is accepted. The captured locals are
        // still alive then, as this function waits in settled until the export is over.
        exportStep(driver, nullptr, [&](ExportDialog* d) {
            if (pgcEdit)
                child<QCheckBox>(d, "exportPGCEditFormatCheckBox")->setChecked(true);
            if (sourceAsTarget)
                child<QLineEdit>(d, "fileNameLineEdit")->setText(source);
        });
        // Answers go in the order of the boxes. No needs two, for the question and for the notice
        // that the export was aborted. Yes needs one. The source as target brings no question,
        // only the error to confirm.
        if (answer != QMessageBox::NoButton)
            driver.answer(answer);
        if (answer != QMessageBox::Yes)
            driver.answer(QMessageBox::Ok);
        action(window, "action_Save_Export")->trigger();
        settled(window, driver);

        // The title where there is one, else the text.
        QStringList seen;
        for (const MessageBoxSeen& box : driver.boxes())
            seen.append(box.title.isEmpty() ? box.text : box.title);
        QCOMPARE(seen, boxes);
        if (sourceAsTarget) {
            QCOMPARE(driver.boxes().first().text,
                     QString("Target file '%1' is the same as the source file '%2'.").arg(source, source));
        } else {
            const MessageBoxSeen q = driver.boxes().first();
            QCOMPARE(q.title, QString());
            QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(q.defaultButton, QMessageBox::No);
        }
        // Holds for each row: whatever was asked or answered, the source file has to keep its
        // bytes.
        QCOMPARE(readAll(source), sourceBytes);
        if (answer == QMessageBox::Yes) {
            for (const QString& f : existing)
                QVERIFY(readAll(dir.filePath(f)) != "keep");
            return;
        }
        // The lists come in the same sorted order, so equality means that the refused export
        // neither added nor removed a file.
        QCOMPARE(dir.entryList(QDir::Files), before);
        for (const QString& f : existing)
            QCOMPARE(readAll(dir.filePath(f)), QByteArray("keep"));
    }

    void writeProtectedTarget()
    {
        // Root may write to a file without write permission, so the refusal cannot be seen in this
        // process. The test is then repeated in a child without those rights, whose result counts.
        if (geteuid() == 0) {
            runUnprivileged("writeProtectedTarget");
            return;
        }
        const QString source = fixtures().bdSup;
        const QDir dir = QFileInfo(source).absoluteDir();
        const QString sub = TestFiles::writeFile(dir.filePath("captions_exp.sub"), "keep");
        QVERIFY(QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        // Checks the precondition: if the file were still writable here, the export would not meet
        // a protected target at all.
        QVERIFY(!QFileInfo(sub).isWritable());
        const QDateTime modified = QFileInfo(sub).lastModified();
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        load(window, driver, source);
        combo(window, "outputFormatComboBox")->setCurrentIndex(SubIdx);
        exportStep(driver, nullptr);
        driver.answer(QMessageBox::Ok);
        action(window, "action_Save_Export")->trigger();
        settled(window, driver);
        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(driver.boxes().first().title, QString());
        QCOMPARE(driver.boxes().first().text, QString("Target is write protected."));
        // The time is compared as well as the content, because a rewrite with the same bytes would
        // show only in the time.
        QCOMPARE(QFileInfo(sub).lastModified(), modified);
        QCOMPARE(readAll(sub), QByteArray("keep"));
        // Only the SUB file is protected, yet the IDX must not appear either: a refused export
        // leaves no half of the pair behind.
        QVERIFY(!QFileInfo::exists(dir.filePath("captions_exp.idx")));
    }

    void cancelDuringExport()
    {
        const QString source = fixtures().bdSup;
        const QDir dir = QFileInfo(source).absoluteDir();
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        load(window, driver, source);
        // Holds the job at its first progress report, so the cancel below is sure to reach an
        // export that is still running.
        JobGate gate(window.processor.get(), &SubtitleProcessor::progressDialogValueChanged);
        exportStep(driver, nullptr);
        action(window, "action_Save_Export")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(gate.reached() && window.progressDialog->isVisible(), 20000);
        child<QPushButton>(window.progressDialog, "pushButton")->click();
        QVERIFY(!window.progressDialog->isVisible());
        // Hidden, but the job still has the processor: the window waits.
        QVERIFY(window.isJobRunning());
        QVERIFY(!window.menuBar()->isEnabled());
        // Queued before the gate opens, as the box about the cancel appears only once the job has
        // come to its end.
        driver.answer(QMessageBox::Ok);
        gate.open();
        settled(window, driver);
        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(driver.boxes().first().title, QString("Error!"));
        QCOMPARE(driver.boxes().first().text, QString("Cancelled by user!"));
        QVERIFY(!QFileInfo::exists(dir.filePath("captions_exp.idx")));
        QVERIFY(window.menuBar()->isEnabled());
        QVERIFY(action(window, "action_Load")->isEnabled());
        // Cancelling an export keeps the stream loaded and ready for another try, whereas
        // cancelling a load leaves nothing.
        QVERIFY(action(window, "action_Save_Export")->isEnabled());
        QCOMPARE(window.processor->frameCount(), 4);
    }

    void guardWhileAJobRuns()
    {
        const QString source = fixtures().bdSup;
        // Held by a pointer so that the test can destroy the window itself at the end, while the
        // driver and the gate still exist.
        auto window = std::make_unique<Karvel>();
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(*window, &driver));
        load(*window, driver, source);
        QVERIFY(GuiTestSupport::showActive(window.get()));
        QComboBox* captions = combo(*window, "subtitleNumberComboBox");
        // Taken before the export, which changes the processor's file name to its target.
        const QString loaded = window->processor->fileName;
        JobGate gate(window->processor.get(), &SubtitleProcessor::progressDialogTextChanged);
        exportStep(driver, nullptr);
        action(*window, "action_Save_Export")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(gate.reached(), 20000);

        QVERIFY(window->isJobRunning());
        QVERIFY(!window->menuBar()->isEnabled());
        // Each part through which the user could reach the processor is off while the job uses it.
        // The log output stays usable, as it does not need the processor.
        QVERIFY(!child<QFrame>(window.get(), "topFrame")->isEnabled());
        QVERIFY(!child<QWidget>(window.get(), "sourceScrollArea")->isEnabled());
        QVERIFY(!child<QWidget>(window.get(), "targetScrollArea")->isEnabled());
        QVERIFY(!child<QWidget>(window.get(), "subtitleImage")->isEnabled());
        QVERIFY(child<QWidget>(window.get(), "consoleOutput")->isEnabled());
        // A drop and a key press do not go through the menu, so each needs its own check that the
        // window turns it down.
        QVERIFY(!GuiTestSupport::dropFile(window.get(), fixtures().xml));
        QTest::keyClick(window.get(), Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(captions->currentIndex(), 0);
        QCOMPARE(window->currentCaption, 0);
        // Closing is put off, not refused: the window stays open because the job still uses the
        // processor, and it closes by itself once the job has stopped, as checked after the gate
        // opens.
        window->close();
        QVERIFY(window->isVisible());

        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
        QVERIFY(!window->isJobRunning());
        // The close cancelled the export: nothing of it was put in place.
        QVERIFY(!QFileInfo::exists(QFileInfo(source).absolutePath() + "/captions_exp.idx"));
        QVERIFY(!QFileInfo::exists(QFileInfo(source).absolutePath() + "/captions_exp.sub"));
        // Unlike in cancelDuringExport, no answer is queued for a message about the cancel.
        QVERIFY(driver.done());
        QCOMPARE(window->loadPath, loaded);
        window.reset();
    }

    void captionKeysOutsideAJob()
    {
        // The same keys step through the captions when no job runs.
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        load(window, driver, fixtures().bdSup);
        QVERIFY(GuiTestSupport::showActive(&window));
        // The counterpart to the check in guardWhileAJobRuns: it shows that this key does move on
        // when it is allowed to, so the unchanged caption there is the work of the guard.
        QTest::keyClick(&window, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(window.currentCaption, 1);
    }

    void recentEntryLoads()
    {
        Karvel window;
        ModalDriver driver;
        QVERIFY(WindowTestSupport::start(window, &driver));
        load(window, driver, fixtures().bdSup);
        load(window, driver, fixtures().idx);
        // The latest file comes first, so the Blu-ray SUP is at position 1, the entry clicked
        // below.
        QCOMPARE(recentEntries(window), QStringList({fixtures().idx, fixtures().bdSup}));

        // Clicked in the popped-up menu, which the load rebuilds from
        // inside the entry's own action.
        QMenu* recent = child<QMenu>(&window, "menu_Recent_Files");
        QAction* entry = recent->actions().value(1);
        driver.acceptConversionDialog();
        recent->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(recent));
        QTest::mouseClick(recent, Qt::LeftButton, {}, recent->actionGeometry(entry).center());
        settled(window, driver);
        // Carries out deletions that were put off with deleteLater, such as those of replaced menu
        // entries, so that the checks below run with the old objects gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(window.processor->inputMode, InputMode::BluRaySup);
        QCOMPARE(window.loadPath, fixtures().bdSup);
        // Loading a file that is already in the list leaves the order as it was; the entry does
        // not move to the front.
        QCOMPARE(recentEntries(window), QStringList({fixtures().idx, fixtures().bdSup}));
        checkShown(window, 0);
        QVERIFY(combo(window, "subtitleLanguageComboBox")->count() == 0);
    }

    void commandLineFileAtFirstShow()
    {
        // A relative path as it might be typed on a command line. The checks at the end expect it
        // in absolute form, both in the window and in the recent files.
        const QString relative = QDir::current().relativeFilePath(fixtures().bdSup);
        QVERIFY(QFileInfo(relative).isRelative());
        Karvel window;
        // The flag and the path have to be set before the first show, which is what starts the
        // load.
        window.openCommandLineFile = true;
        window.loadPath = relative;
        // The first show starts the load before it returns.
        window.show();
        ModalDriver driver;
        // The load is already under way when the driver is made, so the progress dialog may be
        // open by now; the driver is told not to treat it as a dialog that needs an answer.
        driver.ignore(window.progressDialog);
        driver.acceptConversionDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settled(window, driver);
        QCOMPARE(window.processor->frameCount(), 4);
        QCOMPARE(window.loadPath, fixtures().bdSup);
        QCOMPARE(recentEntries(window), QStringList{fixtures().bdSup});
        QCOMPARE(window.processor->recentFiles, QStringList{fixtures().bdSup});
    }
};

QTEST_MAIN(tst_WindowJobs)
#include "tst_WindowJobs.moc"
