/*
 * Drives the export dialog through its real widgets and checks what Save, Cancel, Escape and
 * Browse leave in the processor, the settings file and the dialog's file name. A test loads a
 * fixture through loaded(), sets the processor's fields and only then builds the dialog, because
 * the widgets take their state from those fields on construction. Tests that press buttons show
 * the dialog first. The fixture folder is shared and must be filled by initTestCase, while each
 * load gets its own ini file so that stored settings do not carry over.
 */
#include "ExportDialog.h"

#include "DialogTestSupport.h"
#include "GuiTestSupport.h"
#include "LoadedProcessor.h"
#include "ModalDriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using DialogTestSupport::child;

namespace {

// These lookups go by object name, so renaming a widget in the form breaks the tests at run time
// and not at compile time.
QCheckBox* forcedBox(QWidget* d) { return child<QCheckBox>(d, "exportForcedOnlyCheckBox"); }
QCheckBox* pgcEditBox(QWidget* d) { return child<QCheckBox>(d, "exportPGCEditFormatCheckBox"); }
QComboBox* languages(QWidget* d) { return child<QComboBox>(d, "languageComboBox"); }
QLineEdit* nameField(QWidget* d) { return child<QLineEdit>(d, "fileNameLineEdit"); }

} // namespace

class tst_ExportDialog : public QObject
{
    Q_OBJECT

    DialogTestSupport::FixtureFolder folder;
    // Refers into folder and so must stay declared after it, as members are initialised in
    // declaration order. Being a reference, it also sees the paths that folder.make() fills in
    // later.
    const ConformanceFixtures::FixtureSet& fixtures = folder.fixtures;
    // Numbers the ini files: the first load uses session1.ini, the next session2.ini, and so on
    // across data rows, since one test object serves the whole run.
    int sessions = 0;

    // Gives source a new processor with its own settings file. An empty string from load() means
    // success, but a load without any frame counts as failed too. QVERIFY cannot be used here
    // because it returns without a value, so qFatal ends the run. The caller keeps the result
    // until its dialog is gone, as the dialog is given a plain pointer to the processor.
    std::unique_ptr<LoadedProcessor> loaded(const QString& source)
    {
        auto p = std::make_unique<LoadedProcessor>(folder.filePath(QStringLiteral("session%1.ini").arg(++sessions)));
        const QString result = p->load(source);
        if (!result.isEmpty() || p->processor->frameCount() < 1)
            qFatal("%s did not load: %s", qPrintable(source), qPrintable(result));
        return p;
    }

