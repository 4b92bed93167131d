/*
 * Runs the main window against a settings file in a temporary folder. For each test, init makes a
 * new folder the current one; a test may put settings there, then constructs the window and calls
 * start, which shows it and checks that its processor exists. From there the tests look at actions
 * and combo boxes by object name, send drops, trigger menu entries, or close the window and read
 * the settings back from disk. Message boxes are modal, so a ModalDriver with its answer has to be
 * ready before the step that opens one.
 */
#include "Constants.h"
#include "EditPane.h"
#include "GuiTestSupport.h"
#include "Karvel.h"
#include "ModalDriver.h"
#include "ProgressDialog.h"
#include "SubtitleProcessor.h"
#include "TestFiles.h"
#include "WindowTestSupport.h"
#include "ZoomableImageArea.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QUrl>
#include <QtTest>

#include <memory>

using WindowTestSupport::recentEntries;

namespace {

// The first line of the log at start. secondShow also counts it, to tell whether the start-up code
// ran again.
const QString bannerFirstLine = programTitle + " - a converter from Blu-Ray/HD-DVD SUP to DVD SUB/IDX and more";

// Finds a child by type and object name. A wrong name gives null, and the warning says which one,
// which helps because many callers use the result directly.
template <class T>
T* child(QWidget& window, const QString& name)
{
    T* found = window.findChild<T*>(name);
    if (!found)
        qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return found;
}

QPlainTextEdit* log(QWidget& window) { return child<QPlainTextEdit>(window, QStringLiteral("consoleOutput")); }

} // namespace

// The main window as it starts, stores its settings, keeps its recent-files
// menu, ignores unusable drops and writes its log.
class tst_MainWindow : public QObject
{
    Q_OBJECT

    QString saved;
    // Replaced for each test function and data row, so no settings carry over from one to the
    // next.
    std::unique_ptr<QTemporaryDir> dir;

    // Settings written before the window starts.
    void writeSettings(const QVariantMap& values)
    {
        QSettings s(dir->filePath(settingsFileName), QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            s.setValue(it.key(), it.value());
        // Writes the values to the file now, so the window finds them when it starts.
        s.sync();
        // A failed QCOMPARE returns from this helper alone; the calling test is marked as failed
        // but runs on.
        QCOMPARE(s.status(), QSettings::NoError);
    }
    std::unique_ptr<QSettings> settingsOnDisk()
    {
        // Opens the file through a new object, separate from whatever the window holds. It comes
        // as a pointer because QSettings cannot be copied.
        return std::make_unique<QSettings>(dir->filePath(settingsFileName), QSettings::IniFormat);
    }
    static void start(Karvel& window)
    {
        // Showing the window is part of starting it: tests that set members such as
        // openCommandLineFile do so between the constructor and this call.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.processor);
    }

private slots:
    void initTestCase()
    {
        GuiTestSupport::failOnQtWarnings();
        saved = QDir::currentPath();
    }
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        // The window finds its settings by way of the current folder, so this has to come before a
        // Karvel is constructed.
        QVERIFY(QDir::setCurrent(dir->path()));
    }
    void cleanup()
    {
        // Leave the folder before deleting it, since some platforms refuse to remove the current
        // one.
        QDir::setCurrent(saved);
        dir.reset();
    }

