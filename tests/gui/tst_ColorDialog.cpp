/*
 * Drives a ColorDialog as a user would and compares its list, colours and remembered path with
 * expected values. Most cases fill the dialog with sixteen names, current colours and defaults,
 * tell a ModalDriver how to answer the windows that will open, and only then click. That order
 * matters, because a click that opens a modal window does not return until the window is answered.
 * Each case then waits until the driver is done before reading the dialog. The working directory
 * is the only state shared between cases, and it is replaced around every test function and data
 * row.
 */
#include "ColorDialog.h"
#include "Constants.h"
#include "GuiTestSupport.h"
#include "ModalDriver.h"
#include "Palette.h"
#include "TemporaryWorkingDirectory.h"
#include "TestFiles.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

// The colour dialog on its own: what it shows, what the colour chooser and
// the palette files change, and what it hands back.
class tst_ColorDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<TemporaryWorkingDirectory> workDir;

    // Builds the expected defaults from the four default palette constants. Alpha is forced to 255
    // because the dialog hands back opaque colours, and QColor equality also compares alpha.
    static QVector<QColor> defaultColours()
    {
        const Palette p(defaultDVDPalette[0], defaultDVDPalette[1], defaultDVDPalette[2], defaultDVDPalette[3],
                        true);
        QVector<QColor> colours;
        for (int i = 0; i < p.size; ++i) {
            QColor c = p.entryColor(i);
            c.setAlpha(255);
            colours.append(c);
        }
        return colours;
    }

    // Current colours that differ from the defaults in every entry.
    static QVector<QColor> editedColours()
    {
        // Entry i becomes (10i+1, 10i+2, 10i+3), so row 2 is (21, 22, 23) and row 15 is (151, 152,
        // 153). All values stay within 0 to 255 and no two rows are alike, so a change to the
        // wrong row shows up.
        QVector<QColor> colours;
        for (int i = 0; i < 16; ++i)
            colours.append(QColor(i * 10 + 1, i * 10 + 2, i * 10 + 3));
        return colours;
    }

    // Both lookups go by object name and give null when no child of that type has the name.
    // Callers use the result unchecked, so renaming a widget in the form means renaming it here
    // too.
    static QListView* list(ColorDialog& d) { return d.findChild<QListView*>("colorList"); }
    static QPushButton* button(ColorDialog& d, const char* name) { return d.findChild<QPushButton*>(name); }

    // The colour a row's swatch shows, from a pixel of its icon.
    static QColor swatch(ColorDialog& d, int row)
    {
        const QModelIndex index = list(d)->model()->index(row, 0);
        const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        // Samples near the middle of the 12 by 12 pixmap, clear of anything drawn along its edge.
        // Building a QColor from a pixel value ignores alpha, so the result is always opaque and
        // can be compared directly with colors().
        return QColor(icon.pixmap(12, 12).toImage().pixel(6, 6));
    }

    // A dialog on screen with the default names and the given colours; the
    // driver leaves it alone.
    static void prepare(ColorDialog& d, ModalDriver& driver, const QVector<QColor>& colours)
    {
        d.setColors(defaultDVDPaletteNames, colours, defaultColours());
        // Registered before show(), so the driver already knows this dialog when it appears and
        // keeps its answers for the windows opened from it.
        driver.ignore(&d);
        d.show();
    }

