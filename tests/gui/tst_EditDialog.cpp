/*
 * Drives the caption editing dialog through its fields, buttons, sliders and check boxes and
 * follows each value through three places: the widget, the dialog's working copy and the caption
 * stored in the processor. Edits change the working copy; saving, "Ok" or a storing skip carries
 * them to the processor, while "Cancel" or a plain skip drops them. initTestCase writes the
 * fixtures and first proves that they load with the times and places the test rows hold as plain
 * numbers. Each test builds its own ProcessorLog, so a changed caption does not leak into the next
 * test.
 */
#include "CaptionDecoders.h"
#include "ConformanceFixtures.h"
#include "EditDialog.h"
#include "EditPane.h"
#include "FrameRates.h"
#include "GuiTestSupport.h"
#include "ModalDriver.h"
#include "ProcessorLog.h"
#include "TimeCodes.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

using Caption = ConformanceFixtures::Caption;

// How a field shows the text typed into it.
enum Colour { Normal, Yellow, Red };

// Reads the colour from the field's palette. The alpha is part of the comparison, and a base
// colour other than these two exact values counts as Normal.
Colour colourOf(const QLineEdit* edit)
{
    const QRgb base = edit->palette().color(QPalette::Base).rgba();
    return base == 0xFFE1ACAC ? Red : base == 0xFFFFFFC0 ? Yellow : Normal;
}

// Searches the whole widget tree below the dialog; the result is null when no child has both this
// type and this object name.
template <class T>
T* child(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QLatin1String(name));
}

// Builds the object name from its stem, so "startTime" finds startTimeLineEdit. The test rows can
// then name a field by the stem alone.
QLineEdit* field(QWidget* dialog, const QString& which)
{
    return dialog->findChild<QLineEdit*>(which + QStringLiteral("LineEdit"));
}

QPushButton* button(QWidget* dialog, const char* name)
{
    return child<QPushButton>(dialog, name);
}


// Counts clearly red pixels. The limits leave room for blended edges, so a pixel need not be pure
// red to count.
int countRed(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb c = argb.pixel(x, y);
            // The condition is a bool and adds 0 or 1.
            n += qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
        }
    return n;
}

} // namespace

// The dialog that edits one caption: its times, position, flags and erase
// patches, on a processor that loaded a fixture in the test's thread.
class tst_EditDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The working directory before the run; cleanupTestCase goes back to it before the temporary
    // folder is removed.
    QString saved;
    QString pal;      // Blu-ray SUP, 720 x 576 at 25 fps, the standard captions
    QString xml;      // the same as BDN XML with PNG images
    QString hd;       // Blu-ray SUP, 1920 x 1080, the full HD captions

