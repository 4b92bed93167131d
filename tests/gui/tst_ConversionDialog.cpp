/*
 * Drives the conversion dialog through its widgets and checks three results: what the widgets
 * show, what OK hands to the SubtitleProcessor, and what Store writes to the ini file. A test
 * usually gets a fresh processor from loaded(), writes its members directly, and only then builds
 * the dialog, which takes its starting values from them. The widgets are then edited, a button or
 * key closes the dialog, and the members are compared. Times are integer ticks with 90 to the
 * millisecond, so one frame lasts 3600 ticks at 25 fps, and many expected values are whole
 * multiples of a frame.
 */
#include "ConversionDialog.h"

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

// Kept as exact fractions because the tests compare rates with ==. The literal 29.97 would be a
// different double from 30000/1001. One frame at this rate is 90000 * 1001 / 30000 = 3003 ticks.
const double ntscRate = 30000.0 / 1001.0;
const double filmRate = 24000.0 / 1001.0;
// Background of a field whose text gives no usable value. The alpha byte is part of the constant
// because baseOf() returns rgba().
const QRgb invalidBase = 0xFFE1ACAC;
// Background of a field whose value is usable but does not fall on the frame grid, such as a delay
// of 25.5 ms at 25 fps.
const QRgb snappedBase = 0xFFFFFFC0;

// Every processor member the dialog may write, as text, so that a test can
// show that nothing changed.
QStringList members(const SubtitleProcessor& p)
{
    // 17 significant digits are enough to tell any two doubles apart, so even a change in the last
    // bit of a rate or factor shows up in the text.
    auto d = [](double v) { return QString::number(v, 'g', 17); };
    return {QStringLiteral("convertResolution=%1").arg(p.convertResolution),
            QStringLiteral("resolutionTrg=%1").arg(int(p.resolutionTrg)),
            QStringLiteral("applyMoveAllSettings=%1").arg(p.applyMoveAllSettings),
            QStringLiteral("delayPTS=%1").arg(p.delayPTS),
            QStringLiteral("minTimePTS=%1").arg(p.minTimePTS),
            QStringLiteral("fpsSrc=%1").arg(d(p.fpsSrc)),
            QStringLiteral("fpsTrg=%1").arg(d(p.fpsTrg)),
            QStringLiteral("convertFPS=%1").arg(p.convertFPS),
            QStringLiteral("applyFreeScale=%1").arg(p.applyFreeScale),
            QStringLiteral("fixShortFrames=%1").arg(p.fixShortFrames),
            QStringLiteral("freeScaleX=%1").arg(d(p.freeScaleX)),
            QStringLiteral("freeScaleY=%1").arg(d(p.freeScaleY)),
            QStringLiteral("fpsSrcKnown=%1").arg(p.fpsSrcKnown),
            QStringLiteral("fpsSrcFixed=%1").arg(p.fpsSrcFixed),
            QStringLiteral("forceAllMode=%1").arg(int(p.forceAllMode))};
}

// The conversion members a test starts from.
struct Members {
    // The tests fill this struct with brace lists, which go by position. Reordering the fields
    // would silently swap neighbours of the same type, such as fpsSrc and fpsTrg or freeScaleX and
    // freeScaleY. Members that are not listed here, such as forceAllMode and fpsSrcKnown, are set
    // separately by the tests that need them.
    bool convertResolution;
    Resolution resolutionTrg;
    bool convertFPS;
    double fpsSrc;
    double fpsTrg;
    int delayPTS;
    bool fixShortFrames;
    int minTimePTS;
    bool applyFreeScale;
    double freeScaleX;
    double freeScaleY;
};

// Writes straight to the processor without any snapping or range check, so a test can start from
// values that are off the frame grid. Call it after loaded(), because loading the stream sets the
// source rate, and before the dialog is built.
void setMembers(SubtitleProcessor& p, const Members& m)
{
    p.convertResolution = m.convertResolution;
    p.resolutionTrg = m.resolutionTrg;
    p.convertFPS = m.convertFPS;
    p.fpsSrc = m.fpsSrc;
    p.fpsTrg = m.fpsTrg;
    p.delayPTS = m.delayPTS;
    p.fixShortFrames = m.fixShortFrames;
    p.minTimePTS = m.minTimePTS;
    p.applyFreeScale = m.applyFreeScale;
    p.freeScaleX = m.freeScaleX;
    p.freeScaleY = m.freeScaleY;
}

// The line edit that shows a field's text and colour (a combo box's own).
QLineEdit* editOf(QWidget* field)
{
    // lineEdit() is null for a combo box that is not editable, and baseOf() and type() use the
    // result unchecked. They therefore suit the two rate combos and the plain line edits, but not
    // the resolution or forced-flag combo.
    if (QComboBox* c = qobject_cast<QComboBox*>(field))
        return c->lineEdit();
    return qobject_cast<QLineEdit*>(field);
}

// Reads the colour from the inner line edit, so for a combo box it is the background behind the
// text that counts, not the palette of the combo itself.
QRgb baseOf(QWidget* field)
{
    return editOf(field)->palette().color(QPalette::Base).rgba();
}

// Replaces the field's text by typing, as a user would.
void type(QWidget* field, const QString& keys)
{
    // The dialog sees every intermediate text, not just the last one. Typing "2.5" passes through
    // the empty text, "2", "2." and "2.5", and a valid step on the way can leave its value behind.
    // Tests that need a single change call setText() or setEditText() instead.
    field->setFocus();
    QLineEdit* edit = editOf(field);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, keys);
}