    // A failed QVERIFY returns from this helper alone: the failure is recorded, but the calling
    // test runs on.
    static void open(ExportDialog& dialog) { QVERIFY(GuiTestSupport::showActive(&dialog)); }

private slots:
    void initTestCase()
    {
        GuiTestSupport::failOnQtWarnings();
        const QString error = folder.make();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void form_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        // The row name is also the object name of the widget to check. Leaving out tip passes an
        // empty tool tip, as for the two labels.
        auto row = [](const char* name, const char* text, const char* tip = "") {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text) << QString::fromLatin1(tip);
        };
        row("fileNameLabel", "Filename");
        row("fileNameLineEdit", "", "Set file name for export");
        row("browseButton", "&Browse", "Open file dialog to select file name for export");
        row("languageLabel", "Language");
        row("languageComboBox", "German (de)", "Set language identifier");
        // The leading blanks belong to the expected text, so they must not be trimmed.
        row("exportForcedOnlyCheckBox", "                 Export only &forced", "Export only subpictures marked as 'forced'");
        row("exportPGCEditFormatCheckBox", "                 Export &palette in PGCEdit text format",
            "Export palette in PGCEdit text format (RGB, 0..255)");
        row("cancelButton", "&Cancel", "Cancel export and return");
        row("saveButton", "&Save", "Start creation of export stream");
    }

    void form()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        auto p = loaded(fixtures.xml);
        // Index 0 is "German (de)", the text that the languageComboBox row expects.
        p->processor->languageIndex = 0;
        ExportDialog dialog(nullptr, QString(), p->processor.get());
        QVERIFY(dialog.isModal());
        // Without the close button, the ways out are the form's buttons and Escape, which
        // closedWithoutCopy covers.
        QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
        GuiTestSupport::checkFormWidget(&dialog, name, text, toolTip, QStringLiteral("saveButton"));
    }

    // Title, language codes and which boxes can be used, by output mode; the
    // chosen language reaches the processor even when the list is disabled.
    void outputModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("firstLanguage");
        QTest::addColumn<QString>("lastLanguage");
        QTest::addColumn<bool>("languagesEnabled");
        QTest::addColumn<bool>("pgcEditEnabled");
        QTest::newRow("SUB/IDX") << int(SubIdx) << "Export SUB/IDX (VobSub)" << "German (de)" << "Zulu (zu)" << true
                                 << true;
        QTest::newRow("SUP/IFO") << int(SupIfo) << "Export SUP/IFO (SUP DVD)" << "German (de)" << "Zulu (zu)"
                                 << true << true;
        // The one row with the language list disabled.
        QTest::newRow("SUP(BD)") << int(BluRaySup) << "Export BD SUP" << "German (de)" << "Zulu (zu)" << false
                                 << false;
        // The one row with three-letter codes: the same first and last languages, shown as (deu)
        // and (zul) instead of (de) and (zu).
        QTest::newRow("XML/PNG") << int(XmlPng) << "Export XML (SONY BDN)" << "German (deu)" << "Zulu (zul)" << true
                                 << false;
    }

    void outputModes()
    {
        QFETCH(int, mode);
        QFETCH(QString, title);
        QFETCH(QString, firstLanguage);
        QFETCH(QString, lastLanguage);
        QFETCH(bool, languagesEnabled);
        QFETCH(bool, pgcEditEnabled);

        auto p = loaded(fixtures.xml);
        p->processor->outputMode = OutputMode(mode);
        // Not the first entry, so a list that simply stayed at index 0 would fail the check below.
        p->processor->languageIndex = 3;
        ExportDialog dialog(nullptr, folder.filePath("out"), p->processor.get());
        QCOMPARE(dialog.windowTitle(), title);
        QComboBox* list = languages(&dialog);
        QCOMPARE(list->count(), 180);
        QCOMPARE(list->itemText(0), firstLanguage);
        QCOMPARE(list->itemText(179), lastLanguage);
        QCOMPARE(list->currentIndex(), 3);
        QCOMPARE(list->isEnabled(), languagesEnabled);
        QCOMPARE(pgcEditBox(&dialog)->isEnabled(), pgcEditEnabled);

        open(dialog);
        // A disabled combo box still accepts setCurrentIndex from code, which lets the SUP(BD) row
        // check that Save copies the index regardless of the enabled state. 42 differs from the 3
        // set above, so an untouched value cannot pass.
        list->setCurrentIndex(42);
        child<QPushButton>(&dialog, "saveButton")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(p->processor->languageIndex, 42);
    }

    // The forced-only box follows the source's forced captions.
    void forcedOnly_data()
    {
        QTest::addColumn<bool>("sourceHasForced");
        QTest::addColumn<bool>("flagBefore");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checked");
        QTest::newRow("forced captions, flag off") << true << false << true << false;
        QTest::newRow("forced captions, flag on") << true << true << true << true;
        QTest::newRow("no forced captions, flag off") << false << false << false << false;
        // The box starts unchecked although the flag is set, and Save then turns the flag from
        // true to false.
        QTest::newRow("no forced captions, flag on") << false << true << false << false;
    }

    void forcedOnly()
    {
        QFETCH(bool, sourceHasForced);
        QFETCH(bool, flagBefore);
        QFETCH(bool, enabled);
        QFETCH(bool, checked);
        auto p = loaded(sourceHasForced ? fixtures.xml : fixtures.hdSup);
        // Guards the choice of fixture: without this, a changed fixture could make a row test the
        // opposite case.
        QCOMPARE(p->processor->forcedFrameCount() > 0, sourceHasForced);
        p->processor->exportForcedOnly = flagBefore;
        ExportDialog dialog(nullptr, QString(), p->processor.get());
        QCOMPARE(forcedBox(&dialog)->isEnabled(), enabled);
        QCOMPARE(forcedBox(&dialog)->isChecked(), checked);
        open(dialog);
        child<QPushButton>(&dialog, "saveButton")->click();
        QCOMPARE(p->processor->exportForcedOnly, checked);

        // The second dialog starts from the value just saved, so one click must invert it. Rows
        // with a disabled box are left out, because click() does nothing on a disabled button.
        if (enabled) {   // and the user's choice goes through
            ExportDialog again(nullptr, QString(), p->processor.get());
            open(again);
            forcedBox(&again)->click();
            child<QPushButton>(&again, "saveButton")->click();
            QCOMPARE(p->processor->exportForcedOnly, !checked);
        }
    }

    // The PGCEdit choice belongs to DVD targets; Save stores it at once.
    void pgcEdit_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("dvd");
        QTest::newRow("SUB/IDX") << int(SubIdx) << true;
        QTest::newRow("SUP/IFO") << int(SupIfo) << true;
        QTest::newRow("SUP(BD)") << int(BluRaySup) << false;
        QTest::newRow("XML/PNG") << int(XmlPng) << false;
    }

    void pgcEdit()
    {
        QFETCH(int, mode);
        QFETCH(bool, dvd);
        auto p = loaded(fixtures.xml);
        p->processor->outputMode = OutputMode(mode);
        // True in every row, so that for the other targets the unchecked box and the flag differ:
        // Save must not copy the box's false over it.
        p->processor->writePGCEditPal = true;
        ExportDialog dialog(nullptr, QString(), p->processor.get());
        QCOMPARE(pgcEditBox(&dialog)->isEnabled(), dvd);
        QCOMPARE(pgcEditBox(&dialog)->isChecked(), dvd);
        open(dialog);
        if (dvd)
            pgcEditBox(&dialog)->click();
        child<QPushButton>(&dialog, "saveButton")->click();

        if (dvd) {
            QCOMPARE(p->processor->writePGCEditPal, false);
            // Writes pending settings to disk before a separate QSettings object reads the file.
            p->settings->sync();
            // Compared as text because toBool() would also give false for a missing key and hide a
            // value that was never stored.
            QCOMPARE(QSettings(p->iniPath, QSettings::IniFormat).value("writePGCEditPal").toString(), QString("false"));
        } else {
            // For the other targets Save leaves both the flag and the ini file alone, so a choice
            // made for DVD export survives.
            QCOMPARE(p->processor->writePGCEditPal, true);
            p->settings->sync();
            QVERIFY(!QSettings(p->iniPath, QSettings::IniFormat).contains("writePGCEditPal"));
        }
    }

    // The file dialog offers the suffix of the current name, the same on every
    // press; a cancelled dialog changes nothing.
    void browse()
    {
        auto p = loaded(fixtures.xml);
        const QString proposed = folder.filePath("target/captions.sup");
        const QString picked = folder.filePath("picked.sup");
        ExportDialog dialog(nullptr, proposed, p->processor.get());
        open(dialog);
        // The field shows native separators while fileName() keeps forward slashes, so on Windows
        // the two texts differ and each is compared in its own form.
        QCOMPARE(nameField(&dialog)->text(), QDir::toNativeSeparators(proposed));

        ModalDriver driver;
        // The export dialog is itself modal, so the driver is told to ignore it. The answers are
        // queued before the presses: the first cancels, the second picks a file.
        driver.ignore(&dialog);
        driver.cancelFileDialog();
        driver.chooseFile(picked);
        QPushButton* browse = child<QPushButton>(&dialog, "browseButton");
        browse->click();
        // Runs the event loop until the first of the two queued answers is used up.
        QTRY_COMPARE(driver.stepsLeft(), 1);
        QCOMPARE(nameField(&dialog)->text(), QDir::toNativeSeparators(proposed));
        QCOMPARE(dialog.fileName(), proposed);

        browse->click();
        QTRY_VERIFY2(driver.done(), qPrintable(driver.report()));
        QCOMPARE(driver.fileDialogs().size(), 2);
        for (const FileDialogSeen& seen : driver.fileDialogs()) {
            QCOMPARE(seen.title, QString("Save"));
            QCOMPARE(seen.nameFilters, QStringList({"All Files (*.*)", "(*.sup)"}));
            // The name ends in .sup on both presses, so that filter is preselected ahead of All
            // Files.
            QCOMPARE(seen.selectedNameFilter, QString("(*.sup)"));
        }
        QCOMPARE(nameField(&dialog)->text(), QDir::toNativeSeparators(picked));
        QCOMPARE(dialog.fileName(), picked);
        // Picking a file only fills in the name; the export dialog stays open for Save or Cancel.
        QVERIFY(dialog.isVisible());
    }

    void typedName()
    {
        auto p = loaded(fixtures.xml);
        ExportDialog dialog(nullptr, folder.filePath("a.idx"), p->processor.get());
        open(dialog);
        QLineEdit* field = nameField(&dialog);
        field->setFocus();
        field->selectAll();
        // The folder does not exist and Windows allows no question mark in a file name, yet the
        // dialog must hand the text back exactly as typed, both while open and after it is
        // accepted.
        QTest::keyClicks(field, "no such dir/?.idx");
        QCOMPARE(dialog.fileName(), QString("no such dir/?.idx"));
        QTest::keyClick(field, Qt::Key_Return);   // the default button
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.fileName(), QString("no such dir/?.idx"));
    }

    void closedWithoutCopy_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }

    void closedWithoutCopy()
    {
        QFETCH(bool, escape);
        auto p = loaded(fixtures.xml);
        SubtitleProcessor& proc = *p->processor;
        // In this mode the language list and the palette box are both enabled, so the changes
        // below take effect and there is something to discard.
        proc.outputMode = SubIdx;
        const int language = proc.languageIndex;
        ExportDialog dialog(nullptr, folder.filePath("a.idx"), &proc);
        open(dialog);
        // An offset from the current index is a real change whatever the processor starts with,
        // provided the sum stays within the 180 entries.
        languages(&dialog)->setCurrentIndex(language + 7);
        forcedBox(&dialog)->click();
        pgcEditBox(&dialog)->click();
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            child<QPushButton>(&dialog, "cancelButton")->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(proc.languageIndex, language);
        QCOMPARE(proc.exportForcedOnly, false);
        QCOMPARE(proc.writePGCEditPal, false);
        p->settings->sync();
        QVERIFY(!QSettings(p->iniPath, QSettings::IniFormat).contains("writePGCEditPal"));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(tst_ExportDialog)
#include "tst_ExportDialog.moc"