private slots:
    void initTestCase()
    {
        GuiTestSupport::failOnQtWarnings();
        saved = QDir::currentPath();
        // From here on, relative paths such as "erased" and "gone-3" lie in the temporary folder.
        QVERIFY(QDir::setCurrent(dir.path()));
        // The standard set gets a subfolder of its own, because conversionFails copies all the
        // files that lie beside the XML.
        const ConformanceFixtures::FixtureSet set = ConformanceFixtures::makeAll(dir.filePath(QStringLiteral("pal")));
        QVERIFY2(set.error.isEmpty(), qPrintable(set.error));
        pal = set.bdSup;
        xml = set.xml;
        hd = ConformanceFixtures::writeFullHdSup(dir.path());
        QVERIFY(!hd.isEmpty());

        // The times and places the rows below count on.
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        // Times count 90000 ticks to the second, so a frame at 25 fps is 40 ms or 3600 ticks. The
        // snapped times in the rows below are multiples of that.
        QCOMPARE(log.processor.fpsTrg, 25.0);
        const QVector<Caption>& c = ConformanceFixtures::captions();
        QCOMPARE(log.processor.targetCaptions.size(), c.size());
        for (int i = 0; i < c.size(); ++i) {
            const Subpicture* t = log.processor.targetCaption(i);
            // A QPoint serves as a pair of numbers here, so that a failure prints both times at
            // once.
            QCOMPARE(QPoint(t->startTime, t->endTime), QPoint(c[i].start, c[i].end));
            QCOMPARE(QRect(t->x, t->y, t->width, t->height), c[i].rect);
        }
        ProcessorLog hdLog;
        QCOMPARE(hdLog.load(hd), QString());
        for (int i = 0; i < ConformanceFixtures::fullHdCaptions().size(); ++i) {
            const Subpicture* t = hdLog.processor.targetCaption(i);
            QCOMPARE(QRect(t->x, t->y, t->width, t->height), ConformanceFixtures::fullHdCaptions()[i].rect);
            // topAndBottom computes its slider values from this height.
            QCOMPARE(t->screenHeight, 1080);
        }
    }
    void cleanupTestCase() { QDir::setCurrent(saved); }

    void form_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");

        // The text the form itself brings along: form() loads no caption. Once one is loaded the
        // label reads like "Frame 1 of 4", as navigation() checks.
        QTest::newRow("") << "infoLabel" << "9999 of 9999" << "";
        QTest::newRow("") << "storePreviousButton" << "<" << "Store changes and skip to previous frame";
        QTest::newRow("") << "storeNextButton" << ">" << "Store changes and skip to next frame";
        // Shows the same "<" as storePreviousButton; the object name and the tool tip are what
        // tell the storing button from the one that drops the edits.
        QTest::newRow("") << "previousButton" << "<" << "Lose changes and skip to previous frame";
        QTest::newRow("") << "nextButton" << ">" << "Lose changes and skip to next frame";
        QTest::newRow("") << "verticalSlider" << "" << "Move subtitle vertically";
        QTest::newRow("") << "horizontalSlider" << "" << "Move subtitle horizontally";
        QTest::newRow("") << "groupBox" << "Times" << "";
        QTest::newRow("") << "startTimeLabel" << "Start Time" << "";
        QTest::newRow("") << "startTimeLineEdit" << "" << "Set start time of subtitle";
        QTest::newRow("") << "endTimeLabel" << "End Time" << "";
        QTest::newRow("") << "endTimeLineEdit" << "" << "Set end time of subtitle";
        QTest::newRow("") << "durationLabel" << "Duration (ms)" << "";
        QTest::newRow("") << "durationLineEdit" << "" << "Set display duration of subtitle in milliseconds";
        // The ampersand marks the mnemonic letter, here N, since M already belongs to "&Max".
        QTest::newRow("") << "minButton" << "Mi&n" << "Set minimum duration";
        QTest::newRow("") << "maxButton" << "&Max" << "Set maximum duration";
        QTest::newRow("") << "groupBox_3" << "Position" << "";
        QTest::newRow("") << "xOffsetLabel" << "X Offset" << "";
        QTest::newRow("") << "xOffsetLineEdit" << "" << "Set X coordinate of upper left corner of subtitle";
        QTest::newRow("") << "centerButton" << "&Center" << "Center subpicture horizontally";
        QTest::newRow("") << "yOffsetLabel" << "Y Offset" << "";
        QTest::newRow("") << "yOffsetLineEdit" << "" << "Set Y coordinate of upper left corner of subtitle";
        QTest::newRow("") << "topButton" << "&Top" << "Move to upper cinemascope bar";
        QTest::newRow("") << "bottomButton" << "&Bottom" << "Move to lower cinemascope bar";
        QTest::newRow("") << "groupBox_2" << "Flags" << "";
        QTest::newRow("") << "forcedCaptionCheckBox" << "&Forced Caption" << "Force display of this subtitle";
        QTest::newRow("") << "excludeCheckBox" << "E&xclude from export" << "Exclude this subtitle from export";
        QTest::newRow("") << "groupBox_4" << "Erase Patches" << "";
        QTest::newRow("") << "addErasePatchButton" << "&Erase" << "Add erase patch to make the selected area transparent";
        QTest::newRow("") << "undoErasePatchButton" << "&Undo Erase"
                          << "Remove one erase patch from the stack (undo one delete step)";
        QTest::newRow("") << "undoAllErasePatchesButton" << "Undo &All"
                          << "Remove all erase patches from the stack (undo all delete steps)";
        QTest::newRow("") << "cancelButton" << "&Cancel" << "Lose changes and return";
        // The mnemonic is Alt+S, which saveByMnemonicKeepsTheCaptionOnScreen relies on.
        QTest::newRow("") << "saveButton" << "&Save Changes" << "Save changes and continue editing";
        QTest::newRow("") << "okButton" << "&Ok" << "Save changes and return";
    }
    void form()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        ProcessorLog log;
        // No caption is loaded, so the widgets still hold what the form gave them.
        EditDialog dialog(nullptr, &log.processor);
        GuiTestSupport::checkFormWidget(&dialog, name, text, toolTip, QStringLiteral("okButton"));
        QVERIFY(dialog.windowTitle().isEmpty());
        GuiTestSupport::checkEditingDialogWindow(&dialog);
        QCOMPARE(dialog.font().family(), QStringLiteral("Tahoma"));
    }

    void frameTime_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<int>("expected");
        QTest::newRow("25") << 25.0 << 3600;
        // 90000 * 1001 / 24000 is 3753.75; the expected duration drops the fraction instead of
        // rounding up to 3754.
        QTest::newRow("24000/1001") << 24000.0 / 1001.0 << 3753;
        QTest::newRow("30000/1001") << 30000.0 / 1001.0 << 3003;
        // A rate that gives no usable duration, like this one or zero, falls back to the 3600
        // ticks of 25 fps.
        QTest::newRow("not a number") << std::nan("") << 3600;
        QTest::newRow("zero") << 0.0 << 3600;
    }
    void frameTime()
    {
        QFETCH(double, fps);
        QFETCH(int, expected);
        ProcessorLog log;
        // The rate is in place before the dialog is built, and no caption is loaded: the duration
        // has to follow from the processor's rate alone.
        log.processor.fpsTrg = fps;
        EditDialog dialog(nullptr, &log.processor);
        QCOMPARE(dialog.frameDuration(), expected);
    }

    // Typing into a time field, then Return: the field's colour while typing,
    // what it shows when finished, and what "Ok" stored.
    void timeFields_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("which");       // startTime, endTime or duration
        QTest::addColumn<int>("neighbour");       // previous end (start) or next start (end); -1: as loaded
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byKeys");         // else set as the field's text
        QTest::addColumn<int>("colour");
        QTest::addColumn<int>("copyWhileTyping"); // start or end of the copy; -1: as loaded
        QTest::addColumn<QString>("shown");       // after Return
        QTest::addColumn<int>("storedStart");
        QTest::addColumn<int>("storedEnd");

        // In the first row, 1.010 s is 25.25 frames of 40 ms. The field turns yellow and the
        // working copy already holds the nearest frame, 25, which is 1.000 s or 90000 ticks.
        const QString start = QStringLiteral("startTime"), end = QStringLiteral("endTime"),
                      duration = QStringLiteral("duration");
        // Caption 1 (index 1) runs from 3.6 s to 5.0 s, between 3.0 s and 5.2 s.
        QTest::newRow("start snapped") << 0 << start << -1 << "0:00:01.010" << true << int(Yellow) << 90000
                                       << "00:00:01.000" << 90000 << 270000;
        // 1.210 s is 30.25 frames and becomes frame 30: 1.200 s or 108000 ticks.
        QTest::newRow("start moved") << 0 << start << -1 << "0:00:01.210" << true << int(Yellow) << 108000
                                     << "00:00:01.200" << 108000 << 270000;
        // 4.000 s is exactly frame 100 and is typed in the full form the field uses, so neither
        // the colour nor the text changes.
        QTest::newRow("start exact") << 1 << start << -1 << "00:00:04.000" << true << int(Normal) << 360000
                                     << "00:00:04.000" << 360000 << 450000;
        // A start must lie before the end. The working copy keeps the old start while the text is
        // wrong, and Return sets the start one frame before the end: 450000 - 3600 = 446400.
        QTest::newRow("start at the end") << 1 << start << -1 << "0:00:05.000" << true << int(Red) << -1
                                          << "00:00:04.960" << 446400 << 450000;
        QTest::newRow("start after the end") << 1 << start << -1 << "0:00:05.500" << true << int(Red) << -1
                                             << "00:00:04.960" << 446400 << 450000;
        // The previous caption ends at 3.0 s, or 270000 ticks. The start is corrected to one frame
        // after that: 270000 + 3600 = 273600, shown as 3.040 s.
        QTest::newRow("start before the previous end") << 1 << start << -1 << "0:00:02.000" << true << int(Red) << -1
                                                       << "00:00:03.040" << 273600 << 450000;
        // Text that is no time at all cannot be corrected to a near value, so Return brings back
        // the loaded start.
        QTest::newRow("start rejected text") << 1 << start << -1 << "abc" << false << int(Red) << -1
                                             << "00:00:03.600" << 324000 << 450000;
        // The previous end is moved to 448200, half a frame before this caption's end at 450000.
        // One frame before the end would be 446400, which overlaps the previous caption, so the
        // loaded start comes back.
        QTest::newRow("start with no room") << 1 << start << 448200 << "0:00:05.500" << true << int(Red) << -1
                                            << "00:00:03.600" << 324000 << 450000;
        // Snapping goes to the nearest frame and can raise a time: 4.510 s is 112.75 frames and
        // becomes frame 113, or 4.520 s.
        QTest::newRow("end snapped") << 1 << end << -1 << "0:00:04.510" << true << int(Yellow) << 406800
                                     << "00:00:04.520" << 324000 << 406800;
        // The counterpart of a start at the end: the end is set one frame after the start, 324000
        // + 3600 = 327600.
        QTest::newRow("end at the start") << 1 << end << -1 << "0:00:03.600" << true << int(Red) << -1
                                          << "00:00:03.640" << 324000 << 327600;
        QTest::newRow("end before the start") << 1 << end << -1 << "0:00:01.000" << true << int(Red) << -1
                                              << "00:00:03.640" << 324000 << 327600;
        // The end may touch the next start but not pass it, so 6.0 s becomes 5.2 s or 468000
        // ticks.
        QTest::newRow("end past the next start") << 1 << end << -1 << "0:00:06.000" << true << int(Red) << -1
                                                 << "00:00:05.200" << 324000 << 468000;
        QTest::newRow("end rejected text") << 1 << end << -1 << "abc" << false << int(Red) << -1 << "00:00:05.000"
                                           << 324000 << 450000;
        // The next start is moved to 325800, half a frame after this caption's start. The shortest
        // end, 327600, would pass it, so the loaded end comes back.
        QTest::newRow("end with no room") << 1 << end << 325800 << "0:00:01.000" << true << int(Red) << -1
                                          << "00:00:05.000" << 324000 << 450000;
        // 2000 ms would end at 324000 + 180000 = 504000, past the next start at 468000. The end
        // stops there, which leaves 144000 ticks or 1600 ms. This counts as an adjustment, yellow,
        // and not as an error.
        QTest::newRow("duration lowered to the next start") << 1 << duration << -1 << "2000" << true << int(Yellow)
                                                            << -1 << "1600" << 324000 << 468000;
        // 10 ms is 900 ticks, less than one frame; Return raises it to a full frame of 40 ms.
        QTest::newRow("duration below a frame") << 1 << duration << -1 << "10" << true << int(Red) << -1 << "40"
                                                << 324000 << 327600;
        // 30000000 ms times 90 is 2700000000 ticks, more than a signed 32-bit number holds. The
        // value is refused and the loaded 1400 ms stay.
        QTest::newRow("duration past 32-bit ticks") << 1 << duration << -1 << "30000000" << true << int(Red) << -1
                                                    << "1400" << 324000 << 450000;
        // Without a next caption nothing limits the end: 540000 + 270000 = 810000. Yellow does not
        // mean a correction here, as the typed 3000 is kept.
        QTest::newRow("duration on the last caption") << 3 << duration << -1 << "3000" << true << int(Yellow) << -1
                                                      << "3000" << 540000 << 810000;
    }
    void timeFields()
    {
        QFETCH(int, index);
        QFETCH(QString, which);
        QFETCH(int, neighbour);
        QFETCH(QString, typed);
        QFETCH(bool, byKeys);
        QFETCH(int, colour);
        QFETCH(int, copyWhileTyping);
        QFETCH(QString, shown);
        QFETCH(int, storedStart);
        QFETCH(int, storedEnd);

        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        SubtitleProcessor& p = log.processor;
        const bool isStart = which == QLatin1String("startTime");
        // The neighbour is changed before the dialog loads the caption. It is the previous caption
        // for a start and the next one for an end, so such a row needs an index that has that
        // neighbour.
        if (neighbour >= 0) {
            if (isStart)
                p.targetCaption(index - 1)->endTime = neighbour;
            else
                p.targetCaption(index + 1)->startTime = neighbour;
        }
        // A copy and not a pointer, because "Ok" writes into the stored caption.
        const Subpicture before = *p.targetCaption(index);

        EditDialog dialog(nullptr, &p);
        dialog.loadCaption(index);
        QVERIFY(GuiTestSupport::showActive(&dialog));
        QLineEdit* edit = field(&dialog, which);
        if (byKeys) {
            GuiTestSupport::typeInto(edit, typed);
        } else {
            // setText is not held back by a validator, so text that could not be typed reaches the
            // field this way.
            edit->setFocus();
            edit->setText(typed);
        }
        // The colour has to be read before Return, since finishing the field turns it back to
        // normal.
        QCOMPARE(int(colourOf(edit)), colour);
        // For a duration row the copy is not compared, so the -1 in that column has no effect
        // there.
        if (which != QLatin1String("duration")) {
            const int copy = isStart ? dialog.workingCopy().startTime : dialog.workingCopy().endTime;
            QCOMPARE(copy, copyWhileTyping >= 0 ? copyWhileTyping : (isStart ? before.startTime : before.endTime));
        }

        // Return finishes the field, then presses "Ok".
        QTest::keyClick(edit, Qt::Key_Return);
        // The dialog is hidden by now but still exists, so its fields can be read.
        QCOMPARE(edit->text(), shown);
        QCOMPARE(int(colourOf(edit)), int(Normal));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        const Subpicture* t = p.targetCaption(index);
        QCOMPARE(t->startTime, storedStart);
        QCOMPARE(t->endTime, storedEnd);
        // Whichever field was edited, the end time and the duration must agree with what was
        // stored.
        QCOMPARE(field(&dialog, QStringLiteral("endTime"))->text(), formatTime(storedEnd));
        // 90 ticks make a millisecond. The format 'g' with six digits drops trailing zeros after
        // the point: 126000 ticks give "1400".
        QCOMPARE(field(&dialog, QStringLiteral("duration"))->text(),
                 QString::number((storedEnd - storedStart) / 90.0, 'g', 6));
    }

    void minAndMax_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("minTime");
        QTest::addColumn<int>("expectedEnd");

        // No next caption limits this one, so the end goes to 1620000 ticks, or 18 s.
        QTest::newRow("max on the last caption") << 3 << "maxButton" << 45000 << 720000 + 900000;
        QTest::newRow("max up to the next start") << 1 << "maxButton" << 45000 << 468000;
        // 90000 + 45000 = 135000 ticks is 37.5 frames, halfway between two places on the grid.
        // snapToFrameGrid settles which one is expected.
        QTest::newRow("min") << 0 << "minButton" << 45000 << snapToFrameGrid(90000 + 45000, 25.0);
        // The minimum of 180000 ticks would end at 504000; the next start at 468000 comes first.
        QTest::newRow("min never past the next start") << 1 << "minButton" << 180000 << 468000;
        // With -1 as the minimum time the button leaves the loaded end of 270000 alone.
        QTest::newRow("min switched off") << 0 << "minButton" << -1 << 270000;
    }
    void minAndMax()
    {
        QFETCH(int, index);
        QFETCH(QString, which);
        QFETCH(int, minTime);
        QFETCH(int, expectedEnd);
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        log.processor.minTimePTS = minTime;
        const int end = log.processor.targetCaption(index)->endTime;
        EditDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(index);

        // The dialog is never shown in this test; click() works on a hidden button too.
        dialog.findChild<QPushButton*>(which)->click();
        QCOMPARE(dialog.workingCopy().endTime, expectedEnd);
        QCOMPARE(field(&dialog, QStringLiteral("endTime"))->text(), formatTime(expectedEnd));
        const int start = dialog.workingCopy().startTime;
        QCOMPARE(field(&dialog, QStringLiteral("duration"))->text(),
                 QString::number((expectedEnd - start) / 90.0, 'g', 6));
        // Saving is offered only when the end really differs from the loaded one. The "min
        // switched off" row covers a click that changes nothing.
        QCOMPARE(button(&dialog, "saveButton")->isEnabled(), expectedEnd != end);
        button(&dialog, "okButton")->click();
        QCOMPARE(log.processor.targetCaption(index)->endTime, expectedEnd);
    }

    // "Top" and "Bottom" on a 1080-line screen: the 21:9 bar is 128 lines.
    void topAndBottom_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("crop");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        // "Top" rests the caption on the lower edge of the upper bar, 128 - 60 = 68, and "Bottom"
        // starts it where the lower bar begins, 1080 - 128 = 952.
        QTest::newRow("60 lines") << 0 << 0 << 68 << 952;
        // 952 would reach into the cropped lines: H - h - 10, which lies in
        // the crop band itself.
        QTest::newRow("60 lines, 150 cropped") << 0 << 150 << 150 << 1010;
        // A caption almost as high as the screen: 1080 - 1075 = 5 is the lowest place where it
        // still fits. For "Bottom", H - h - 10 would be -5, and 0 is expected instead.
        QTest::newRow("1075 lines") << 1 << 0 << 5 << 0;
    }
    void topAndBottom()
    {
        QFETCH(int, index);
        QFETCH(int, crop);
        QFETCH(int, top);
        QFETCH(int, bottom);
        ProcessorLog log;
        QCOMPARE(log.load(hd), QString());
        // The crop is set before the dialog loads the caption, so both buttons have to respect it.
        // In the second row it moves "Top" from 68 to 150, just below the cropped lines.
        log.processor.cropOffsetY = crop;
        EditDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(index);
        auto* slider = child<QSlider>(&dialog, "verticalSlider");

        button(&dialog, "topButton")->click();
        QCOMPARE(dialog.workingCopy().y, top);
        QCOMPARE(field(&dialog, QStringLiteral("yOffset"))->text(), QString::number(top));
        // The vertical slider counts from the bottom of the screen, so y = 68 shows as 1012.
        QCOMPARE(slider->value(), 1080 - top);
        button(&dialog, "bottomButton")->click();
        QCOMPARE(dialog.workingCopy().y, bottom);
        QCOMPARE(slider->value(), 1080 - bottom);

        // The width comes from the loaded caption, so the same check serves both rows.
        const int w = dialog.workingCopy().width;
        button(&dialog, "centerButton")->click();
        QCOMPARE(dialog.workingCopy().x, (1920 - w) / 2);
        QCOMPARE(child<QSlider>(&dialog, "horizontalSlider")->value(), (1920 - w) / 2);
        button(&dialog, "saveButton")->click();
        const Subpicture* t = log.processor.targetCaption(index);
        // One save stores both edits, the centred x and the last y; the earlier "Top" position was
        // replaced in the working copy.
        QCOMPARE(QPoint(t->x, t->y), QPoint((1920 - w) / 2, bottom));
        QVERIFY(!button(&dialog, "saveButton")->isEnabled());
    }

    // The position fields on caption 0: 300 x 60 at (100, 420) on 720 x 576.
    void positionFields_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("colour");
        QTest::addColumn<int>("copyWhileTyping");
        QTest::addColumn<int>("stored");

        // A negative x is taken as typed, without a warning colour; it becomes 0 when the field is
        // finished.
        QTest::newRow("x negative") << "xOffset" << "-5" << int(Normal) << -5 << 0;
        // W - w is 720 - 300 = 420, the largest x that keeps the caption on the screen, and it is
        // still accepted.
        QTest::newRow("x at W - w") << "xOffset" << "420" << int(Normal) << 420 << 420;
        // "4" and "42" on the way are taken; "421" is not.
        QTest::newRow("x past W - w") << "xOffset" << "421" << int(Red) << 42 << 420;
        QTest::newRow("y") << "yOffset" << "200" << int(Normal) << 200 << 200;
        // H - h is 576 - 60 = 516. The copy follows "5" and "51" but not "517", and Return then
        // lowers the field to 516.
        QTest::newRow("y past H - h") << "yOffset" << "517" << int(Red) << 51 << 516;
        // Unlike x, a negative y is refused at once: the copy stays at the loaded 420 until Return
        // sets 0.
        QTest::newRow("y negative") << "yOffset" << "-1" << int(Red) << 420 << 0;
    }
    void positionFields()
    {
        QFETCH(QString, which);
        QFETCH(QString, typed);
        QFETCH(int, colour);
        QFETCH(int, copyWhileTyping);
        QFETCH(int, stored);
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        EditDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(0);
        QVERIFY(GuiTestSupport::showActive(&dialog));
        const bool isX = which == QLatin1String("xOffset");
        QLineEdit* edit = field(&dialog, which);
        // The keys arrive one by one, so the field judges each prefix on the way. The copy keeps
        // the last one it accepted.
        GuiTestSupport::typeInto(edit, typed);
        QCOMPARE(int(colourOf(edit)), colour);
        QCOMPARE(isX ? dialog.workingCopy().x : dialog.workingCopy().y, copyWhileTyping);

        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(edit->text(), QString::number(stored));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const Subpicture* t = log.processor.targetCaption(0);
        QCOMPARE(isX ? t->x : t->y, stored);
    }

    // Saving from the keyboard while a field is unfinished must store the corrected value, show it
    // in the field and leave the dialog open.
    void saveByMnemonicKeepsTheCaptionOnScreen()
    {
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        EditDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(0);
        QVERIFY(GuiTestSupport::showActive(&dialog));
        QLineEdit* edit = field(&dialog, QStringLiteral("xOffset"));
        GuiTestSupport::typeInto(edit, QStringLiteral("-5"));
        QCOMPARE(dialog.workingCopy().x, -5);
        // A mnemonic clicks its button a moment later.
        QTest::keyClick(edit, Qt::Key_S, Qt::AltModifier);
        // The macro runs the event loop until the value matches or time runs out. The caption was
        // loaded at x = 100, so a 0 shows that the save took place and corrected the -5.
        QTRY_COMPARE(log.processor.targetCaption(0)->x, 0);
        QCOMPARE(edit->text(), QStringLiteral("0"));
        QVERIFY(dialog.isVisible());
    }

    void sliders()
    {
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        EditDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(0);
        auto* vertical = child<QSlider>(&dialog, "verticalSlider");
        auto* horizontal = child<QSlider>(&dialog, "horizontalSlider");
        // The sliders span the whole screen and not just the places where the caption fits, so the
        // dialog has to limit their values itself.
        QCOMPARE(vertical->maximum(), 576);
        QCOMPARE(vertical->value(), 576 - 420);
        QCOMPARE(horizontal->maximum(), 720);
        QCOMPARE(horizontal->value(), 100);
        // Loading fills the fields and sliders without counting as an edit.
        QVERIFY(!button(&dialog, "saveButton")->isEnabled());

        // The vertical slider grows upwards.
        vertical->setValue(576 - 200);
        QCOMPARE(dialog.workingCopy().y, 200);
        QCOMPARE(field(&dialog, QStringLiteral("yOffset"))->text(), QStringLiteral("200"));
        // Slider 0 stands for y = 576, below the screen; the copy stops at 516.
        vertical->setValue(0);
        QCOMPARE(dialog.workingCopy().y, 576 - 60);
        // The far right is limited in the same way, to 420.
        horizontal->setValue(720);
        QCOMPARE(dialog.workingCopy().x, 720 - 300);
        QCOMPARE(field(&dialog, QStringLiteral("xOffset"))->text(), QStringLiteral("420"));
        QVERIFY(button(&dialog, "saveButton")->isEnabled());
        button(&dialog, "okButton")->click();
        QCOMPARE(QPoint(log.processor.targetCaption(0)->x, log.processor.targetCaption(0)->y), QPoint(420, 516));
    }

    // Caption 1 of the fixture is forced already, while caption 0 has to be marked as excluded by
    // the test. Both rows therefore start with a ticked box.
    void flags_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("box");
        QTest::newRow("forced caption") << 1 << "forcedCaptionCheckBox";
        QTest::newRow("excluded caption") << 0 << "excludeCheckBox";
    }
    void flags()
    {
        QFETCH(int, index);
        QFETCH(QString, box);
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        SubtitleProcessor& p = log.processor;
        const bool excluded = box == QLatin1String("excludeCheckBox");
        // Set on the stored caption before loading, so that the dialog opens with it and does not
        // see an edit.
        if (excluded)
            p.targetCaption(index)->excluded = true;
        EditDialog dialog(nullptr, &p);
        dialog.loadCaption(index);
        QVERIFY(GuiTestSupport::showActive(&dialog));
        auto* check = dialog.findChild<QCheckBox*>(box);
        auto* pane = child<EditPane>(&dialog, "subtitleImage");
        QVERIFY(check->isChecked());
        QVERIFY(!button(&dialog, "saveButton")->isEnabled());
        // An excluded caption is marked in red on the pane. Asking for more red pixels than the
        // pane is wide rules out a few stray ones.
        if (excluded)
            QVERIFY(countRed(pane->grab().toImage()) > pane->width());

        check->click();
        QVERIFY(button(&dialog, "saveButton")->isEnabled());
        // No red may remain once the box is cleared, even though nothing has been saved yet: the
        // pane follows the working copy.
        if (excluded)
            QCOMPARE(countRed(pane->grab().toImage()), 0);
        button(&dialog, "saveButton")->click();
        const Subpicture* t = p.targetCaption(index);
        // The box started ticked and was clicked once, so the stored flag must be false in both
        // rows.
        QCOMPARE(excluded ? t->excluded : t->forced, false);
    }

    void erasePatch()
    {
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        SubtitleProcessor& p = log.processor;
        EditDialog dialog(nullptr, &p);
        dialog.loadCaption(0);
        QVERIFY(GuiTestSupport::showActive(&dialog));
        auto* pane = child<EditPane>(&dialog, "subtitleImage");
        QPushButton* erase = button(&dialog, "addErasePatchButton");
        QPushButton* undo = button(&dialog, "undoErasePatchButton");
        QPushButton* undoAll = button(&dialog, "undoAllErasePatchesButton");
        // Without a selection there is nothing to erase.
        QVERIFY(!erase->isEnabled());

        // From above and left of the caption (100, 420) into it.
        GuiTestSupport::dragSelection(pane, QSize(720, 576), QPoint(80, 400), QPoint(200, 450));
        QVERIFY(erase->isEnabled());
        // The selection is left, top, right and bottom in caption pixels, with the part outside
        // the caption cut off, hence the two zeros.
        const QVector<int> r = pane->selectionRect();
        QCOMPARE(r.size(), 4);
        QCOMPARE(r[0], 0);
        QCOMPARE(r[1], 0);
        // The drag ends at (200, 450), which is (100, 30) inside the caption. The pane need not
        // show the screen at full size, so ten pixels either way are allowed.
        QVERIFY(r[2] > 90 && r[2] < 110 && r[3] > 20 && r[3] < 40);
        // Right and bottom are inclusive, so the size is one more: a right edge of 100 makes the
        // patch 101 pixels wide.
        const ErasePatch patch(0, 0, r[2] + 1, r[3] + 1);
        // A white pixel of the caption beside the patch, in caption pixels.
        QPoint kept(patch.width + 5, 20);
        while (ConformanceFixtures::pixelClass(kept.x(), kept.y(), 300, 60) != ConformanceFixtures::White)
            kept.rx()++;

        erase->click();
        QCOMPARE(dialog.workingCopy().erasePatches, QVector<ErasePatch>{patch});
        // Adding the patch uses up the selection, so the button goes off until another area is
        // selected.
        QVERIFY(!erase->isEnabled());
        QVERIFY(undo->isEnabled() && undoAll->isEnabled());
        QVERIFY(pane->selectionRect().isEmpty());
        const QImage preview = pane->image();
        // The preview must be the same picture the processor draws for the working copy, patches
        // included.
        QCOMPARE(preview, p.targetImageWithPatches(&dialog.workingCopy()));
        const QImage argb = preview.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < patch.height; ++y)
            for (int x = 0; x < patch.width; ++x)
                QVERIFY2(qAlpha(argb.pixel(x, y)) == 0, qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
        QCOMPARE(qAlpha(argb.pixel(kept)), 255);

        button(&dialog, "saveButton")->click();
        QCOMPARE(p.targetCaption(0)->erasePatches, QVector<ErasePatch>{patch});
        // Undoing after the save touches the working copy alone. "Cancel" then drops that, and the
        // stored caption keeps its patch.
        undoAll->click();
        QVERIFY(dialog.workingCopy().erasePatches.isEmpty());
        QVERIFY(!undo->isEnabled() && !undoAll->isEnabled());
        button(&dialog, "cancelButton")->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(p.targetCaption(0)->erasePatches, QVector<ErasePatch>{patch});

        // The export leaves the patch transparent, read back by our reader
        // and, when it is there, drawn by FFmpeg.
        QDir().mkpath(QStringLiteral("erased"));
        // An absolute path, so the export and the tools that read it do not depend on the working
        // directory.
        const QString idx = QDir::current().filePath(QStringLiteral("erased/erased.idx"));
        p.exportStream(idx);
        QVector<CaptionDecoders::Decoded> read;
        const QString e = CaptionDecoders::ownReaderCaptions(idx, read);
        QVERIFY2(e.isEmpty(), qPrintable(e));
        // The other captions must survive the export as well.
        QCOMPARE(read.size(), 4);
        const QRect caption(100, 420, 300, 60);
        const QRect patched(caption.topLeft(), QSize(patch.width, patch.height));
        kept += caption.topLeft();
        // Takes a screen point and looks it up in the first caption read back. That picture may
        // cover a smaller area than the original, so a point outside it counts as transparent.
        auto alphaAt = [&read](const QPoint& s) {
            const CaptionDecoders::Decoded& d = read[0];
            return d.rect.contains(s) ? qAlpha(d.image.pixel(s - d.rect.topLeft())) : 0;
        };
        for (int y = patched.top(); y <= patched.bottom(); ++y)
            for (int x = patched.left(); x <= patched.right(); ++x)
                QVERIFY2(alphaAt(QPoint(x, y)) == 0, qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
        // Not compared with 255, to leave room for the alpha steps of the exported format.
        QVERIFY(alphaAt(kept) > 200);

        // QSKIP leaves the test here; the checks above have already run and still count.
        if (!CaptionDecoders::haveTool(QStringLiteral("ffmpeg")))
            QSKIP("ffmpeg is not installed: the export was checked with our own reader only");
        QVector<QImage> frames;
        // One time is asked for, so exactly one frame must come back.
        const QString f = CaptionDecoders::ffmpegRender(idx, QSize(720, 576), {2000.0}, false, frames);
        QVERIFY2(f.isEmpty(), qPrintable(f));
        QCOMPARE(frames.size(), 1);
        const QImage frame = frames[0].convertToFormat(QImage::Format_ARGB32);
        for (int y = patched.top(); y <= patched.bottom(); ++y)
            for (int x = patched.left(); x <= patched.right(); ++x) {
                const QRgb c = frame.pixel(x, y);
                // Only colour is judged in the drawn frame: an erased pixel has to show the dark
                // background, with its three channels adding up to less than 30.
                QVERIFY2(qRed(c) + qGreen(c) + qBlue(c) < 30, qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
            }
        QVERIFY(qGray(frame.pixel(kept)) > 128);
    }

    void undoOneAtATime()
    {
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        // Put on the stored caption before loading, in the order a user would have added them. The
        // patches do not touch, so each can be seen by itself.
        log.processor.targetCaption(0)->erasePatches = {ErasePatch(0, 0, 10, 10), ErasePatch(20, 0, 10, 10)};
        EditDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(0);
        QPushButton* undo = button(&dialog, "undoErasePatchButton");
        QVERIFY(undo->isEnabled());
        QVERIFY(button(&dialog, "undoAllErasePatchesButton")->isEnabled());
        auto* pane = child<EditPane>(&dialog, "subtitleImage");
        // (25, 5) lies in the second patch alone, which covers x from 20 to 29 and y from 0 to 9.
        QCOMPARE(qAlpha(pane->image().pixel(25, 5)), 0);

        // Undo takes the patch added last, so the picture comes back at (25, 5) while the first
        // patch stays.
        undo->click();
        QCOMPARE(dialog.workingCopy().erasePatches, QVector<ErasePatch>{ErasePatch(0, 0, 10, 10)});
        QVERIFY(qAlpha(pane->image().pixel(25, 5)) > 0);
        QVERIFY(undo->isEnabled());
        undo->click();
        QVERIFY(dialog.workingCopy().erasePatches.isEmpty());
        QVERIFY(!undo->isEnabled());
        // Nothing was saved, so the stored caption still has both patches.
        QCOMPARE(log.processor.targetCaption(0)->erasePatches.size(), 2);
    }

    void cancelAndSave()
    {
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        SubtitleProcessor& p = log.processor;
        // A copy of the stored values, since the second dialog below saves into the same caption.
        const Subpicture before = *p.targetCaption(0);
        {
            EditDialog dialog(nullptr, &p);
            dialog.loadCaption(0);
            button(&dialog, "centerButton")->click();
            child<QCheckBox>(&dialog, "forcedCaptionCheckBox")->click();
            button(&dialog, "maxButton")->click();
            // Position, flag and end time were all changed, and none of them may reach the
            // processor.
            button(&dialog, "cancelButton")->click();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            const Subpicture* t = p.targetCaption(0);
            QCOMPARE(QPoint(t->x, t->y), QPoint(before.x, before.y));
            QCOMPARE(t->forced, before.forced);
            QCOMPARE(t->endTime, before.endTime);
        }
        {
            EditDialog dialog(nullptr, &p);
            dialog.loadCaption(0);
            button(&dialog, "centerButton")->click();
            button(&dialog, "saveButton")->click();
            QVERIFY(!button(&dialog, "saveButton")->isEnabled());
            // An edit made after the save. "Cancel" drops this one but does not take back what was
            // saved: x stays centred at 210 and y is as loaded.
            button(&dialog, "bottomButton")->click();
            button(&dialog, "cancelButton")->click();
            const Subpicture* t = p.targetCaption(0);
            QCOMPARE(QPoint(t->x, t->y), QPoint((720 - 300) / 2, before.y));
        }
    }

    void navigation()
    {
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        SubtitleProcessor& p = log.processor;
        // Caption 2 alone gets a patch, so the undo buttons show whether they follow the caption
        // on display.
        p.targetCaption(2)->erasePatches = {ErasePatch(0, 0, 5, 5)};
        const int x1 = p.targetCaption(1)->x;
        EditDialog dialog(nullptr, &p);
        dialog.loadCaption(0);
        auto* info = child<QLabel>(&dialog, "infoLabel");
        QCOMPARE(info->text(), QStringLiteral("Frame 1 of 4"));
        // The first caption has no previous one, so both ways back are off.
        QVERIFY(!button(&dialog, "storePreviousButton")->isEnabled());
        QVERIFY(!button(&dialog, "previousButton")->isEnabled());

        // The red ">" stores, then shows the next caption.
        button(&dialog, "centerButton")->click();
        button(&dialog, "storeNextButton")->click();
        QCOMPARE(p.targetCaption(0)->x, (720 - 300) / 2);
        QCOMPARE(dialog.captionIndex(), 1);
        QCOMPARE(info->text(), QStringLiteral("Frame 2 of 4"));
        QCOMPARE(field(&dialog, QStringLiteral("startTime"))->text(), QStringLiteral("00:00:03.600"));
        // The caption just loaded is unedited, though the one before it had been changed.
        QVERIFY(!button(&dialog, "saveButton")->isEnabled());
        QVERIFY(child<QCheckBox>(&dialog, "forcedCaptionCheckBox")->isChecked());

        // The plain ">" drops the edits.
        button(&dialog, "centerButton")->click();
        button(&dialog, "nextButton")->click();
        QCOMPARE(p.targetCaption(1)->x, x1);
        QCOMPARE(dialog.captionIndex(), 2);
        QVERIFY(!button(&dialog, "saveButton")->isEnabled());
        QVERIFY(button(&dialog, "undoErasePatchButton")->isEnabled());
        QVERIFY(button(&dialog, "undoAllErasePatchesButton")->isEnabled());
        QVERIFY(!child<QCheckBox>(&dialog, "forcedCaptionCheckBox")->isChecked());

        // Stores caption 2 without any edit; its patch must come through this unchanged, which the
        // last line checks.
        button(&dialog, "storeNextButton")->click();
        QCOMPARE(dialog.captionIndex(), 3);
        QVERIFY(!button(&dialog, "undoErasePatchButton")->isEnabled());
        // Caption 3 is the last one, so both ways forward are off and only the way back remains.
        QVERIFY(!button(&dialog, "storeNextButton")->isEnabled());
        QVERIFY(!button(&dialog, "nextButton")->isEnabled());
        QVERIFY(button(&dialog, "previousButton")->isEnabled());
        button(&dialog, "previousButton")->click();
        QCOMPARE(dialog.captionIndex(), 2);
        QCOMPARE(p.targetCaption(2)->erasePatches.size(), 1);
    }

    void conversionFails_data()
    {
        QTest::addColumn<bool>("imageGone");
        QTest::addColumn<int>("index");
        // Indexes run from 0 to 3. The row above asks for the last caption, whose image is
        // captions_0004.png, and this one for the first index past the end.
        QTest::newRow("image gone") << true << 3;
        QTest::newRow("index past the list") << false << 4;
    }
    void conversionFails()
    {
        QFETCH(bool, imageGone);
        QFETCH(int, index);
        // A copy of the BDN XML fixture; the last caption's image is removed
        // after loading.
        const QString folder = QDir::current().filePath(QStringLiteral("gone-%1").arg(index));
        QVERIFY(QDir().mkpath(folder));
        const QDir source = QFileInfo(xml).dir();
        for (const QString& name : source.entryList(QDir::Files))
            QVERIFY(QFile::copy(source.filePath(name), QDir(folder).filePath(name)));
        ProcessorLog log;
        QCOMPARE(log.load(QDir(folder).filePath(QFileInfo(xml).fileName())), QString());
        // Loading needs no repeat: the image is looked for again when the dialog converts the
        // caption, and that is where the error arises.
        if (imageGone)
            QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("captions_0004.png"))));

        EditDialog dialog(nullptr, &log.processor);
        ModalDriver driver;
        // The answer has to be prepared first, because loadCaption opens a modal box and does not
        // return until it is closed.
        driver.answer(QMessageBox::Ok);
        dialog.loadCaption(index);
        QVERIFY2(driver.done(), qPrintable(driver.report()));
        QCOMPARE(driver.boxes().size(), 1);
        const MessageBoxSeen box = driver.boxes().first();
        QCOMPARE(box.title, QStringLiteral("Error!"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY(!box.text.isEmpty());
        QCOMPARE(box.text, imageGone ? QStringLiteral("File: '%1' not found").arg(QDir(folder).filePath(QStringLiteral("captions_0004.png")))
                                     : QStringLiteral("Index: 4 out of bounds.\n"));
        // The text in the box must also be in the log, with "ERROR: " before it.
        QVERIFY2(log.contains(QStringLiteral("ERROR: ") + box.text), qPrintable(log.all()));
        QCOMPARE(log.processor.errorCount, 1);
        // The dialog moves to the requested index even though the conversion failed, also for 4,
        // which has no caption.
        QCOMPARE(dialog.captionIndex(), index);
    }
};

QTEST_MAIN(tst_EditDialog)
#include "tst_EditDialog.moc"