private slots:
    void initTestCase()
    {
        GuiTestSupport::failOnQtWarnings();
    }

    // Each case in a fresh working directory.
    void init()
    {
        workDir = std::make_unique<TemporaryWorkingDirectory>();
        // If this fails, Qt Test does not run the test function, so no case writes files outside a
        // valid temporary directory.
        QVERIFY(workDir->isValid());
    }

    // Runs after a failed case too. Without it, the assignment in init() would construct the next
    // directory while the previous one still existed.
    void cleanup() { workDir.reset(); }

    // The texts a user reads and the names the slots are connected by.
    void formTexts_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        // The label is the one widget expected to have no tooltip.
        QTest::newRow("label") << "chooseColorLabel" << "Choose Color" << "";
        QTest::newRow("change") << "changeColorButton" << "&Change Color" << "Edit the selected color";
        QTest::newRow("restore") << "restoreDefaultColorsButton" << "&Restore default Colors"
                                 << "Revert to default colors";
        QTest::newRow("save") << "savePaletteButton" << "&Save Palette"
                              << "Save the current palette settings in an INI file";
        QTest::newRow("load") << "loadPaletteButton" << "&Load Palette" << "Load palette settings from an INI file";
        QTest::newRow("cancel") << "cancelButton" << "&Cancel" << "Lose changes and return";
        QTest::newRow("ok") << "okButton" << "&Ok" << "Apply changes and return";
    }

    void formTexts()
    {
        QFETCH(QString, object);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        ColorDialog d(nullptr);
        QCOMPARE(d.windowTitle(), QStringLiteral("Choose Colors"));
        GuiTestSupport::checkFormWidget(&d, object, text, toolTip, QStringLiteral("okButton"));
    }

    void setColorsShowsOpaqueColours()
    {
        QVector<QColor> colours = editedColours();
        // A half-transparent entry among opaque ones. The dialog must keep its red, green and blue
        // and only raise alpha from 128 to 255, without blending it against a background.
        colours[3] = QColor(10, 20, 30, 128);
        ColorDialog d(nullptr);
        d.setColors(defaultDVDPaletteNames, colours, defaultColours());

        QCOMPARE(d.colors()[3], QColor(10, 20, 30));
        QCOMPARE(list(d)->currentIndex().row(), 0);
        QCOMPARE(list(d)->model()->rowCount(), 16);
        for (int i = 0; i < 16; ++i) {
            QCOMPARE(d.colors()[i].alpha(), 255);
            QCOMPARE(list(d)->model()->index(i, 0).data().toString(), defaultDVDPaletteNames[i]);
            QCOMPARE(swatch(d, i), d.colors()[i]);
        }
    }

    void changeColor_data()
    {
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<QColor>("answer");
        QTest::addColumn<QColor>("expected");
        const QColor before = editedColours()[2];
        QTest::newRow("button") << false << QColor(Qt::red) << QColor(Qt::red);
        // An invalid QColor is what Qt's colour chooser returns on cancel, so this row expects
        // entry 2 to keep its old value, (21, 22, 23).
        QTest::newRow("button, chooser cancelled") << false << QColor() << before;
        QTest::newRow("double click") << true << QColor(0, 128, 255) << QColor(0, 128, 255);
        QTest::newRow("double click, chooser cancelled") << true << QColor() << before;
    }

    void changeColor()
    {
        QFETCH(bool, doubleClick);
        QFETCH(QColor, answer);
        QFETCH(QColor, expected);
        ColorDialog d(nullptr);
        ModalDriver driver;
        prepare(d, driver, editedColours());
        // The double click needs a native window and a final layout: windowHandle() is null until
        // the window has been created, and visualRect() depends on the list's geometry.
        QVERIFY(QTest::qWaitForWindowExposed(&d));

        driver.chooseColor(answer);
        const QModelIndex row2 = list(d)->model()->index(2, 0);
        if (doubleClick) {
            // visualRect() is relative to the list's viewport, while the click is sent to the
            // top-level window, so the point is mapped to dialog coordinates below. The row is not
            // selected beforehand, since the click itself has to pick it.
            const QPoint at = list(d)->visualRect(row2).center();
            // Through the window, which turns the second click into a double click.
            QTest::mouseDClick(d.windowHandle(), Qt::LeftButton, Qt::NoModifier, list(d)->viewport()->mapTo(&d, at));
        } else {
            list(d)->setCurrentIndex(row2);
            button(d, "changeColorButton")->click();
        }
        QTRY_VERIFY2(driver.done(), qPrintable(driver.report()));

        // Comparing the whole vector also proves that the other fifteen entries were left alone.
        QVector<QColor> colours = editedColours();
        colours[2] = expected;
        QCOMPARE(d.colors(), colours);
        QCOMPARE(swatch(d, 2), expected);
        QCOMPARE(list(d)->model()->index(2, 0).data().toString(), defaultDVDPaletteNames[2]);
        QVERIFY(d.isVisible());
    }

    void restoreDefaults()
    {
        ColorDialog d(nullptr);
        ModalDriver driver;
        prepare(d, driver, editedColours());
        // One entry is changed through the chooser first, so the restore has to undo a user's edit
        // as well as the colours passed in. It also moves the selection to row 7, which makes the
        // later check for row 0 meaningful.
        driver.chooseColor(Qt::green);
        list(d)->setCurrentIndex(list(d)->model()->index(7, 0));
        button(d, "changeColorButton")->click();
        QTRY_VERIFY2(driver.done(), qPrintable(driver.report()));
        QCOMPARE(d.colors()[7], QColor(Qt::green));

        button(d, "restoreDefaultColorsButton")->click();
        QCOMPARE(d.colors(), defaultColours());
        QCOMPARE(list(d)->currentIndex().row(), 0);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(swatch(d, i), defaultColours()[i]);
    }

    // Save writes the palette file; the file dialogs start in the working
    // directory, then in the folder of the file saved or loaded last.
    void saveAndLoad()
    {
        QVERIFY(QDir::current().mkdir("palettes"));
        const QString saved = QDir::current().absoluteFilePath("palettes/saved.ini");
        // The keys are out of order, so entries must be matched by number and not by position. The
        // values cover numbers outside 0 to 255, too few and too many components, text that is no
        // number, and an index past the last entry, 15.
        const QString loaded = TestFiles::writeFile(QDir::current().absoluteFilePath("palettes/load.ini"),
                                                    "Color_3=300,-1,20\nColor_2=10,20\nColor_1=1,2,3,4\n"
                                                    "Color_4=a,b,c\nColor_0=7,7,7\nColor_16=99,99,99\n");
        QVERIFY(!loaded.isEmpty());

        ColorDialog d(nullptr);
        ModalDriver driver;
        // Starts from the defaults so that the saved file can be compared with the stored default
        // palette.
        prepare(d, driver, defaultColours());
        QVERIFY(d.colorPath().isEmpty());
        driver.chooseFile(saved);
        button(d, "savePaletteButton")->click();
        QTRY_VERIFY2(driver.done(), qPrintable(driver.report()));

        QFile golden(TestPaths::data("model/default-palette.ini"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Neither file is opened in text mode, so the comparison is byte for byte, line endings
        // included.
        QCOMPARE(file.readAll(), golden.readAll());
        QCOMPARE(d.colorPath(), saved);

        driver.chooseFile(loaded);
        button(d, "loadPaletteButton")->click();
        QTRY_VERIFY2(driver.done(), qPrintable(driver.report()));
        QCOMPARE(d.colorPath(), loaded);

        // The driver's list of file dialogs grows over the whole case: index 0 is the save and
        // index 1 the load.
        QCOMPARE(driver.fileDialogs().size(), 2);
        for (const FileDialogSeen& seen : driver.fileDialogs()) {
            QCOMPARE(seen.title, QStringLiteral("Save"));
            QCOMPARE(seen.nameFilters, (QStringList{"All Files (*.*)", "(*.ini)"}));
            QCOMPARE(seen.selectedNameFilter, QStringLiteral("(*.ini)"));
        }
        // With no remembered path the first dialog opens in the working directory. The second
        // opens in "palettes" because saving set colorPath() to a file there.
        QCOMPARE(driver.fileDialogs()[0].directory, QDir::currentPath());
        QCOMPARE(driver.fileDialogs()[1].directory, QDir::current().absoluteFilePath("palettes"));

        // Black is expected for entry 4, whose parts are not numbers, and for entries 5 to 15,
        // which the file does not name. Entry 1 uses the first three of its four numbers, and
        // entry 2, with only two, has its default colour. In entry 3 the components wrap to eight
        // bits: 300 - 256 = 44 and -1 + 256 = 255. Color_16 has no effect.
        QVector<QColor> expected(16, QColor(0, 0, 0));
        expected[0] = QColor(7, 7, 7);
        expected[1] = QColor(1, 2, 3);
        expected[2] = defaultColours()[2];
        expected[3] = QColor(44, 255, 20);
        QCOMPARE(d.colors(), expected);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(swatch(d, i), expected[i]);
        QCOMPARE(list(d)->currentIndex().row(), 0);
    }

    // A remembered palette file decides where the dialogs start; a cancelled
    // file dialog changes nothing.
    void startInRememberedFolder()
    {
        QVERIFY(QDir::current().mkdir("old"));
        // Only the folder is created. The file itself never exists, so the check at the end can
        // show that the cancelled save wrote nothing.
        const QString remembered = QDir::current().absoluteFilePath("old/palette.ini");
        ColorDialog d(nullptr);
        ModalDriver driver;
        prepare(d, driver, editedColours());
        d.setColorPath(remembered);
        // Each click uses up one cancel, so a single wait after the second click covers both
        // dialogs.
        driver.cancelFileDialog();
        button(d, "loadPaletteButton")->click();
        driver.cancelFileDialog();
        button(d, "savePaletteButton")->click();
        QTRY_VERIFY2(driver.done(), qPrintable(driver.report()));

        QCOMPARE(driver.fileDialogs().size(), 2);
        QCOMPARE(driver.fileDialogs()[0].directory, QDir::current().absoluteFilePath("old"));
        QCOMPARE(driver.fileDialogs()[1].directory, QDir::current().absoluteFilePath("old"));
        QCOMPARE(d.colorPath(), remembered);
        QCOMPARE(d.colors(), editedColours());
        QVERIFY(!QFile::exists(remembered));
    }

    void saveFailureIsShown()
    {
        // These folders are never created, so opening the file for writing fails.
        const QString target = QDir::current().absoluteFilePath("no/such/folder/p.ini");
        ColorDialog d(nullptr);
        ModalDriver driver;
        prepare(d, driver, editedColours());
        driver.chooseFile(target);
        // Queued after the file choice because the warning box appears only once the chosen file
        // could not be opened. Without this answer the box would keep the click from returning.
        driver.answer(QMessageBox::Ok);
        button(d, "savePaletteButton")->click();
        QTRY_VERIFY2(driver.done(), qPrintable(driver.report()));

        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(driver.boxes()[0].title, QStringLiteral("Error!"));
        QCOMPARE(driver.boxes()[0].text, QStringLiteral("Palette file '%1' can not be opened for writing.").arg(target));
        QCOMPARE(driver.boxes()[0].icon, QMessageBox::Warning);
        QVERIFY(d.isVisible());
        QCOMPARE(d.colors(), editedColours());
        // The chosen path is remembered even though nothing was written to it.
        QCOMPARE(d.colorPath(), target);
    }

    void okAndCancel_data()
    {
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<int>("result");
        // The cast matches the int column and the int returned by exec(), since QCOMPARE needs
        // both sides to have the same type.
        QTest::newRow("ok") << "okButton" << int(QDialog::Accepted);
        QTest::newRow("cancel") << "cancelButton" << int(QDialog::Rejected);
    }

    void okAndCancel()
    {
        QFETCH(QString, buttonName);
        QFETCH(int, result);
        ColorDialog d(nullptr);
        d.setColors(defaultDVDPaletteNames, editedColours(), defaultColours());
        // Checked before exec(), which makes a dialog modal by itself and would hide a missing
        // setting in the form.
        QVERIFY(d.isModal());
        QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
        // exec() blocks, so the click is posted first and fires once the dialog's own event loop
        // runs. The name is captured by value, and using the dialog as context drops the call if
        // the dialog is destroyed first.
        QTimer::singleShot(0, &d, [&d, buttonName]() { button(d, qPrintable(buttonName))->click(); });
        QCOMPARE(d.exec(), result);
        QCOMPARE(d.colors(), editedColours());
    }
};

// Supplies main() with an application object and runs the private slots. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_ColorDialog)
#include "tst_ColorDialog.moc"