// What the dialog's widgets show.
QStringList shown(QWidget* d)
{
    // Two snapshots of the same dialog can be compared directly, since findChildren() walks the
    // same widget tree in the same order. Colours are not recorded, only text, index, check state
    // and enabled state.
    QStringList out;
    for (QCheckBox* b : d->findChildren<QCheckBox*>())
        out << QStringLiteral("%1 checked=%2 enabled=%3").arg(b->objectName()).arg(b->isChecked()).arg(b->isEnabled());
    for (QComboBox* c : d->findChildren<QComboBox*>())
        out << QStringLiteral("%1 index=%2 text=%3 enabled=%4")
                   .arg(c->objectName())
                   .arg(c->currentIndex())
                   .arg(c->currentText())
                   .arg(c->isEnabled());
    // An editable combo box owns a line edit of its own. Its text is already recorded with the
    // combo, so line edits with a combo box as parent are skipped.
    for (QLineEdit* e : d->findChildren<QLineEdit*>())
        if (!qobject_cast<QComboBox*>(e->parentWidget()))
            out << QStringLiteral("%1 text=%2 enabled=%3").arg(e->objectName(), e->text()).arg(e->isEnabled());
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot it is named after. The helpers above the slots section are not run as tests. The
// fixture folder is shared by all tests, while processors and dialogs are local to each run.
class tst_ConversionDialog : public QObject
{
    Q_OBJECT

    DialogTestSupport::FixtureFolder folder;
    // The default locale is global to the process, so the value found at the start is kept here
    // and put back by cleanup().
    QLocale savedLocale;
    // Numbers the ini files: the first call to loaded() uses session1.ini, the next session2.ini.
    // Settings stored by one test or data row therefore never reach another.
    int sessions = 0;

    // A processor with the Blu-ray fixture loaded (720x576, 25 fps, first
    // caption at 1.0 s) and the given stored settings.
    std::unique_ptr<LoadedProcessor> loaded(const QByteArray& ini = QByteArray(), bool withStream = true)
    {
        // The caller must keep the returned object alive longer than the dialog, which receives
        // raw pointers to its processor and settings. The tests do so by declaring it first, since
        // locals are destroyed in reverse order.
        auto p = std::make_unique<LoadedProcessor>(folder.filePath(QStringLiteral("session%1.ini").arg(++sessions)), ini);
        if (withStream) {
            // An empty string means that loading succeeded. The frame count is checked as well,
            // because the expected values depend on this exact fixture. qFatal() ends the whole
            // run; QVERIFY cannot be used here, as it returns without a value on failure and this
            // function must return a pointer.
            const QString result = p->load(folder.fixtures.bdSup);
            if (!result.isEmpty() || p->processor->frameCount() != 4)
                qFatal("the fixture did not load: %s", qPrintable(result));
        }
        return p;
    }

    // Shows the dialog without blocking, so the test goes on to operate the widgets itself. Being
    // the active window matters for the tests that depend on keyboard focus.
    static void open(ConversionDialog& dialog) { QVERIFY(GuiTestSupport::showActive(&dialog)); }

    // For tests in which an earlier Return key may already have accepted and closed the dialog; OK
    // is then not pressed a second time.
    static void clickOkIfOpen(ConversionDialog& dialog)
    {
        if (dialog.isVisible())
            child<QPushButton>(&dialog, "okButton")->click();
    }

private slots:
    void initTestCase()
    {
        // Comes first so that Qt warnings raised during the rest of the setup count as failures
        // too.
        GuiTestSupport::failOnQtWarnings();
        savedLocale = QLocale();
        // Must run before the first call to loaded(), which takes both its ini path and its stream
        // from this folder. A failure here stops all tests, as Qt Test runs none after a failed
        // initTestCase().
        const QString error = folder.make();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Runs after each test function and each data row, also after a failed one, so germanLocale()
    // cannot leave its locale to later tests.
    void cleanup() { QLocale::setDefault(savedLocale); }

    // Names are what connect-by-name and the user rely on.
    void form_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");

        // The widget's object name also serves as the row name, so a failure names the widget.
        // Leaving out the last argument means that an empty tool tip is expected.
        auto row = [](const char* name, const char* cls, const char* text, const char* tip = "") {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << QString::fromLatin1(text)
                                << QString::fromLatin1(tip);
        };
        row("resolutionGroupBox", "QGroupBox", "Resolution");
        row("moveGroupBox", "QGroupBox", "Move");
        row("framerateGroupBox", "QGroupBox", "Framerate");
        row("scaleGroupBox", "QGroupBox", "Scale");
        row("timesGroupBox", "QGroupBox", "Times");
        row("forcedFlagsGroupBox", "QGroupBox", "Global forced flags");
        row("defaultsGroupBox", "QGroupBox", "Defaults");
        row("buttonsPanel", "QFrame", "");
        // The ampersand marks the keyboard shortcut and is part of the expected text, so moving it
        // to another letter fails the row.
        row("convertResolutionCheckBox", "QCheckBox", "Convert &resolution", "Convert resolution");
        row("resolutionLabel", "QLabel", "Resolution");
        // For combo boxes the text is the current entry. PAL and the two rates of 25 come from the
        // loaded fixture.
        row("resolutionComboBox", "QComboBox", "PAL (720x576)", "Select the target resolution");
        row("applyMoveAllSettingsCheckBox", "QCheckBox", "Apply 'move all' settings",
            "Apply settings for moving captions");
        row("changeFrameRateCheckBox", "QCheckBox", "Change &frame rate",
            "Convert frame rate from FPS Source to FPS target");
        row("sourceFramerateLabel", "QLabel", "FPS Source");
        row("sourceFramerateComboBox", "QComboBox", "25",
            "Set the source frame rate (only needed for frame rate conversion)");
        row("targetFramerateLabel", "QLabel", "FPS Target");
        row("targetFramerateComboBox", "QComboBox", "25", "Set the target frame rate");
        row("scaleCheckBox", "QCheckBox", "&Apply free scaling", "Allow free scaling of subtitles in X and Y direction");
        row("scaleXLabel", "QLabel", "Scale X");
        row("scaleXLineEdit", "QLineEdit", "1", "Set free scaling factor in X direction");
        row("scaleYLabel", "QLabel", "Scale Y");
        row("scaleYLineEdit", "QLineEdit", "1", "Set free scaling factor in Y direction");
        row("delayLabel", "QLabel", "Delay (ms)");
        row("delayLineEdit", "QLineEdit", "0", "Set global delay (in milliseconds) added to all timestamps");
        row("fixTooShortFramesCheckBox", "QCheckBox", "Fix too &short frames",
            "Force a minimum display duration of 'Min Time'");
        row("minTimeLabel", "QLabel", "Min Time (ms)");
        // 520 ms is 46800 ticks, exactly 13 frames at 25 fps. With a fixture of another frame rate
        // this text could differ.
        row("minTimeLineEdit", "QLineEdit", "520", "Set minimum display time for a subtitle");
        row("forceAllLabel", "QLabel", "Force all");
        row("forceFlagsComboBox", "QComboBox", "keep", "Set or clear the forced flag of all captions");
        row("storeButton", "QPushButton", "St&ore", "Store current settings as default");
        row("restoreButton", "QPushButton", "R&estore", "Restore last default settings");
        row("resetButton", "QPushButton", "Rese&t", "Reset defaults");
        row("cancelButton", "QPushButton", "&Cancel", "Lose all changes and use the default values");
        row("okButton", "QPushButton", "&Ok", "Use current values and continue");
    }

    void form()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);

        auto p = loaded();
        ConversionDialog dialog(nullptr, p->processor.get(), p->settings.get());
        QCOMPARE(dialog.windowTitle(), QString("Conversion Options"));
        QVERIFY(dialog.isModal());
        // Without the close hint the window asks for no close button, which leaves OK, Cancel and
        // the Escape key as the ways out that are tested below.
        QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));

        // The lookup is by name only, and the result is checked before it is used in the next
        // step.
        QWidget* w = dialog.findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        // Compares the exact class name, so replacing a widget by a subclass with its own Q_OBJECT
        // fails the row even though it would behave the same.
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
        GuiTestSupport::checkFormWidget(&dialog, name, text, toolTip, QStringLiteral("okButton"));
    }

    void comboItems()
    {
        auto p = loaded();
        ConversionDialog dialog(nullptr, p->processor.get(), p->settings.get());
        auto items = [](QComboBox* c) {
            QStringList out;
            for (int i = 0; i < c->count(); ++i)
                out << c->itemText(i);
            return out;
        };
        // The order matters as much as the texts, because the tests and the dialog use the index
        // as the Resolution value, for example setCurrentIndex(Hd1080) or int(Pal).
        QCOMPARE(items(child<QComboBox>(&dialog, "resolutionComboBox")), resolutionDisplayNames);
        // Other tests rely on this list: rateItemPicked() selects index 4 for 29.97, and
        // rateCombos() expects 7 entries to remain.
        const QStringList rates{"23.975", "23.976", "24", "25", "29.97", "50", "59.94"};
        QCOMPARE(items(child<QComboBox>(&dialog, "sourceFramerateComboBox")), rates);
        QCOMPARE(items(child<QComboBox>(&dialog, "targetFramerateComboBox")), rates);
        QCOMPARE(items(child<QComboBox>(&dialog, "forceFlagsComboBox")), QStringList({"keep", "set all", "clear all"}));
    }

    // Closing the dialog without copying: no stream loaded (OK), Cancel, Escape.
    void closedWithoutCopy_data()
    {
        QTest::addColumn<bool>("withStream");
        QTest::addColumn<QString>("close");
        QTest::addColumn<int>("result");
        // With no captions loaded, OK still closes the dialog as accepted but must copy nothing,
        // so the result code alone does not tell whether settings were taken over.
        QTest::newRow("no captions, OK") << false << "ok" << int(QDialog::Accepted);
        QTest::newRow("Cancel") << true << "cancel" << int(QDialog::Rejected);
        QTest::newRow("Escape") << true << "escape" << int(QDialog::Rejected);
    }

    void closedWithoutCopy()
    {
        QFETCH(bool, withStream);
        QFETCH(QString, close);
        QFETCH(int, result);

        auto p = loaded(QByteArray(), withStream);
        SubtitleProcessor& proc = *p->processor;
        // At 25 fps a frame has 3600 ticks, so snapping 1000 would turn it into 0. Any rounding
        // written back to the processor would show in the comparison.
        proc.delayPTS = 1000;   // off every frame grid
        const QStringList before = members(proc);

        ConversionDialog dialog(nullptr, &proc, p->settings.get());
        // Has to be enabled first, as OK ignores the "move all" box otherwise and a wrongly copied
        // value could not be noticed.
        dialog.enableOptionMove(true);
        open(dialog);
        child<QCheckBox>(&dialog, "convertResolutionCheckBox")->setChecked(true);
        // Picking a resolution may also change the target rate, so this comes before the rates are
        // typed; the typed rates are then the ones in force.
        child<QComboBox>(&dialog, "resolutionComboBox")->setCurrentIndex(Hd1080);
        child<QCheckBox>(&dialog, "changeFrameRateCheckBox")->setChecked(true);
        type(child<QComboBox>(&dialog, "sourceFramerateComboBox"), "ntsc");
        type(child<QComboBox>(&dialog, "targetFramerateComboBox"), "50");
        type(child<QLineEdit>(&dialog, "delayLineEdit"), "200");
        child<QCheckBox>(&dialog, "scaleCheckBox")->setChecked(true);
        type(child<QLineEdit>(&dialog, "scaleXLineEdit"), "1.5");
        child<QComboBox>(&dialog, "forceFlagsComboBox")->setCurrentIndex(1);
        child<QCheckBox>(&dialog, "applyMoveAllSettingsCheckBox")->setChecked(true);

        if (close == "ok")
            child<QPushButton>(&dialog, "okButton")->click();
        else if (close == "cancel")
            child<QPushButton>(&dialog, "cancelButton")->click();
        else
            QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), result);
        // Compares against the snapshot taken before the dialog was built, so a change made by
        // merely opening it would fail as well.
        QCOMPARE(members(proc), before);
    }

    void negativeFirstStart_data()
    {
        QTest::addColumn<QString>("delay");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<int>("delayAfter");
        // The first caption starts at 1000 ms, or 90000 ticks. A delay of -1600 ms is -144000
        // ticks, which gives -54000 and is refused. A delay of -1000 ms gives exactly 0, which is
        // still allowed. Both are whole frames at 25 fps (-40 and -25), so snapping plays no part.
        QTest::newRow("before time 0") << "-1600" << true << 0;
        QTest::newRow("exactly at time 0") << "-1000" << false << -90000;
    }

    void negativeFirstStart()
    {
        QFETCH(QString, delay);
        QFETCH(bool, warned);
        QFETCH(int, delayAfter);

        auto p = loaded();
        ConversionDialog dialog(nullptr, p->processor.get(), p->settings.get());
        open(dialog);
        ModalDriver driver;
        // The dialog under test is itself modal, so the driver is told to leave it alone and deal
        // only with message boxes.
        driver.ignore(&dialog);
        // The answer is arranged before the click on OK that brings up the box. In the other row
        // none is arranged, and the list of boxes must stay empty.
        if (warned)
            driver.answer(QMessageBox::Ok);
        type(child<QLineEdit>(&dialog, "delayLineEdit"), delay);
        child<QPushButton>(&dialog, "okButton")->click();
        QTRY_VERIFY2(driver.done(), qPrintable(driver.report()));

        if (warned) {
            // Exactly one box means that the check runs on OK and not while typing, although
            // typing "-1600" takes several steps.
            QCOMPARE(driver.boxes().size(), 1);
            QCOMPARE(driver.boxes()[0].title, QString("Warning!"));
            // The start time is shown as a clock time, but the delay is given in ticks: -1600 * 90
            // = -144000.
            QCOMPARE(driver.boxes()[0].text, QString("First subpicture has timestamp of 00:00:01.000.\n"
                                                     "Delay value of -144000 is insufficient to correct this."));
            QCOMPARE(driver.boxes()[0].icon, QMessageBox::Warning);
            QCOMPARE(driver.boxes()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            // After the warning the dialog stays open for a correction, and the processor's delay
            // is still untouched, as the last check of this test shows.
            QVERIFY(dialog.isVisible());
        } else {
            QVERIFY(driver.boxes().isEmpty());
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QCOMPARE(p->processor->delayPTS, delayAfter);
    }

    // Without frame-rate conversion the target rate becomes the source rate,
    // and the delay is the dialog's own, not the one re-snapped to that rate.
    void targetRateFollowsSourceWithoutConversion()
    {
        auto p = loaded();
        SubtitleProcessor& proc = *p->processor;
        QCOMPARE(proc.fpsSrc, 25.0);
        proc.convertFPS = false;
        // Differs from the source rate on purpose, so that the change made by OK can be seen.
        proc.fpsTrg = ntscRate;
        proc.delayPTS = 1000;
        ConversionDialog dialog(nullptr, &proc, p->settings.get());
        open(dialog);
        child<QPushButton>(&dialog, "okButton")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // QCOMPARE treats nearly equal doubles as equal. QVERIFY with == demands the identical
        // value, here and wherever rates are checked.
        QVERIFY(proc.fpsTrg == proc.fpsSrc);
        // 1000 ticks is less than half a frame at either rate (3600 or 3003 ticks), so a
        // re-snapped delay would be 0.
        QCOMPARE(proc.delayPTS, 1000);
    }

    // Typing into a field: its colour, and what OK hands to the processor.
    void fields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("pressReturn");
        QTest::addColumn<int>("delayBefore");   // processor's delay in ticks
        QTest::addColumn<QRgb>("base");         // 0: the field's own colour
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<QString>("member");
        QTest::addColumn<double>("value");

        // 25.5 ms is 2295 ticks, or 0.64 of a 3600-tick frame, and rounds up to one frame. The
        // text stays as typed and only the colour tells that the value used is another one.
        QTest::newRow("delay off the grid") << "delayLineEdit" << "25.5" << false << 0 << snappedBase << "25.5"
                                            << "delayPTS" << 3600.0;
        // Return replaces the text by the value in use: 3600 / 90 = 40 ms.
        QTest::newRow("delay off the grid, Return") << "delayLineEdit" << "25.5" << true << 0 << QRgb(0) << "40"
                                                    << "delayPTS" << 3600.0;
        // -80 ms is -7200 ticks, exactly two frames back, so no notice is shown.
        QTest::newRow("delay on the grid") << "delayLineEdit" << "-80" << false << 0 << QRgb(0) << "-80"
                                           << "delayPTS" << -7200.0;
        // The lower limit is 0.5. Neither "0" nor "0.4" is a valid factor, so the starting value
        // of 1 is kept.
        QTest::newRow("scale below the range") << "scaleXLineEdit" << "0.4" << false << 0 << invalidBase << "0.4"
                                               << "freeScaleX" << 1.0;
        // The "2" typed on the way was a valid factor: it stays in force.
        QTest::newRow("scale above the range") << "scaleXLineEdit" << "2.5" << false << 0 << invalidBase << "2.5"
                                               << "freeScaleX" << 2.0;
        // Unlike "2.5", no step on the way is valid, as "3" is already above the limit of 2. The
        // starting value of 1 therefore stays.
        QTest::newRow("scale far above the range") << "scaleXLineEdit" << "3.5" << false << 0 << invalidBase << "3.5"
                                                   << "freeScaleX" << 1.0;
        // Return brings the text back to the factor in force, 2, which is also the upper limit.
        QTest::newRow("scale above the range, Return") << "scaleXLineEdit" << "2.5" << true << 0 << QRgb(0) << "2"
                                                       << "freeScaleX" << 2.0;
        QTest::newRow("scale Y") << "scaleYLineEdit" << "0.75" << false << 0 << QRgb(0) << "0.75"
                                 << "freeScaleY" << 0.75;
        // "nt" is a possible beginning of "ntsc", so the keys are accepted, but it is not yet a
        // rate and the old target of 25 stays.
        QTest::newRow("incomplete rate") << "targetFramerateComboBox" << "nt" << false << 0 << invalidBase << "nt"
                                         << "fpsTrg" << 25.0;
        // Names work as well as numbers. The name remains in the field until Return replaces it by
        // the number, as the next row shows.
        QTest::newRow("rate by name") << "targetFramerateComboBox" << "ntsc" << false << 0 << QRgb(0) << "ntsc"
                                      << "fpsTrg" << ntscRate;
        QTest::newRow("rate by name, Return") << "targetFramerateComboBox" << "ntsc" << true << 0 << QRgb(0)
                                              << "29.97" << "fpsTrg" << ntscRate;
        // A delay of 1000 ticks is a multiple neither of 3600 (25 fps) nor of 3750 (24 fps). The
        // rate itself is accepted; the colour reports that the delay does not fit.
        QTest::newRow("rate with the delay off the old grid")
            << "targetFramerateComboBox" << "24" << false << 1000 << snappedBase << "24" << "fpsTrg" << 24.0;
        QTest::newRow("source rate by name") << "sourceFramerateComboBox" << "pal" << false << 0 << QRgb(0) << "pal"
                                             << "fpsSrc" << 25.0;
        // The short text 23.976 stands for 24000/1001, and the comparison with filmRate is exact.
        QTest::newRow("source rate, Return") << "sourceFramerateComboBox" << "23.976" << true << 0 << QRgb(0)
                                             << "23.976" << "fpsSrc" << filmRate;
        // 530 ms is 47700 ticks, or 13.25 frames at 25 fps, and is rounded to 13 frames, 46800
        // ticks. Unlike the delay, the field keeps its own colour although the value was changed.
        QTest::newRow("minimum time snapped") << "minTimeLineEdit" << "530" << false << 0 << QRgb(0) << "530"
                                              << "minTimePTS" << 46800.0;
        QTest::newRow("minimum time, Return") << "minTimeLineEdit" << "530" << true << 0 << QRgb(0) << "520"
                                              << "minTimePTS" << 46800.0;
    }

    void fields()
    {
        QFETCH(QString, field);
        QFETCH(QString, keys);
        QFETCH(bool, pressReturn);
        QFETCH(int, delayBefore);
        QFETCH(QRgb, base);
        QFETCH(QString, textAfter);
        QFETCH(QString, member);
        QFETCH(double, value);

        auto p = loaded();
        SubtitleProcessor& proc = *p->processor;
        // Without conversion OK would overwrite the target rate with the source rate, and the
        // target rate rows could not be checked.
        proc.convertFPS = true;
        // Set away from the fixture's 25 so that the "pal" row proves a change; otherwise 25 would
        // be there already.
        proc.fpsSrc = 24.0;
        // Free scaling must be on, because OK does not copy the factors while it is off. The line
        // below likewise turns on the option that the minimum time belongs to.
        proc.applyFreeScale = true;
        proc.fixShortFrames = true;
        proc.delayPTS = delayBefore;
        ConversionDialog dialog(nullptr, &proc, p->settings.get());
        open(dialog);
        QWidget* w = child<QWidget>(&dialog, qPrintable(field));
        // The normal colour depends on the style and palette in use, so it is read before typing
        // instead of being fixed in a constant.
        const QRgb own = baseOf(w);

        type(w, keys);
        // The colour column is compared only in rows without Return, since Return closes the
        // dialog.
        if (pressReturn) {
            QTest::keyClick(w, Qt::Key_Return);
            QVERIFY(!dialog.isVisible());   // Return also pressed OK
        } else {
            QCOMPARE(baseOf(w), base ? base : own);
        }
        QCOMPARE(editOf(w)->text(), textAfter);
        clickOkIfOpen(dialog);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        // Ticks are held as doubles here so that one column serves all members. Each 32-bit
        // integer fits a double exactly, so == remains valid.
        const QMap<QString, double> after{{"delayPTS", proc.delayPTS},   {"minTimePTS", proc.minTimePTS},
                                          {"freeScaleX", proc.freeScaleX}, {"freeScaleY", proc.freeScaleY},
                                          {"fpsTrg", proc.fpsTrg},       {"fpsSrc", proc.fpsSrc}};
        QVERIFY2(after.value(member) == value,
                 qPrintable(QStringLiteral("%1 = %2").arg(member).arg(after.value(member), 0, 'g', 17)));
    }

    // A number that is no time: red, and nothing changes (also not in Store).
    void delayOutOfRange_data()
    {
        QTest::addColumn<QString>("text");
        // Parses as a number, but is far too large for the integer that holds the ticks.
        QTest::newRow("1e300") << "1e300";
        // 23860930 * 90 = 2147483700, just above the 32-bit maximum of 2147483647. One millisecond
        // less gives 2147483610 and would still fit.
        QTest::newRow("beyond 32-bit ticks") << "23860930";
        QTest::newRow("below 32-bit ticks") << "-23860930";
    }

    void delayOutOfRange()
    {
        QFETCH(QString, text);
        auto p = loaded();
        p->processor->delayPTS = 7200;
        ConversionDialog dialog(nullptr, p->processor.get(), p->settings.get());
        open(dialog);
        QLineEdit* delay = child<QLineEdit>(&dialog, "delayLineEdit");
        // Set in one step on purpose. Typed key by key, the shorter beginnings such as "2" or "23"
        // would be valid delays and would replace the 7200 that must survive.
        delay->setText(text);
        QCOMPARE(baseOf(delay), invalidBase);
        child<QPushButton>(&dialog, "storeButton")->click();
        // Store leaves the key out altogether instead of writing a clipped or older delay.
        QVERIFY(!QSettings(p->iniPath, QSettings::IniFormat).contains("delayPTS"));
        delay->setFocus();
        QTest::keyClick(delay, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Return accepts the dialog even though the field is invalid, and the last valid delay is
        // what the processor keeps.
        QCOMPARE(p->processor->delayPTS, 7200);
    }

    // Losing the focus never normalises a field; only Return does.
    void focusOutKeepsText()
    {
        auto p = loaded();
        ConversionDialog dialog(nullptr, p->processor.get(), p->settings.get());
        open(dialog);
        QLineEdit* delay = child<QLineEdit>(&dialog, "delayLineEdit");
        type(delay, "25.5");
        // Moves the focus to another widget of the same dialog, so the field loses it while the
        // dialog stays open.
        child<QCheckBox>(&dialog, "changeFrameRateCheckBox")->setFocus();
        QTRY_VERIFY(!delay->hasFocus());
        QCOMPARE(delay->text(), QString("25.5"));
        QCOMPARE(baseOf(delay), snappedBase);
        QVERIFY(dialog.isVisible());
    }

    // Numbers are read in the C locale whatever the user's locale; a comma
    // is refused rather than read as a group separator.
    void germanLocale()
    {
        // Set before the dialog is built, because widgets pick up the default locale when they are
        // created. In German the comma is the decimal sign and the dot groups digits.
        QLocale::setDefault(QLocale(QLocale::German));
        auto p = loaded();
        ConversionDialog dialog(nullptr, p->processor.get(), p->settings.get());
        open(dialog);
        QLineEdit* delay = child<QLineEdit>(&dialog, "delayLineEdit");
        type(delay, "25.5");
        QCOMPARE(delay->text(), QString("25.5"));
        QCOMPARE(baseOf(delay), snappedBase);
        // The comma key is refused while the digits around it are accepted, so "1,5" leaves "15".
        type(delay, "1,5");
        QCOMPARE(delay->text(), QString("15"));
    }

    void rateCombos()
    {
        auto p = loaded();
        p->processor->convertFPS = true;
        ConversionDialog dialog(nullptr, p->processor.get(), p->settings.get());
        open(dialog);
        QComboBox* target = child<QComboBox>(&dialog, "targetFramerateComboBox");
        QComboBox* source = child<QComboBox>(&dialog, "sourceFramerateComboBox");
        for (QComboBox* c : {source, target}) {
            // Qt gives an editable combo box a completer by default, which would fill in text
            // while the user types. The dialog must have removed it.
            QVERIFY(!c->completer());
            type(c, "50");
            // "50" is complete and no rate starts with "50x", so the key must be refused and the
            // text stay as it is.
            QTest::keyClicks(c->lineEdit(), "x");
            QCOMPARE(c->currentText(), QString("50"));
        }
        type(target, "ntsc");
        QTest::keyClick(target, Qt::Key_Return);
        // By default an editable combo box adds the typed text to its list on Return. "ntsc" must
        // not turn up as an eighth entry.
        QCOMPARE(target->count(), 7);
        QCOMPARE(source->count(), 7);
    }

    // A pick runs the rate check twice (text, then index): the first run
    // tests the delay against the old grid, the second against the picked
    // one, and the second decides the colour. The members end the same.
    void rateItemPicked_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<QRgb>("base");   // 0: the combo's own colour
        // 3600 ticks is one frame at 25 fps but no multiple of 3003, the frame length at 29.97
        // fps. The next row is the reverse: 3003 fits the picked rate and not the old one, so no
        // colour may remain.
        QTest::newRow("on the old grid only") << 3600 << snappedBase;
        QTest::newRow("on the picked grid only") << 3003 << QRgb(0);
    }

    void rateItemPicked()
    {
        QFETCH(int, delay);
        QFETCH(QRgb, base);
        auto p = loaded();
        p->processor->convertFPS = true;
        p->processor->delayPTS = delay;
        // With the minimum time out of play, only the delay can cause the colour.
        p->processor->minTimePTS = 0;   // on every grid
        ConversionDialog dialog(nullptr, p->processor.get(), p->settings.get());
        open(dialog);
        QComboBox* target = child<QComboBox>(&dialog, "targetFramerateComboBox");
        const QRgb own = baseOf(target);
        target->setCurrentIndex(4);
        QCOMPARE(target->currentText(), QString("29.97"));
        QCOMPARE(baseOf(target), base ? base : own);
        child<QPushButton>(&dialog, "okButton")->click();
        QVERIFY(p->processor->fpsTrg == ntscRate);
        // The colour is a notice only. The delay is expected back unchanged in both rows, even the
        // 3600 that does not fit the new rate.
        QCOMPARE(p->processor->delayPTS, delay);
    }

    void store_data()
    {
        // Each action is split at the first "=" into a widget name and its value. The value is
        // true or false for a check box, an index for a fixed combo box, and text for the rest.
        QTest::addColumn<QStringList>("actions");   // object=value
        QTest::addColumn<QVariantMap>("keys");      // invalid value: key absent

        // A default QVariant is invalid, which store() reads as "this key must not be in the
        // file".
        const QVariant absent;
        QTest::newRow("resolution conversion")
            << QStringList{"convertResolutionCheckBox=true", "resolutionComboBox=1"}
            << QVariantMap{{"convertResolution", true}, {"resolutionTrg", "PAL (720x576)"}};
        // The target resolution is written only together with an active conversion.
        QTest::newRow("no resolution conversion")
            << QStringList{"convertResolutionCheckBox=false"}
            << QVariantMap{{"convertResolution", false}, {"resolutionTrg", absent}};
        // The target rate is stored even without conversion, the source rate only with it. "24p"
        // is another accepted name, for 24000/1001.
        QTest::newRow("no frame-rate conversion")
            << QStringList{"changeFrameRateCheckBox=false", "targetFramerateComboBox=24p"}
            << QVariantMap{{"convertFPS", false}, {"fpsTrg", filmRate}, {"fpsSrc", absent}};
        QTest::newRow("frame-rate conversion")
            << QStringList{"changeFrameRateCheckBox=true", "sourceFramerateComboBox=ntsc", "targetFramerateComboBox=50"}
            << QVariantMap{{"convertFPS", true}, {"fpsSrc", ntscRate}, {"fpsTrg", 50.0}};
        // Neither "nt" nor 0 is a usable rate, so both keys are left out, while the conversion
        // flag is still stored.
        QTest::newRow("unknown rates")
            << QStringList{"changeFrameRateCheckBox=true", "sourceFramerateComboBox=nt", "targetFramerateComboBox=0"}
            << QVariantMap{{"convertFPS", true}, {"fpsSrc", absent}, {"fpsTrg", absent}};
        QTest::newRow("delay") << QStringList{"delayLineEdit=25.5"} << QVariantMap{{"delayPTS", 3600}};
        // A lone minus sign is allowed as the start of a number but has no value. One unusable
        // field must not keep the other settings from being stored.
        QTest::newRow("delay not a number") << QStringList{"delayLineEdit=-"}
                                            << QVariantMap{{"delayPTS", absent}, {"fixShortFrames", false}};
        // 520 ms is 46800 ticks, exactly 13 frames at 25 fps.
        QTest::newRow("minimum time cut to whole ms")
            << QStringList{"fixTooShortFramesCheckBox=true", "minTimeLineEdit=520.7"}
            << QVariantMap{{"fixShortFrames", true}, {"minTimePTS", 46800}};
        QTest::newRow("free scaling")
            << QStringList{"scaleCheckBox=true", "scaleXLineEdit=1.5", "scaleYLineEdit=0.8"}
            << QVariantMap{{"applyFreeScale", true}, {"freeScaleX", 1.5}, {"freeScaleY", 0.8}};
        // Store limits the factors to the range 0.5 to 2, so 3 becomes 2 and 0.1 becomes 0.5. The
        // fields keep the typed text.
        QTest::newRow("free scaling clamped")
            << QStringList{"scaleCheckBox=true", "scaleXLineEdit=3", "scaleYLineEdit=0.1"}
            << QVariantMap{{"applyFreeScale", true}, {"freeScaleX", 2.0}, {"freeScaleY", 0.5}};
        QTest::newRow("no free scaling")
            << QStringList{"scaleCheckBox=false", "scaleXLineEdit=1.5"}
            << QVariantMap{{"applyFreeScale", false}, {"freeScaleX", absent}, {"freeScaleY", absent}};
    }

    void store()
    {
        QFETCH(QStringList, actions);
        QFETCH(QVariantMap, keys);

        auto p = loaded();
        const QStringList before = members(*p->processor);
        ConversionDialog dialog(nullptr, p->processor.get(), p->settings.get());
        open(dialog);
        for (const QString& a : actions) {
            const QString name = a.section('=', 0, 0);
            const QString value = a.section('=', 1);
            QWidget* w = child<QWidget>(&dialog, qPrintable(name));
            // The order of the casts decides how the value is read. Editable combos are tried
            // before fixed ones, because setCurrentIndex() with a rate text would select the wrong
            // entry.
            if (auto* b = qobject_cast<QCheckBox*>(w))
                b->setChecked(value == "true");
            else if (auto* c = qobject_cast<QComboBox*>(w); c && c->isEditable())
                c->setEditText(value);
            else if (auto* c = qobject_cast<QComboBox*>(w))
                c->setCurrentIndex(value.toInt());
            else
                qobject_cast<QLineEdit*>(w)->setText(value);
        }
        // Taken after the edits, so the comparison below shows that Store itself neither reformats
        // nor corrects what the user entered.
        const QStringList shownBefore = shown(&dialog);
        child<QPushButton>(&dialog, "storeButton")->click();

        // Store writes to the file only; the processor gets the values when OK is pressed.
        QCOMPARE(members(*p->processor), before);
        QCOMPARE(shown(&dialog), shownBefore);
        const QSettings onDisk(p->iniPath, QSettings::IniFormat);
        for (auto k = keys.cbegin(); k != keys.cend(); ++k) {
            const QVariant want = k.value();
            if (!want.isValid()) {
                QVERIFY2(!onDisk.contains(k.key()), qPrintable(k.key()));
                continue;
            }
            QVERIFY2(onDisk.contains(k.key()), qPrintable(k.key()));
            const QVariant got = onDisk.value(k.key());
            // Doubles must survive the trip through the ini text without losing a bit. Other types
            // are compared as strings, because that is how an ini file gives them back.
            if (want.typeId() == QMetaType::Double)
                QVERIFY2(got.toDouble() == want.toDouble(), qPrintable(k.key() + "=" + got.toString()));
            else
                QCOMPARE(got.toString(), want.toString());
        }
        // OK applies what Store computed.
        child<QPushButton>(&dialog, "okButton")->click();
        // Applies only to rows that expect a minimum time. For the others value() returns an
        // invalid QVariant and nothing is checked.
        if (keys.value("minTimePTS").isValid())
            QCOMPARE(p->processor->minTimePTS, keys.value("minTimePTS").toInt());
    }

    void restoreGoodValues()
    {
        auto p = loaded("[General]\nconvertResolution=true\nresolutionTrg=NTSC (720x480)\nconvertFPS=true\n"
                        "fpsTrg=23.976023976024\ndelayPTS=7200\nfixShortFrames=true\nminTimePTS=90000\n"
                        "applyFreeScale=true\nfreeScaleX=1.5\nfreeScaleY=0.75\n");
        // The processor read the file when it was made; give it other values.
        SubtitleProcessor& proc = *p->processor;
        // Every value except the source rate differs from the file, so a widget that Restore
        // forgot would show the wrong one. The source rate is not in the file and stays as loaded.
        setMembers(proc, {false, Pal, false, proc.fpsSrc, 25.0, 0, false, 45000, false, 1.0, 1.0});
        // The file has no key for the forced flags. The check for index 2 below shows that Restore
        // leaves this choice alone.
        proc.forceAllMode = ForceAllMode::Clear;

        ConversionDialog dialog(nullptr, &proc, p->settings.get());
        open(dialog);
        child<QPushButton>(&dialog, "restoreButton")->click();
        QCOMPARE(child<QCheckBox>(&dialog, "convertResolutionCheckBox")->isChecked(), true);
        QCOMPARE(child<QComboBox>(&dialog, "resolutionComboBox")->currentIndex(), int(Ntsc));
        QVERIFY(child<QComboBox>(&dialog, "resolutionComboBox")->isEnabled());
        QCOMPARE(child<QCheckBox>(&dialog, "changeFrameRateCheckBox")->isChecked(), true);
        QVERIFY(child<QComboBox>(&dialog, "sourceFramerateComboBox")->isEnabled());
        QCOMPARE(child<QComboBox>(&dialog, "targetFramerateComboBox")->currentText(), QString("23.976"));
        // 7200 ticks / 90 = 80 ms. In the same way, the stored 90000 ticks give the 1000 ms
        // expected below.
        QCOMPARE(child<QLineEdit>(&dialog, "delayLineEdit")->text(), QString("80"));
        QCOMPARE(child<QCheckBox>(&dialog, "fixTooShortFramesCheckBox")->isChecked(), true);
        QCOMPARE(child<QLineEdit>(&dialog, "minTimeLineEdit")->text(), QString("1000"));
        QVERIFY(child<QLineEdit>(&dialog, "minTimeLineEdit")->isEnabled());
        QCOMPARE(child<QCheckBox>(&dialog, "scaleCheckBox")->isChecked(), true);
        QCOMPARE(child<QLineEdit>(&dialog, "scaleXLineEdit")->text(), QString("1.5"));
        QCOMPARE(child<QLineEdit>(&dialog, "scaleYLineEdit")->text(), QString("0.75"));
        QCOMPARE(child<QComboBox>(&dialog, "forceFlagsComboBox")->currentIndex(), 2);

        child<QPushButton>(&dialog, "okButton")->click();
        // The file holds 23.976023976024, which is not the same double as 24000/1001. The exact
        // comparison shows that the dialog takes it for the known rate.
        QVERIFY(proc.fpsTrg == filmRate);
        QCOMPARE(proc.resolutionTrg, Ntsc);
        // A frame at 23.976 fps has 3753.75 ticks, so neither 7200 nor 90000 is a whole number of
        // frames. Restored times are expected back as stored, without snapping.
        QCOMPARE(proc.delayPTS, 7200);
        QCOMPARE(proc.minTimePTS, 90000);
        QCOMPARE(proc.freeScaleX, 1.5);
    }

    // Stored values that cannot be used leave the processor's current ones
    // (not the dialog's edited ones) in the widgets.
    void restoreBadValues_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("unknown resolution") << QByteArray("convertResolution=true\nresolutionTrg=8K\n");
        QTest::newRow("rate 0") << QByteArray("convertFPS=true\nfpsSrc=0\nfpsTrg=0\n");
        // "nan" can be parsed as a number, yet every ordered comparison with it is false, so a
        // test for "too small or too large" alone would let it through.
        QTest::newRow("rate nan") << QByteArray("fpsTrg=nan\n");
        QTest::newRow("rate -25") << QByteArray("fpsTrg=-25\n");
        QTest::newRow("rate 1e9") << QByteArray("fpsTrg=1e9\n");
        // A stored factor outside the range is dropped, not limited to 2 as Store does with a
        // typed one. "abc" is no number at all.
        QTest::newRow("scale 10 and abc") << QByteArray("applyFreeScale=true\nfreeScaleX=10\nfreeScaleY=abc\n");
        // 99999999999 exceeds the 32-bit maximum of 2147483647, and a minimum time cannot be
        // negative.
        QTest::newRow("delay beyond 32 bits") << QByteArray("delayPTS=99999999999\nminTimePTS=-5\n");
        // Neither true nor false, so each flag must keep the processor's current value.
        QTest::newRow("flags maybe") << QByteArray("convertFPS=maybe\nconvertResolution=maybe\n"
                                                   "applyFreeScale=maybe\nfixShortFrames=maybe\n");
        QTest::newRow("no keys") << QByteArray();
    }

    void restoreBadValues()
    {
        QFETCH(QByteArray, ini);
        auto p = loaded("[General]\n" + ini);
        SubtitleProcessor& proc = *p->processor;
        // Every flag is on and every value is usable, so each one could be kept. The rates are not
        // those of the fixture, which makes a fallback to defaults visible.
        setMembers(proc, {true, Hd720, true, 24.0, 50.0, 7200, true, 54000, true, 1.25, 0.75});
        proc.fpsSrcKnown = false;

        ConversionDialog dialog(nullptr, &proc, p->settings.get());
        open(dialog);
        // Taken before any edit, so it records the processor's current values, which are what
        // Restore must bring back.
        const QStringList expected = shown(&dialog);
        QCOMPARE(child<QComboBox>(&dialog, "targetFramerateComboBox")->currentText(), QString("50"));

        type(child<QComboBox>(&dialog, "sourceFramerateComboBox"), "59.94");
        // Reset changes the delay, minimum time, scaling and forced flags in one go. It comes
        // before the scale edits because it also turns free scaling off.
        child<QPushButton>(&dialog, "resetButton")->click();
        child<QCheckBox>(&dialog, "convertResolutionCheckBox")->setChecked(false);
        child<QComboBox>(&dialog, "resolutionComboBox")->setCurrentIndex(0);
        child<QCheckBox>(&dialog, "changeFrameRateCheckBox")->setChecked(false);
        child<QCheckBox>(&dialog, "scaleCheckBox")->setChecked(true);
        type(child<QLineEdit>(&dialog, "scaleXLineEdit"), "2");
        type(child<QLineEdit>(&dialog, "scaleYLineEdit"), "2");
        // Makes sure that the edits had an effect. Otherwise the comparison after Restore would
        // pass even if the button did nothing.
        QVERIFY(shown(&dialog) != expected);

        child<QPushButton>(&dialog, "restoreButton")->click();
        QCOMPARE(shown(&dialog), expected);
        // A failed name lookup could leave the combo without a selection, which would be index -1.
        const int r = child<QComboBox>(&dialog, "resolutionComboBox")->currentIndex();
        QVERIFY(r >= 0 && r <= 4);
    }

    void reset()
    {
        auto p = loaded();
        SubtitleProcessor& proc = *p->processor;
        setMembers(proc, {true, Hd1080, true, ntscRate, 50.0, 18000, true, 90000, true, 1.5, 0.8});
        proc.forceAllMode = ForceAllMode::Set;

        ConversionDialog dialog(nullptr, &proc, p->settings.get());
        open(dialog);
        // An empty delay is invalid. This shows that Reset also clears the red colour and not only
        // the text.
        child<QLineEdit>(&dialog, "delayLineEdit")->clear();
        QCOMPARE(baseOf(child<QLineEdit>(&dialog, "delayLineEdit")), invalidBase);
        child<QPushButton>(&dialog, "resetButton")->click();

        // Reset leaves the resolution settings and the frame-rate switch as they were; the checks
        // below show which settings it does change.
        QCOMPARE(child<QCheckBox>(&dialog, "convertResolutionCheckBox")->isChecked(), true);
        QCOMPARE(child<QComboBox>(&dialog, "resolutionComboBox")->currentIndex(), int(Hd1080));
        QCOMPARE(child<QCheckBox>(&dialog, "changeFrameRateCheckBox")->isChecked(), true);
        QCOMPARE(child<QComboBox>(&dialog, "sourceFramerateComboBox")->currentText(), QString("29.97"));
        // The target rate was 50 and is now equal to the source rate, which Reset keeps.
        QCOMPARE(child<QComboBox>(&dialog, "targetFramerateComboBox")->currentText(), QString("29.97"));
        QCOMPARE(child<QLineEdit>(&dialog, "delayLineEdit")->text(), QString("0"));
        QVERIFY(baseOf(child<QLineEdit>(&dialog, "delayLineEdit")) != invalidBase);
        QCOMPARE(child<QCheckBox>(&dialog, "fixTooShortFramesCheckBox")->isChecked(), false);
        QCOMPARE(child<QLineEdit>(&dialog, "minTimeLineEdit")->text(), QString("500"));
        QVERIFY(!child<QLineEdit>(&dialog, "minTimeLineEdit")->isEnabled());
        QCOMPARE(child<QCheckBox>(&dialog, "scaleCheckBox")->isChecked(), false);
        // The factors remain visible after free scaling is switched off, but their fields are
        // disabled.
        QCOMPARE(child<QLineEdit>(&dialog, "scaleXLineEdit")->text(), QString("1.5"));
        QCOMPARE(child<QLineEdit>(&dialog, "scaleYLineEdit")->text(), QString("0.8"));
        QVERIFY(!child<QLineEdit>(&dialog, "scaleXLineEdit")->isEnabled());
        QCOMPARE(child<QComboBox>(&dialog, "forceFlagsComboBox")->currentIndex(), 0);

        child<QPushButton>(&dialog, "okButton")->click();
        QVERIFY(proc.fpsTrg == ntscRate);
        QCOMPARE(proc.delayPTS, 0);
        // 500 ms is 45000 ticks, which is no multiple of the 3003-tick frame at 29.97 fps. The
        // default is expected as it is, without snapping.
        QCOMPARE(proc.minTimePTS, 45000);
        QCOMPARE(proc.applyFreeScale, false);
        QCOMPARE(proc.freeScaleX, 1.5);   // not copied while free scaling is off
        QCOMPARE(proc.forceAllMode, ForceAllMode::Keep);
    }

    void moveAllOption_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("after");
        QTest::newRow("not enabled by the caller") << false << false;
        QTest::newRow("enabled by the caller") << true << true;
    }

    void moveAllOption()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, after);
        auto p = loaded();
        ConversionDialog dialog(nullptr, p->processor.get(), p->settings.get());
        QCheckBox* box = child<QCheckBox>(&dialog, "applyMoveAllSettingsCheckBox");
        // The option starts disabled and unchecked; only a call to enableOptionMove(true) makes it
        // available.
        QVERIFY(!box->isEnabled());
        QVERIFY(!box->isChecked());
        dialog.enableOptionMove(enabled);
        open(dialog);
        // setChecked() also works on a disabled box, so in the first row the box gets checked
        // without being available. OK must then still leave the processor's setting off.
        box->setChecked(true);
        child<QPushButton>(&dialog, "okButton")->click();
        QCOMPARE(p->processor->applyMoveAllSettings, after);
    }

    void resolutionChange_data()
    {
        QTest::addColumn<bool>("followsSource");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<QString>("targetText");
        QTest::addColumn<double>("fpsTrg");
        // The fixture runs at 25 fps, so a target of 29.97 can only come from the chosen
        // resolution. In the last row the same resolution leaves 25, because the target follows
        // the source.
        QTest::newRow("NTSC, own default rate") << false << int(Ntsc) << "29.97" << ntscRate;
        QTest::newRow("1080p, own default rate") << false << int(Hd1080) << "23.976" << filmRate;
        QTest::newRow("NTSC, rate follows the source") << true << int(Ntsc) << "25" << 25.0;
    }

    void resolutionChange()
    {
        QFETCH(bool, followsSource);
        QFETCH(int, resolution);
        QFETCH(QString, targetText);
        QFETCH(double, fpsTrg);
        auto p = loaded();
        // Both settings are made before the dialog is built. Conversion must be on, since OK would
        // otherwise replace the target rate by the source rate and hide the effect.
        p->processor->fpsTrgFollowsSrc = followsSource;
        p->processor->convertFPS = true;
        ConversionDialog dialog(nullptr, p->processor.get(), p->settings.get());
        open(dialog);
        child<QCheckBox>(&dialog, "convertResolutionCheckBox")->setChecked(true);
        // The combo shows PAL at first, so each row makes a real change of index. Selecting the
        // current entry again would not emit the change signal.
        child<QComboBox>(&dialog, "resolutionComboBox")->setCurrentIndex(resolution);
        QCOMPARE(child<QComboBox>(&dialog, "targetFramerateComboBox")->currentText(), targetText);
        child<QPushButton>(&dialog, "okButton")->click();
        QCOMPARE(int(p->processor->resolutionTrg), resolution);
        QVERIFY(p->processor->fpsTrg == fpsTrg);
    }

    // The resolution shown before conversion is switched on is the source's.
    void resolutionFromSource()
    {
        auto p = loaded();
        // The stored target is deliberately not the resolution of the stream, so the test can tell
        // which of the two is shown.
        p->processor->convertResolution = false;
        p->processor->resolutionTrg = Hd1080;
        ConversionDialog dialog(nullptr, p->processor.get(), p->settings.get());
        // The dialog is never opened here, so the constructor alone must have filled the combo.
        // The fixture is 720x576, hence Pal.
        QCOMPARE(child<QComboBox>(&dialog, "resolutionComboBox")->currentIndex(), int(Pal));
        QVERIFY(!child<QComboBox>(&dialog, "resolutionComboBox")->isEnabled());
    }
};

// Provides main() with the application object that widgets need. The include after it is required
// because the Q_OBJECT class is declared in a .cpp file, so its generated code has to be compiled
// here.
QTEST_MAIN(tst_ConversionDialog)
#include "tst_ConversionDialog.moc"