    // The position is the index within the menu. menu_File goes from 0 to 2 because the
    // recent-files submenu holds place 1, which menus() checks.
    void actions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<int>("position");
        QTest::addColumn<QKeySequence>("shortcut");
        const QKeySequence none;
        QTest::newRow("load") << "action_Load" << "&Load" << true << false << "menu_File" << 0 << none;
        QTest::newRow("save") << "action_Save_Export" << "&Save/Export" << false << false << "menu_File" << 2 << none;
        QTest::newRow("close") << "action_Close" << "&Close" << false << false << "menu_File" << 3 << none;
        QTest::newRow("exit") << "action_Exit" << "&Exit" << true << false << "menu_File" << 4 << none;
        QTest::newRow("edit frame") << "action_Edit_Frame" << "&Edit Frame" << false << false << "menu_Edit" << 0
                                    << none;
        QTest::newRow("default palette") << "actionEdit_default_DVD_Palette" << "Edit &default DVD Palette" << true
                                         << false << "menu_Edit" << 1 << none;
        QTest::newRow("imported palette") << "actionEdit_imported_DVD_Palette" << "Edit &imported DVD Palette"
                                          << false << false << "menu_Edit" << 2 << none;
        QTest::newRow("frame palette") << "actionEdit_DVD_Frame_Palette" << "Edit DVD &Frame Palette" << false
                                       << false << "menu_Edit" << 3 << none;
        QTest::newRow("move all") << "action_Move_all_captions" << "&Move all captions" << false << false
                                  << "menu_Edit" << 4 << none;
        QTest::newRow("reset crop") << "action_Reset_crop_offset" << "&Reset crop offset" << true << false
                                    << "menu_Edit" << 5 << none;
        QTest::newRow("conversion settings") << "action_Conversion_Settings" << "&Conversion Settings" << true
                                             << false << "menu_Settings" << 0 << none;
        QTest::newRow("swap") << "action_Swap_Cr_Cb" << "&Swap Cr/Cb" << true << true << "menu_Settings" << 1 << none;
        QTest::newRow("fix invisible") << "action_Fix_invisible_frames" << "&Fix invisible frames" << true << true
                                       << "menu_Settings" << 2 << none;
        QTest::newRow("verbatim") << "action_Verbatim_Output" << "&Verbatim Output" << true << true
                                  << "menu_Settings" << 3 << none;
        // The help, before About Qt, on the platform's help key.
        QTest::newRow("help") << "action_Help" << "&Help" << true << false << "menu_About" << 0
                              << QKeySequence(QKeySequence::HelpContents);
        QTest::newRow("about Qt") << "actionAbout_Qt" << "About &Qt" << true << false << "menu_About" << 1 << none;
    }

    // Fresh start: every action with its text, state and place.
    void actions()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(bool, checkable);
        QFETCH(QString, menu);
        QFETCH(int, position);
        QFETCH(QKeySequence, shortcut);
        Karvel window;
        start(window);
        QAction* action = child<QAction>(window, name);
        QVERIFY(action);
        QCOMPARE(action->parent(), &window);
        QCOMPARE(action->text(), text);
        QCOMPARE(action->isEnabled(), enabled);
        QCOMPARE(action->isCheckable(), checkable);
        QVERIFY(!action->isChecked());
        QCOMPARE(action->shortcut(), shortcut);

        // An action may be associated with several widgets; the menus among them are collected,
        // and there has to be exactly one.
        QList<QMenu*> menus;
        for (QObject* o : action->associatedObjects())
            if (QMenu* m = qobject_cast<QMenu*>(o))
                menus.append(m);
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus.first()->objectName(), menu);
        // indexOf gives -1 for an action the menu does not list, which matches no expected
        // position.
        QCOMPARE(menus.first()->actions().indexOf(action), position);
    }

    void menus()
    {
        Karvel window;
        start(window);
        QStringList bar;
        for (QAction* a : window.menuBar()->actions())
            bar.append(a->menu()->objectName() + " " + a->text());
        QCOMPARE(bar, QStringList({"menu_File &File", "menu_Edit &Edit", "menu_Settings &Settings", "menu_About &About"}));
        // A separator is an action too and would take up an index, shifting the positions listed
        // in actions_data.
        for (QMenu* m : window.menuBar()->findChildren<QMenu*>())
            for (QAction* a : m->actions())
                QVERIFY2(!a->isSeparator(), qPrintable(m->objectName()));

        QMenu* recent = child<QMenu>(window, "menu_Recent_Files");
        QCOMPARE(recent->title(), QString("&Recent Files"));
        // value(1) gives null when the menu is too short, so the comparison fails without reading
        // past the end.
        QCOMPARE(child<QMenu>(window, "menu_File")->actions().value(1), recent->menuAction());
        // With no stored files there is nothing to choose, so the submenu is disabled as well as
        // empty.
        QVERIFY(!recent->isEnabled());
        QVERIFY(recent->actions().isEmpty());
    }

    void comboStrip_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("labelText");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QStringList>("items");  // {"0..255"}: the 256 numbers
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("toolTip");
        const QStringList numbers{"0..255"};
        // Index -1 is a combo box with no current item; this list and the subtitle numbers are
        // empty before a load.
        QTest::newRow("language") << "subtitleLanguageLabel" << "Subtitle Language" << "subtitleLanguageComboBox"
                                  << false << QStringList() << -1 << "";
        QTest::newRow("number") << "subtitleNumberLabel" << "Subtitle" << "subtitleNumberComboBox" << true
                                << QStringList() << -1 << "Set subtitle number";
        // The items are the numbers from 0 up, so the index is also the threshold itself: index 80
        // shows "80".
        QTest::newRow("alpha") << "alphaThresholdLabel" << "Alpha Threshold" << "alphaThresholdComboBox" << true
                               << numbers << 80 << "Set alpha threshold";
        QTest::newRow("med/low") << "medLowThresholdLabel" << "Med/Low Threshold" << "medLowThresholdComboBox"
                                 << true << numbers << 160 << "Set low/medium luminance threshold";
        QTest::newRow("hi/med") << "hiMedThresholdLabel" << "Hi/Med Threshold" << "hiMedThresholdComboBox" << true
                                << numbers << 210 << "Set medium/high luminance threshold";
        QTest::newRow("output") << "outputFormatLabel" << "Output Format" << "outputFormatComboBox" << false
                                << QStringList{"SUB/IDX", "SUP/IFO", "SUP(BD)", "XML/PNG"} << 0
                                << "Select export format";
        // The empty settings file gives "keep existing", not the form's index.
        QTest::newRow("palette") << "paletteLabel" << "Palette" << "paletteComboBox" << false
                                 << QStringList{"keep existing", "create new", "dithered"} << 0 << "Select palette mode";
        QTest::newRow("filter") << "filterLabel" << "Filter" << "filterComboBox" << false
                                << QStringList{"Bilinear", "Triangle", "Bicubic", "Bell", "Bicubic-Spline", "Hermite",
                                               "Lanczos3", "Mitchell"}
                                << 0 << "Select filter for scaling";
    }

    // Fresh start: the strip of combo boxes, all disabled until a load.
    void comboStrip()
    {
        QFETCH(QString, label);
        QFETCH(QString, labelText);
        QFETCH(QString, combo);
        QFETCH(bool, editable);
        QFETCH(QStringList, items);
        QFETCH(int, index);
        QFETCH(QString, toolTip);
        Karvel window;
        start(window);
        QCOMPARE(child<QLabel>(window, label)->text(), labelText);
        QComboBox* box = child<QComboBox>(window, combo);
        QVERIFY(box);
        // Enabled state is checked before the typing step below switches the box on.
        QVERIFY(!box->isEnabled());
        QCOMPARE(box->isEditable(), editable);
        QCOMPARE(box->toolTip(), toolTip);
        QCOMPARE(box->currentIndex(), index);

        QStringList shown;
        for (int i = 0; i < box->count(); ++i)
            shown.append(box->itemText(i));
        // The marker stands for all 256 numbers. The size is compared first, so the loop cannot
        // read past the end of a shorter list.
        if (items == QStringList{"0..255"}) {
            QCOMPARE(shown.size(), 256);
            for (int i = 0; i < 256; ++i)
                QCOMPARE(shown[i], QString::number(i));
            auto* validator = qobject_cast<const QIntValidator*>(box->validator());
            QVERIFY(validator);
            QCOMPARE(validator->bottom(), 0);
            QCOMPARE(validator->top(), 255);
            // With the C locale, what counts as a number does not depend on the language settings
            // of the machine.
            QCOMPARE(validator->locale(), QLocale::c());
        } else {
            QCOMPARE(shown, items);
        }

        // Typed text never becomes an item.
        if (editable) {
            // With another insert policy, Return would add the typed text as an item.
            QCOMPARE(box->insertPolicy(), QComboBox::NoInsert);
            // A disabled box takes no key presses, so the test enables it itself.
            box->setEnabled(true);
            const int count = box->count();
            box->lineEdit()->selectAll();
            // "05" is a number within 0 to 255 but matches no item text, so an inserting box would
            // grow by one.
            QTest::keyClicks(box->lineEdit(), "05");
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
            QCOMPARE(box->count(), count);
        }
    }

    // Fresh start: title, log pane, views, icon.
    void freshStart()
    {
        Karvel window;
        start(window);
        QCOMPARE(window.windowTitle(), programTitle);
        // The size used when the settings file holds none.
        QCOMPARE(window.size(), QSize(784, 560));

        QPlainTextEdit* console = log(window);
        QCOMPARE(console->document()->firstBlock().text(), bannerFirstLine);
        // The start-up text ends with an empty line, so later messages are set apart from it.
        QVERIFY(console->toPlainText().endsWith("\n\n"));
        QCOMPARE(console->font().pointSize(), 9);
        QCOMPARE(console->font().styleHint(), QFont::TypeWriter);
        QVERIFY(console->isReadOnly());
        // Without focus the log does not take key presses meant for other controls.
        QCOMPARE(console->focusPolicy(), Qt::NoFocus);
        QVERIFY(!console->acceptDrops());
        QCOMPARE(window.processor->warningCount, 0);
        QCOMPARE(window.processor->errorCount, 0);

        QVERIFY(window.acceptDrops());
        // The window handles drops itself. The central widget and the log leave them alone, so a
        // drag over either is passed up to the window.
        QVERIFY(!window.centralWidget()->acceptDrops());
        QVERIFY(child<ZoomableImageArea>(window, "sourceImage"));
        QVERIFY(child<ZoomableImageArea>(window, "targetImage"));
        QVERIFY(child<EditPane>(window, "subtitleImage"));

        // The icon resource is an .ico file, which Qt can read only with the matching image format
        // plugin; without it the icon checks below would fail.
        QVERIFY(QImageReader::supportedImageFormats().contains("ico"));
        QVERIFY(!window.windowIcon().isNull());
        const QList<QSize> sizes = QIcon(":/new/resources/karvel.ico").availableSizes();
        QVERIFY2(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(32, 32)), qPrintable(QString::number(sizes.size())));

        QCOMPARE(window.findChildren<ProgressDialog*>().size(), 1);
        QCOMPARE(window.progressDialog->parent(), &window);

        // What the combo boxes show invalid and valid text with.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(window.errorPalette.color(group, QPalette::Base), QColor(225, 172, 172));
        QCOMPARE(window.okPalette, child<QComboBox>(window, "subtitleNumberComboBox")->palette());
    }

    void startFromStoredSettings()
    {
        // Modes are stored by their text, not by index: "SUP(BD)" is item 2, "Lanczos3" item 6 and
        // "dithered" item 2 of the lists in comboStrip_data.
        writeSettings({{"outputMode", "SUP(BD)"},
                       {"filter", "Lanczos3"},
                       {"paletteMode", "dithered"},
                       {"verbatim", true},
                       {"fixZeroAlpha", true},
                       {"recent_0", "/films/Tom & Jerry.sup"},
                       {"recent_1", "/films/second.idx"}});
        Karvel window;
        start(window);
        QCOMPARE(child<QComboBox>(window, "outputFormatComboBox")->currentIndex(), 2);
        QCOMPARE(child<QComboBox>(window, "filterComboBox")->currentIndex(), 6);
        QCOMPARE(child<QComboBox>(window, "paletteComboBox")->currentIndex(), 2);
        QVERIFY(child<QAction>(window, "action_Verbatim_Output")->isChecked());
        QVERIFY(child<QAction>(window, "action_Fix_invisible_frames")->isChecked());
        // Not among the stored values, so it keeps its default.
        QVERIFY(!child<QAction>(window, "action_Swap_Cr_Cb")->isChecked());

        QMenu* recent = child<QMenu>(window, "menu_Recent_Files");
        QVERIFY(recent->isEnabled());
        const QList<QAction*> entries = recent->actions();
        QCOMPARE(entries.size(), 2);
        // The data keeps the path as it is, for opening the file. In the text the ampersand is
        // doubled, because a single one would mark the next letter as the menu shortcut.
        QCOMPARE(entries[0]->data().toString(), QString("/films/Tom & Jerry.sup"));
        QCOMPARE(entries[0]->text(), QString("/films/Tom && Jerry.sup"));
        QCOMPARE(entries[0]->iconText(), QString("/films/Tom & Jerry.sup"));  // as the menu shows it
        QCOMPARE(entries[1]->data().toString(), QString("/films/second.idx"));
        QCOMPARE(entries[1]->text(), QString("/films/second.idx"));
    }

    void secondShow_data()
    {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("hidden and shown") << false;
        QTest::newRow("minimised and restored") << true;
    }

    // A window can be shown more than once, but its start-up work has to happen on the first show
    // alone. A second run would give another processor, another progress dialog and a second
    // banner.
    void secondShow()
    {
        QFETCH(bool, minimise);
        Karvel window;
        start(window);
        SubtitleProcessor* processor = window.processor.get();
        if (minimise) {
            window.showMinimized();
            // Lets the minimising take effect before the window is restored.
            QCoreApplication::processEvents();
            window.showNormal();
        } else {
            window.hide();
            window.show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.processor.get(), processor);
        QCOMPARE(window.findChildren<ProgressDialog*>().size(), 1);
        QCOMPARE(log(window)->toPlainText().count(bannerFirstLine), 1);

        // The processor's log and title reach the window once each.
        emit processor->printText(QStringLiteral("one line\n"));
        // If the signal were connected a second time, the line would appear twice.
        QCOMPARE(log(window)->toPlainText().count("one line\n"), 1);
        emit processor->windowTitleChanged(QStringLiteral("new title"));
        QCOMPARE(window.windowTitle(), QString("new title"));
        emit processor->progressDialogTextChanged(QStringLiteral("progress text"));
        QCOMPARE(window.progressDialog->findChild<QLabel*>("label")->text(), QString("progress text"));
    }

    // The third row clicks the entry in the open menu, so the entry is handled while the menu
    // itself is closing.
    void vanishedRecentEntry_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("throughMenu");
        QTest::newRow("No") << QMessageBox::No << false;
        QTest::newRow("Yes") << QMessageBox::Yes << false;
        QTest::newRow("Yes, clicked in the menu") << QMessageBox::Yes << true;
    }

    void vanishedRecentEntry()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, throughMenu);
        // This file is never created. The ampersand in its name also checks that the path survives
        // the escaping in the menu text.
        const QString gone = dir->filePath("gone & lost.sup");
        const QString here = dir->filePath("here.sup");
        TestFiles::writeFile(here, "PG");
        writeSettings({{"recent_0", gone}, {"recent_1", here}});
        Karvel window;
        start(window);
        QCOMPARE(recentEntries(window), QStringList({gone, here}));

        ModalDriver driver;
        // Queued before the entry is triggered, because the message box blocks until it is
        // answered.
        driver.answer(answer);
        QMenu* recent = child<QMenu>(window, "menu_Recent_Files");
        QAction* entry = recent->actions().first();
        if (throughMenu) {
            recent->popup(QPoint(10, 10));
            QVERIFY(QTest::qWaitForWindowExposed(recent));
            QTest::mouseClick(recent, Qt::LeftButton, {}, recent->actionGeometry(entry).center());
        } else {
            entry->trigger();
        }
        // Waits for the box, which need not have been dealt with by the time the click or trigger
        // returns.
        QTRY_VERIFY2(driver.done(), qPrintable(driver.report()));
        // The old actions are released once control is back in the loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QCOMPARE(driver.boxes().size(), 1);
        const MessageBoxSeen box = driver.boxes().first();
        QCOMPARE(box.title, QString("Error!"));
        QCOMPARE(box.text, QString("This file no longer exists. Remove from menu?"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        // No is the default, so a hasty Return keeps the entry.
        QCOMPARE(box.defaultButton, QMessageBox::No);

        const QStringList expected = answer == QMessageBox::Yes ? QStringList{here} : QStringList{gone, here};
        QCOMPARE(recentEntries(window), expected);
        // The menu, the processor's list and the settings file have to agree after either answer.
        QCOMPARE(window.processor->recentFiles, expected);
        const auto stored = settingsOnDisk();
        // Collects every stored recent entry. After Yes one key may remain; a leftover recent_1
        // would add a second file to the list and fail the comparison.
        QStringList keys = stored->allKeys().filter("recent");
        QStringList files;
        for (const QString& key : keys)
            files.append(stored->value(key).toString());
        QCOMPARE(files, expected);
        // At least one entry is left in each case, so the submenu stays usable.
        QVERIFY(recent->isEnabled());
    }

    void lastRecentEntryRemoved()
    {
        const QString gone = dir->filePath("gone.sup");
        writeSettings({{"recent_0", gone}});
        Karvel window;
        start(window);
        ModalDriver driver;
        driver.answer(QMessageBox::Yes);
        child<QMenu>(window, "menu_Recent_Files")->actions().first()->trigger();
        QTRY_VERIFY2(driver.done(), qPrintable(driver.report()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(recentEntries(window).isEmpty());
        // Removing the last entry brings the submenu back to its state at a fresh start.
        QVERIFY(!child<QMenu>(window, "menu_Recent_Files")->isEnabled());
    }

    void dragEnter_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("uri list") << "text/uri-list" << true;
        QTest::newRow("plain text") << "text/plain" << false;
    }

    void dragEnter()
    {
        QFETCH(QString, format);
        QFETCH(bool, accepted);
        Karvel window;
        start(window);
        QMimeData data;
        // Both rows carry the same bytes, so the format alone decides whether the drag is
        // accepted.
        data.setData(format, "file:///tmp/a.sup\r\n");
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
    }

    void unusableDrops_data()
    {
        QTest::addColumn<QStringList>("urls");  // relative names lie in the test's folder
        QTest::newRow("a folder") << QStringList{"folder"};
        QTest::newRow("a web address") << QStringList{"http://example.com/film.sup"};
        QTest::newRow("a missing file") << QStringList{"missing.sup"};
        // The existing second file does not stand in for the missing first one: the whole drop is
        // refused.
        QTest::newRow("missing, then existing") << QStringList{"missing.sup", "here.sup"};
        QTest::newRow("no URLs") << QStringList();
    }

    void unusableDrops()
    {
        QFETCH(QStringList, urls);
        QVERIFY(QDir(dir->path()).mkdir("folder"));
        TestFiles::writeFile(dir->filePath("here.sup"), "PG");
        Karvel window;
        start(window);
        // A known value to show that a refused drop leaves the path untouched.
        window.loadPath = "before.sup";
        QMimeData data;
        QList<QUrl> list;
        // Names with "://" are taken as full addresses; the others become local files in the
        // test's folder.
        for (const QString& u : urls)
            list.append(u.contains("://") ? QUrl(u) : QUrl::fromLocalFile(dir->filePath(u)));
        // The row without URLs sends plain text, so the drop still has content but no file.
        if (list.isEmpty())
            data.setText("just text");
        else
            data.setUrls(list);

        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(window.loadPath, QString("before.sup"));
        QVERIFY(window.processor->fileName.isEmpty());
        // Neither a file name nor frames: the drop has not even begun a load.
        QCOMPARE(window.processor->frameCount(), 0);
    }

    void printAppendsAtTheEnd_data()
    {
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        // Selects the nine characters from 3 to 11. They lie within the banner's first line, which
        // matters because selectedText() marks line breaks with a different character from
        // toPlainText().
        QTest::newRow("text selected") << 3 << 12;
        QTest::newRow("caret at the start") << 0 << 0;
    }

    void printAppendsAtTheEnd()
    {
        QFETCH(int, anchor);
        QFETCH(int, position);
        Karvel window;
        start(window);
        QPlainTextEdit* console = log(window);
        const QString before = console->toPlainText();
        QTextCursor user = console->textCursor();
        user.setPosition(anchor);
        user.setPosition(position, QTextCursor::KeepAnchor);
        console->setTextCursor(user);

        // print is called by name through the meta-object. invokeMethod returns false, and the
        // test fails, if the window has no such method taking a QString.
        QVERIFY(QMetaObject::invokeMethod(&window, "print", Q_ARG(QString, QStringLiteral("x\n"))));
        QVERIFY(QMetaObject::invokeMethod(&window, "print", Q_ARG(QString, QStringLiteral("y"))));
        // The texts follow each other directly: print adds no line break of its own.
        QCOMPARE(console->toPlainText(), before + "x\ny");
        // The user's selection survives the output, although the text is added at the end and not
        // at the caret.
        QCOMPARE(console->textCursor().selectedText(), before.mid(anchor, position - anchor));
    }

    void reportError()
    {
        Karvel window;
        start(window);
        ModalDriver driver;
        driver.answer(QMessageBox::Ok);
        window.reportError(QStringLiteral("m"));
        // Checked without waiting, because reportError returns only after its box has been
        // answered.
        QVERIFY2(driver.done(), qPrintable(driver.report()));
        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(driver.boxes().first().title, QString("Error!"));
        QCOMPARE(driver.boxes().first().text, QString("m"));
        QCOMPARE(driver.boxes().first().icon, QMessageBox::Warning);
        QCOMPARE(driver.boxes().first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The message also goes to the log, on a line of its own with the ERROR prefix.
        QVERIFY(log(window)->toPlainText().endsWith("\nERROR: m\n"));
    }

    void close_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("throughExit");
        QTest::newRow("normal") << false << false;
        QTest::newRow("normal, File > Exit") << false << true;
        // The size while maximised must not be stored, or the next start would open a normal
        // window as large as the screen.
        QTest::newRow("maximised") << true << false;
    }

    void close()
    {
        QFETCH(bool, maximised);
        QFETCH(bool, throughExit);
        // Gives the window a known normal geometry, which the maximised row expects back
        // unchanged.
        writeSettings({{"frameWidth", 800}, {"frameHeight", 580}, {"framePosX", 5}, {"framePosY", 6}});
        Karvel window;
        start(window);
        if (maximised) {
            window.showMaximized();
            // The window system may maximise with a delay, so the state is polled.
            QTRY_VERIFY(window.isMaximized());
        } else {
            window.setGeometry(10, 20, 900, 700);
        }
        // Set directly on the window, to show that closing writes the current paths as well as the
        // geometry.
        window.loadPath = QStringLiteral("/films/last.sup");
        window.colorPath = QStringLiteral("/palettes/dark.ini");
        if (throughExit)
            child<QAction>(window, "action_Exit")->trigger();
        else
            QVERIFY(window.close());
        // Needed for the menu row above all: trigger() returns nothing that tells whether the
        // window closed.
        QVERIFY(window.isHidden());

        const auto stored = settingsOnDisk();
        // The normal row stores the geometry set just now, (10, 20) with 900 x 700; the maximised
        // row keeps (5, 6) with 800 x 580.
        const QRect expected = maximised ? QRect(5, 6, 800, 580) : QRect(10, 20, 900, 700);
        QCOMPARE(QRect(stored->value("framePosX").toInt(), stored->value("framePosY").toInt(),
                       stored->value("frameWidth").toInt(), stored->value("frameHeight").toInt()),
                 expected);
        QCOMPARE(stored->value("loadPath").toString(), QString("/films/last.sup"));
        QCOMPARE(stored->value("colorPath").toString(), QString("/palettes/dark.ini"));
    }

    void commandLineFileMissing()
    {
        Karvel window;
        // Both members have to be set before start, because the file named on the command line is
        // opened once the window is shown.
        window.openCommandLineFile = true;
        window.loadPath = QStringLiteral("no such folder/film.sup");
        ModalDriver driver;
        // The answer has to be in place before the window is shown, since the error box may come
        // up during start.
        driver.answer(QMessageBox::Ok);
        start(window);
        QTRY_VERIFY2(driver.done(), qPrintable(driver.report()));
        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(driver.boxes().first().title, QString("File not found!"));
        // The message shows the path with the platform's separators, so on Windows it has a
        // backslash, while loadPath below keeps its forward slash.
        QCOMPARE(driver.boxes().first().text,
                 QString("File '%1' does not exist\n").arg(QDir::toNativeSeparators("no such folder/film.sup")));
        QCOMPARE(driver.boxes().first().icon, QMessageBox::Warning);
        QCOMPARE(driver.boxes().first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(window.loadPath, QString("no such folder/film.sup"));
        // The window stays as after a plain start: no file name, no frames and the unchanged
        // title.
        QVERIFY(window.processor->fileName.isEmpty());
        QCOMPARE(window.processor->frameCount(), 0);
        QCOMPARE(window.windowTitle(), programTitle);
    }
};

QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
