/*
 * Drives the dialog that moves all captions through its real widgets, found by object name, and
 * checks the field texts, the preview caption and what reaches the processor. A test usually loads
 * a fixture into a fresh processor, builds the dialog on it, loads a caption, clicks or types,
 * then reads the results. Settings meant as starting values go into the processor before the
 * dialog is built, because it takes them over at that point. Edits stay in the dialog until "Move
 * all" writes them back. Tests with many cases take their rows from the matching _data function,
 * and the fixture files are made once for the whole run.
 */
#include "ConformanceFixtures.h"
#include "EditPane.h"
#include "GuiTestSupport.h"
#include "ModalDriver.h"
#include "MoveDialog.h"
#include "ProcessorLog.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The match is exact, alpha included, so another shade of red counts as not red. The Base role is
// the background of the text area, which the dialog recolours while the typed value is out of
// range.
bool isRed(const QLineEdit* edit)
{
    return edit->palette().color(QPalette::Base).rgba() == 0xFFE1ACAC;
}

// The search covers all descendants, so group boxes in between do not matter, but the name has to
// equal the object name in the form. A missing child gives null.
QLineEdit* field(QWidget* dialog, const QString& name)
{
    return dialog->findChild<QLineEdit*>(name);
}

// QAbstractButton is the common base of push buttons and radio buttons, so one helper serves both.
QAbstractButton* button(QWidget* dialog, const QString& name)
{
    return dialog->findChild<QAbstractButton*>(name);
}


// Rows of the pane's picture that are black just inside its left edge,
// where the background is at its bluest: the two bars.
int blackRows(EditPane* pane)
{
    // The fixed 32-bit format makes the pixel values independent of what the platform's grab
    // delivers.
    const QImage image = pane->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int middle = image.height() / 2;
    // A margin of 40 over red keeps greys and blacks, whose channels are about equal, from passing
    // as background.
    auto bluish = [](QRgb c) { return qBlue(c) > qRed(c) + 40; };
    // Walks right along the middle row, which lies between the two bars, until the blue background
    // begins. This skips whatever frame the pane draws, without assuming its width.
    int x = 0;
    while (x < image.width() && !bluish(image.pixel(x, middle)))
        ++x;
    // A picture without a bluish pixel, or with one only at the far right, gives -1. That differs
    // from 0, which means that the background was found but no bars.
    if (x + 2 >= image.width())
        return -1;
    // Two pixels further in, the column is clear of a blended edge.
    x += 2;
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb c = image.pixel(x, y);
        // The whole condition is one bool, so a row adds 1 or 0. The limit of 8 for each channel
        // tolerates small colour deviations from pure black.
        n += qRed(c) < 8 && qGreen(c) < 8 && qBlue(c) < 8;
    }
    return n;
}

// A snapshot of the processor settings that the dialog may write, so that a test can compare them
// all at once. A new setting has to be added here, in settingsOf() and in operator==, or the
// cancel and "Move all" tests will not notice it.
struct MoveSettings {
    int crop;
    MoveModeX modeX;
    MoveModeY modeY;
    int xOffset;
    int yOffset;
    double barFactor;
    bool apply;
};

MoveSettings settingsOf(const SubtitleProcessor& p)
{
    // The values are assigned by position, so their order must follow the fields of MoveSettings.
    // Swapping two ints, such as the offsets, would still compile.
    return {p.cropOffsetY, p.moveModeX, p.moveModeY, p.moveXOffset, p.moveYOffset, p.cinemascopeBarFactor,
            p.applyMoveAllSettings};
}

bool operator==(const MoveSettings& a, const MoveSettings& b)
{
    // The bar factor is compared exactly, without the tolerance of QCOMPARE. That works because a
    // test expects either an untouched copy or a value computed with the same formula.
    return a.crop == b.crop && a.modeX == b.modeX && a.modeY == b.modeY && a.xOffset == b.xOffset
        && a.yOffset == b.yOffset && a.barFactor == b.barFactor && a.apply == b.apply;
}

} // namespace

// The dialog that chooses how all captions are moved, previewing one of
// them, on a processor that loaded a fixture in the test's thread.
class tst_MoveDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString saved;
    QString pal;   // Blu-ray SUP, 720 x 576, the standard captions
    QString hd;    // Blu-ray SUP, 1920 x 1080, the full HD captions

    // Data rows name a fixture instead of giving its path. Any name other than "hd" selects the
    // 720 x 576 file.
    QString fixture(const QString& name) const { return name == QLatin1String("hd") ? hd : pal; }

private slots:
    void initTestCase()
    {
        // Comes first so that warnings during the creation of the fixtures count too.
        GuiTestSupport::failOnQtWarnings();
        // Has to be read before the change of directory, since cleanupTestCase() goes back to it.
        saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const ConformanceFixtures::FixtureSet set = ConformanceFixtures::makeAll(dir.filePath(QStringLiteral("pal")));
        // The verify macros return from the function when they fail, so the paths below are set
        // only after the fixtures were made without an error.
        QVERIFY2(set.error.isEmpty(), qPrintable(set.error));
        pal = set.bdSup;
        hd = ConformanceFixtures::writeFullHdSup(dir.path());
        QVERIFY(!hd.isEmpty());
    }
    // Leaves the temporary directory before its owner, a member of this object, removes it on
    // destruction. Some platforms refuse to delete the current directory.
    void cleanupTestCase() { QDir::setCurrent(saved); }

    void form_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");

        // The rows carry no tag; the object name in the first column tells them apart. An
        // ampersand in a text is Qt's mark for the shortcut letter and is part of the expected
        // string.
        QTest::newRow("") << "infoLabel" << "Info" << "";
        QTest::newRow("") << "previousButton" << "<" << "Lose changes and skip to previous frame";
        QTest::newRow("") << "nextButton" << ">" << "Lose changes and skip to next frame";
        QTest::newRow("") << "groupBox" << "Move" << "";
        QTest::newRow("") << "keepXPositionRadioButton" << "keep &X position" << "Don't alter current X position";
        QTest::newRow("") << "moveFromXPositionRadioButton" << "move from original X position"
                          << "Move from the original X position";
        QTest::newRow("") << "moveLeftRadioButton" << "move from &left" << "Move to the left";
        QTest::newRow("") << "moveRightRadioButton" << "move from &right" << "Move to the right";
        QTest::newRow("") << "moveToCenterRadioButton" << "move from &center" << "Move to center";
        QTest::newRow("") << "keepYPositionRadioButton" << "keep &Y position" << "Don't alter current Y position";
        QTest::newRow("") << "moveFromYPositionRadioButton" << "move from original Y position"
                          << "Move from the original Y position";
        QTest::newRow("") << "moveInsideBoundsRadioButton" << "move from &inside bounds"
                          << "Move the subtitles inside the inner frame";
        QTest::newRow("") << "moveOutsideBoundsRadioButton" << "move from &outside bounds"
                          << "Move the subtitles outside the inner frame as much as possible";
        QTest::newRow("") << "xOffsetLabel" << "Offset X" << "";
        QTest::newRow("") << "xOffsetLineEdit" << "10" << "Set offset from left/right border in pixels";
        QTest::newRow("") << "yOffsetLabel" << "Offset Y" << "";
        QTest::newRow("") << "yOffsetLineEdit" << "10" << "Set offset from lower/upper border in pixels";
        QTest::newRow("") << "groupBox_2" << "Screen Ratio" << "";
        QTest::newRow("") << "aspectRatioLabel" << "Aspect ratio" << "";
        QTest::newRow("") << "aspectRatioLineEdit" << "2.33333" << "Set inner frame ratio";
        QTest::newRow("") << "label_6" << " : 1" << "";
        QTest::newRow("") << "aspectRatio1Button" << "21:9" << "Set inner frame ratio to 21:9";
        QTest::newRow("") << "aspectRatio2Button" << "2.35:1" << "Set inner frame ratio to 2.35:1";
        QTest::newRow("") << "aspectRatio3Button" << "2.40:1" << "Set inner frame ratio to 2.40:1";
        QTest::newRow("") << "groupBox_3" << "Crop" << "";
        QTest::newRow("") << "cropOffsetYLabel" << "Crop Offset Y" << "";
        QTest::newRow("") << "cropOffsetYLineEdit" << "0" << "Set number of lines to be cropped from upper and lower border";
        QTest::newRow("") << "cropBarsButton" << "&Crop Bars" << "Set crop offsets to cinemascope bars";
        QTest::newRow("") << "cancelButton" << "&Cancel" << "Lose changes and return";
        QTest::newRow("") << "moveAllButton" << "&Move all" << "Save changes and return";
    }
    void form()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        ProcessorLog log;
        // No caption is loaded here, so the texts are those of a newly built dialog: the label
        // still reads "Info", and the offsets and the crop show the defaults of a new processor.
        MoveDialog dialog(nullptr, &log.processor);
        GuiTestSupport::checkFormWidget(&dialog, name, text, toolTip, QStringLiteral("moveAllButton"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Move all captions"));
        QVERIFY(!dialog.windowIcon().isNull());
        GuiTestSupport::checkEditingDialogWindow(&dialog);
    }

    // The dialog starts from the processor's settings, but always at 21:9.
    void startsFromTheProcessor_data()
    {
        QTest::addColumn<int>("modeX");
        QTest::addColumn<int>("modeY");
        QTest::addColumn<QString>("checkedX");
        QTest::addColumn<QString>("checkedY");
        QTest::newRow("keep") << 0 << 0 << "keepXPositionRadioButton" << "keepYPositionRadioButton";
        QTest::newRow("offsets") << 1 << 1 << "moveFromXPositionRadioButton" << "moveFromYPositionRadioButton";
        QTest::newRow("centre, inside") << 2 << 2 << "moveToCenterRadioButton" << "moveInsideBoundsRadioButton";
        QTest::newRow("left, outside") << 3 << 3 << "moveLeftRadioButton" << "moveOutsideBoundsRadioButton";
        QTest::newRow("right") << 4 << 0 << "moveRightRadioButton" << "keepYPositionRadioButton";
        // Both numbers are one past the highest mode of their axis, which is 4 for X and 3 for Y.
        // The dialog then checks no radio button rather than falling back to one.
        QTest::newRow("unknown values") << 5 << 4 << "" << "";
    }
    void startsFromTheProcessor()
    {
        QFETCH(int, modeX);
        QFETCH(int, modeY);
        QFETCH(QString, checkedX);
        QFETCH(QString, checkedY);
        ProcessorLog log;
        SubtitleProcessor& p = log.processor;
        p.moveModeX = MoveModeX(modeX);
        p.moveModeY = MoveModeY(modeY);
        p.moveXOffset = 17;
        p.moveYOffset = 23;
        p.cropOffsetY = 31;
        // This factor belongs to a ratio of about 2.963, since (1 - 1.7778 / 2.963) / 2 = 0.2. The
        // field must still show 2.33333, which proves that the ratio is not derived from the
        // stored factor.
        p.cinemascopeBarFactor = 0.2;
        MoveDialog dialog(nullptr, &p);
        QStringList checked;
        for (QRadioButton* r : dialog.findChildren<QRadioButton*>())
            if (r->isChecked())
                checked << r->objectName();
        // An empty name stands for an axis without a checked button. Both lists are sorted before
        // the comparison, so the order in which the children are found does not matter.
        QStringList expected;
        for (const QString& name : {checkedX, checkedY})
            if (!name.isEmpty())
                expected << name;
        checked.sort();
        expected.sort();
        QCOMPARE(checked, expected);
        QCOMPARE(field(&dialog, QStringLiteral("xOffsetLineEdit"))->text(), QStringLiteral("17"));
        QCOMPARE(field(&dialog, QStringLiteral("yOffsetLineEdit"))->text(), QStringLiteral("23"));
        QCOMPARE(field(&dialog, QStringLiteral("cropOffsetYLineEdit"))->text(), QStringLiteral("31"));
        QCOMPARE(field(&dialog, QStringLiteral("aspectRatioLineEdit"))->text(), QStringLiteral("2.33333"));
        // The field shows six significant digits, while the dialog keeps the ratio in full.
        // Reading it back from the text would give 2.33333 and fail here.
        QCOMPARE(dialog.screenRatio(), 2.3333333333333335);
    }

    void ratio_data()
    {
        QTest::addColumn<QString>("ratioButton");   // or empty: type the text
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("redWhileTyping");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("barFactor");

        // The bar factor is the share of the screen height that one bar covers: (1 - (16/9) /
        // ratio) / 2. For 21:9 that is (1 - 0.7619) / 2, about 0.119.
        QTest::newRow("21:9") << "aspectRatio1Button" << "" << false << "2.33333" << 2.3333333333333335
                              << (1.0 - 1.7777777777777777 / 2.3333333333333335) * 0.5;
        QTest::newRow("2.35:1") << "aspectRatio2Button" << "" << false << "2.35" << 2.35
                                << (1.0 - 1.7777777777777777 / 2.35) * 0.5;
        QTest::newRow("2.40:1") << "aspectRatio3Button" << "" << false << "2.4" << 2.4 << 0.12962962962962965;
        QTest::newRow("typed 2.5") << "" << "2.5" << false << "2.5" << 2.5 << (1.0 - 1.7777777777777777 / 2.5) * 0.5;
        // Values outside 16:9 to 4 turn the field red while typed and are pulled to the nearer
        // limit when the field is finished. At 16:9 the factor must be exactly 0, as the relative
        // tolerance of QCOMPARE vanishes at zero.
        QTest::newRow("typed below 16:9") << "" << "1.5" << true << "1.77778" << 1.7777777777777777 << 0.0;
        QTest::newRow("typed above 4") << "" << "5" << true << "4" << 4.0 << (1.0 - 1.7777777777777777 / 4.0) * 0.5;
    }
    void ratio()
    {
        QFETCH(QString, ratioButton);
        QFETCH(QString, typed);
        QFETCH(bool, redWhileTyping);
        QFETCH(QString, shown);
        QFETCH(double, ratio);
        QFETCH(double, barFactor);
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        MoveDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(0);
        QVERIFY(GuiTestSupport::showActive(&dialog));
        QLineEdit* edit = field(&dialog, QStringLiteral("aspectRatioLineEdit"));
        if (ratioButton.isEmpty()) {
            GuiTestSupport::typeInto(edit, typed);
            // Checked before Return, because finishing the field corrects the value and takes the
            // red away again.
            QCOMPARE(isRed(edit), redWhileTyping);
            // Return finishes the field and presses "Move all".
            QTest::keyClick(edit, Qt::Key_Return);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        } else {
            // A ratio button sets a valid value at once, so the field is not red even before "Move
            // all".
            button(&dialog, ratioButton)->click();
            QVERIFY(!isRed(edit));
            button(&dialog, QStringLiteral("moveAllButton"))->click();
        }
        QCOMPARE(edit->text(), shown);
        QVERIFY(!isRed(edit));
        QCOMPARE(dialog.screenRatio(), ratio);
        // The processor receives the factor, not the ratio, so both ways of entering a ratio end
        // in the same formula.
        QCOMPARE(log.processor.cinemascopeBarFactor, barFactor);
    }

    void barsFollowTheRatio()
    {
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        MoveDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(0);
        QVERIFY(GuiTestSupport::showActive(&dialog));
        auto* pane = dialog.findChild<EditPane*>(QStringLiteral("subtitleImage"));
        // The number of rows depends on the size of the pane, so the test compares counts with
        // each other instead of expecting a fixed one. Requiring more than 0 also rules out the -1
        // of a picture without background.
        const int wide = blackRows(pane);
        QVERIFY(wide > 0);
        // A wider ratio makes thicker bars: the factor grows from about 0.119 at 21:9 to 0.130 at
        // 2.40:1.
        button(&dialog, QStringLiteral("aspectRatio3Button"))->click();
        QVERIFY2(blackRows(pane) > wide, qPrintable(QStringLiteral("%1 rows at 21:9, %2 at 2.40:1").arg(wide).arg(blackRows(pane))));
        // A ratio of 16:9 leaves no bars.
        GuiTestSupport::typeInto(field(&dialog, QStringLiteral("aspectRatioLineEdit")), QStringLiteral("1.5"));
        // Calls the slot by name to finish the field, which raises 1.5 to 16:9. Pressing Return
        // would also accept the dialog, and the pane is still needed for the next picture.
        QMetaObject::invokeMethod(&dialog, "on_aspectRatioLineEdit_editingFinished");
        QCOMPARE(blackRows(pane), 0);
    }

    // Crop on a 1080-line screen: at most a third of it.
    void crop_data()
    {
        QTest::addColumn<QString>("typed");   // empty: "Crop Bars"
        QTest::addColumn<bool>("redWhileTyping");
        QTest::addColumn<int>("crop");
        // One bar at 21:9 covers 1080 * 0.11905 = 128.57 lines, which rounds to 129.
        QTest::newRow("crop bars at 21:9") << "" << false << 129;
        QTest::newRow("360") << "360" << false << 360;
        // The limit is 1080 / 3 = 360 and still allowed itself; one more line is red and falls
        // back to 360. A negative crop goes to 0.
        QTest::newRow("361") << "361" << true << 360;
        QTest::newRow("negative") << "-1" << true << 0;
    }
    void crop()
    {
        QFETCH(QString, typed);
        QFETCH(bool, redWhileTyping);
        QFETCH(int, crop);
        ProcessorLog log;
        QCOMPARE(log.load(hd), QString());
        MoveDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(0);
        QVERIFY(GuiTestSupport::showActive(&dialog));
        QLineEdit* edit = field(&dialog, QStringLiteral("cropOffsetYLineEdit"));
        if (typed.isEmpty()) {
            button(&dialog, QStringLiteral("cropBarsButton"))->click();
            button(&dialog, QStringLiteral("moveAllButton"))->click();
        } else {
            GuiTestSupport::typeInto(edit, typed);
            QCOMPARE(isRed(edit), redWhileTyping);
            // Return both corrects the field and accepts the dialog, so the checks below hold for
            // the typed and the clicked way alike.
            QTest::keyClick(edit, Qt::Key_Return);
        }
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(edit->text(), QString::number(crop));
        QCOMPARE(log.processor.cropOffsetY, crop);
    }

    // In offset mode every refresh moves the caption from where it was
    // loaded: the offset is never added twice.
    void previewNeverDrifts()
    {
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        // A copy, not a pointer, so that the last check compares with the position before the
        // dialog touched anything.
        const Subpicture before = *log.processor.targetCaption(0);
        MoveDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(0);
        button(&dialog, QStringLiteral("moveFromXPositionRadioButton"))->click();
        button(&dialog, QStringLiteral("moveFromYPositionRadioButton"))->click();
        // The 10 is the default offset. Only X is checked here; both axes follow in the loop.
        QCOMPARE(dialog.previewCaption().x, before.x + 10);
        // Each ratio button causes a refresh of the preview. If the offset were added to the
        // already moved caption, X would be 20 past the start after the first click and 30 after
        // the second.
        for (const char* ratioButton : {"aspectRatio2Button", "aspectRatio3Button", "aspectRatio1Button"}) {
            button(&dialog, QLatin1String(ratioButton))->click();
            QCOMPARE(dialog.previewCaption().x, before.x + 10);
            QCOMPARE(dialog.previewCaption().y, before.y + 10);
        }
        button(&dialog, QStringLiteral("cropBarsButton"))->click();
        QCOMPARE(dialog.previewCaption().x, before.x + 10);
        // The processor's own caption has to stay where it was, since only the preview is moved.
        const Subpicture* t = log.processor.targetCaption(0);
        QCOMPARE(QPoint(t->x, t->y), QPoint(before.x, before.y));
    }

    // The offsets each mode accepts, on caption 0: 300 x 60 at (100, 420)
    // on 720 x 576, and on the 1075-line caption at (800, 2) of the 1080-line
    // screen.
    void offsets_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("crop");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("redWhileTyping");
        QTest::addColumn<int>("offset");

        // This local holds the name of the fixture and hides the member of the same name, which
        // holds the path. fixture() turns the name into the path when the test runs.
        const QString pal = QStringLiteral("pal"), x = QStringLiteral("xOffsetLineEdit"),
                      y = QStringLiteral("yOffsetLineEdit");
        const QString fromX = QStringLiteral("moveFromXPositionRadioButton"),
                      fromY = QStringLiteral("moveFromYPositionRadioButton");
        // From the original position the caption may go as far as the screen edges: X from -100 to
        // 720 - 300 - 100 = 320. Each limit has a row that just fits and a row one past it.
        QTest::newRow("x from original, left edge") << pal << 0 << 0 << fromX << x << "-100" << false << -100;
        QTest::newRow("x from original, past the left edge") << pal << 0 << 0 << fromX << x << "-101" << true << -100;
        QTest::newRow("x from original, right edge") << pal << 0 << 0 << fromX << x << "320" << false << 320;
        QTest::newRow("x from original, past the right edge") << pal << 0 << 0 << fromX << x << "321" << true << 320;
        // Measured from a border, the offset runs from 0 to a third of the screen: 720 / 3 = 240
        // for X and 576 / 3 = 192 for Y.
        QTest::newRow("x left, a third") << pal << 0 << 0 << "moveLeftRadioButton" << x << "240" << false << 240;
        QTest::newRow("x left, past a third") << pal << 0 << 0 << "moveLeftRadioButton" << x << "241" << true << 240;
        QTest::newRow("x right, negative") << pal << 0 << 0 << "moveRightRadioButton" << x << "-1" << true << 0;
        // The lowest place is 576 - 60 = 516, which is 96 below the original 420.
        QTest::newRow("y from original, bottom") << pal << 0 << 0 << fromY << y << "96" << false << 96;
        QTest::newRow("y from original, past the bottom") << pal << 0 << 0 << fromY << y << "97" << true << 96;
        QTest::newRow("y from original, top") << pal << 0 << 0 << fromY << y << "-420" << false << -420;
        QTest::newRow("y from original, past the top") << pal << 0 << 0 << fromY << y << "-421" << true << -420;
        // Cropping takes lines from both borders. With 20 lines the bottom limit drops to 576 - 20
        // - 60 - 420 = 76 and the top limit becomes 20 - 420 = -400.
        QTest::newRow("y from original, cropped bottom") << pal << 0 << 20 << fromY << y << "77" << true << 76;
        QTest::newRow("y from original, cropped top") << pal << 0 << 20 << fromY << y << "-401" << true << -400;
        // A crop of 100 leaves 1080 - 200 = 880 lines, fewer than the caption's 1075. No offset
        // can fit, so 0 is the only value accepted.
        QTest::newRow("y from original, no room") << "hd" << 1 << 100 << fromY << y << "5" << true << 0;
        QTest::newRow("y inside, a third") << pal << 0 << 0 << "moveInsideBoundsRadioButton" << y << "192" << false
                                           << 192;
        QTest::newRow("y outside, past a third") << pal << 0 << 0 << "moveOutsideBoundsRadioButton" << y << "193"
                                                 << true << 192;
    }
    void offsets()
    {
        QFETCH(QString, file);
        QFETCH(int, index);
        QFETCH(int, crop);
        QFETCH(QString, mode);
        QFETCH(QString, which);
        QFETCH(QString, typed);
        QFETCH(bool, redWhileTyping);
        QFETCH(int, offset);
        ProcessorLog log;
        QCOMPARE(log.load(fixture(file)), QString());
        // Set before the dialog is built, which is when it reads the crop that narrows the Y
        // range.
        log.processor.cropOffsetY = crop;
        MoveDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(index);
        QVERIFY(GuiTestSupport::showActive(&dialog));
        // The mode comes before the typing, because it decides the range that the field is checked
        // against.
        button(&dialog, mode)->click();
        QLineEdit* edit = field(&dialog, which);
        GuiTestSupport::typeInto(edit, typed);
        QCOMPARE(isRed(edit), redWhileTyping);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(edit->text(), QString::number(offset));
        // Picks the setting that belongs to the edited field, so one test body serves both axes.
        QCOMPARE(which == QLatin1String("xOffsetLineEdit") ? log.processor.moveXOffset : log.processor.moveYOffset,
                 offset);
    }

    // Choosing a mode brings the offset into the new mode's range.
    void modeChangeClampsTheOffset()
    {
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        log.processor.moveModeX = MoveModeX::Offset;
        // Valid in offset mode, where caption 0 allows down to -100, but below the minimum of 0
        // for an offset from the right border.
        log.processor.moveXOffset = -50;
        MoveDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(0);
        QLineEdit* edit = field(&dialog, QStringLiteral("xOffsetLineEdit"));
        QCOMPARE(edit->text(), QStringLiteral("-50"));
        button(&dialog, QStringLiteral("moveRightRadioButton"))->click();
        QCOMPARE(edit->text(), QStringLiteral("0"));
        // With the offset corrected to 0 the caption touches the right border: 720 - 300 = 420.
        // The preview therefore uses the corrected value, not the old -50.
        QCOMPARE(dialog.previewCaption().x, 720 - 300);
    }

    void modes_data()
    {
        // Each row clicks a single radio button and expects the mode of the other axis to stay 0,
        // so the two groups must not influence each other.
        QTest::addColumn<QString>("radio");
        QTest::addColumn<int>("modeX");
        QTest::addColumn<int>("modeY");
        QTest::newRow("") << "keepXPositionRadioButton" << 0 << 0;
        QTest::newRow("") << "moveFromXPositionRadioButton" << 1 << 0;
        QTest::newRow("") << "moveToCenterRadioButton" << 2 << 0;
        QTest::newRow("") << "moveLeftRadioButton" << 3 << 0;
        QTest::newRow("") << "moveRightRadioButton" << 4 << 0;
        QTest::newRow("") << "keepYPositionRadioButton" << 0 << 0;
        QTest::newRow("") << "moveFromYPositionRadioButton" << 0 << 1;
        QTest::newRow("") << "moveInsideBoundsRadioButton" << 0 << 2;
        QTest::newRow("") << "moveOutsideBoundsRadioButton" << 0 << 3;
    }
    void modes()
    {
        QFETCH(QString, radio);
        QFETCH(int, modeX);
        QFETCH(int, modeY);
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        // Both modes "keep" clear the move option.
        log.processor.applyMoveAllSettings = true;
        // The option was set to true above so that the "keep" rows can see it cleared; otherwise a
        // dialog that never writes it might pass.
        MoveDialog dialog(nullptr, &log.processor);
        dialog.loadCaption(0);
        button(&dialog, radio)->click();
        QVERIFY(button(&dialog, radio)->isChecked());
        button(&dialog, QStringLiteral("moveAllButton"))->click();
        QCOMPARE(int(log.processor.moveModeX), modeX);
        QCOMPARE(int(log.processor.moveModeY), modeY);
        // One moved axis is enough to switch the option on.
        QCOMPARE(log.processor.applyMoveAllSettings, modeX != 0 || modeY != 0);
    }

    void cancelWritesNothing()
    {
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        SubtitleProcessor& p = log.processor;
        // A factor that no ratio used in this test produces: 21:9 gives about 0.119 and 2.40:1
        // about 0.130. If cancelling wrote either of them, the comparison would fail.
        p.cinemascopeBarFactor = 0.2;
        const MoveSettings before = settingsOf(p);
        MoveDialog dialog(nullptr, &p);
        dialog.loadCaption(0);
        // Both modes, the ratio, the crop and an offset are changed, so that a value written too
        // early shows up in the snapshot.
        button(&dialog, QStringLiteral("moveToCenterRadioButton"))->click();
        button(&dialog, QStringLiteral("moveInsideBoundsRadioButton"))->click();
        button(&dialog, QStringLiteral("aspectRatio3Button"))->click();
        button(&dialog, QStringLiteral("cropBarsButton"))->click();
        field(&dialog, QStringLiteral("yOffsetLineEdit"))->setText(QStringLiteral("30"));
        button(&dialog, QStringLiteral("cancelButton"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(settingsOf(p) == before);
        // Cancelling does not reset the dialog itself; it still reports the ratio chosen last.
        QCOMPARE(dialog.screenRatio(), 2.4);
    }

    void moveAllWritesEverything()
    {
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        SubtitleProcessor& p = log.processor;
        MoveDialog dialog(nullptr, &p);
        dialog.loadCaption(0);
        button(&dialog, QStringLiteral("moveLeftRadioButton"))->click();
        button(&dialog, QStringLiteral("moveOutsideBoundsRadioButton"))->click();
        button(&dialog, QStringLiteral("aspectRatio2Button"))->click();
        // Comes after the ratio button, since the crop is taken from the ratio of the moment. In
        // the reverse order 21:9 would give 69 lines instead of 70.
        button(&dialog, QStringLiteral("cropBarsButton"))->click();
        field(&dialog, QStringLiteral("xOffsetLineEdit"))->setText(QStringLiteral("25"));
        field(&dialog, QStringLiteral("yOffsetLineEdit"))->setText(QStringLiteral("30"));
        button(&dialog, QStringLiteral("moveAllButton"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const double bar = (1.0 - 1.7777777777777777 / 2.35) * 0.5;
        // The crop is the height of one bar, rounded: 576 * 0.12175 = 70.13, and adding 0.5 before
        // the cut gives 70. Both offsets lie within a third of the screen, so they are written
        // unchanged.
        const MoveSettings expected{int(576 * bar + 0.5), MoveModeX::Left, MoveModeY::Outside, 25, 30, bar, true};
        QVERIFY(settingsOf(p) == expected);
    }

    // The preview works on copies: no target caption moves, and "<" on the
    // first and ">" on the last caption do nothing.
    void navigation()
    {
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        SubtitleProcessor& p = log.processor;
        // Taken before the dialog exists and compared at the end, after the preview has passed
        // through all four captions.
        QVector<QPoint> before;
        for (int i = 0; i < 4; ++i)
            before << QPoint(p.targetCaption(i)->x, p.targetCaption(i)->y);
        MoveDialog dialog(nullptr, &p);
        dialog.loadCaption(0);
        auto* info = dialog.findChild<QLabel*>(QStringLiteral("infoLabel"));
        QCOMPARE(info->text(), QStringLiteral("Frame 1 of 4"));
        // Chosen once, on the first caption. The loop then shows that the mode stays in force for
        // each caption that follows.
        button(&dialog, QStringLiteral("moveRightRadioButton"))->click();
        button(&dialog, QStringLiteral("moveOutsideBoundsRadioButton"))->click();
        button(&dialog, QStringLiteral("previousButton"))->click();
        QCOMPARE(dialog.captionIndex(), 0);
        for (int i = 1; i < 4; ++i) {
            button(&dialog, QStringLiteral("nextButton"))->click();
            QCOMPARE(dialog.captionIndex(), i);
            QCOMPARE(info->text(), QStringLiteral("Frame %1 of 4").arg(i + 1));
            const Subpicture& c = dialog.previewCaption();
            // The width differs between captions, so X is computed from the current one: flush
            // right, less the default offset of 10.
            QCOMPARE(c.x, 720 - c.width - 10);
        }
        button(&dialog, QStringLiteral("nextButton"))->click();
        QCOMPARE(dialog.captionIndex(), 3);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(QPoint(p.targetCaption(i)->x, p.targetCaption(i)->y), before[i]);
    }

    void conversionFails()
    {
        ProcessorLog log;
        QCOMPARE(log.load(pal), QString());
        MoveDialog dialog(nullptr, &log.processor);
        ModalDriver driver;
        // The answer has to be prepared first, because the message box holds up loadCaption()
        // until someone closes it.
        driver.answer(QMessageBox::Ok);
        // The fixture has four captions with indexes 0 to 3, so 4 is the first one out of range.
        dialog.loadCaption(4);
        QVERIFY2(driver.done(), qPrintable(driver.report()));
        QCOMPARE(driver.boxes().size(), 1);
        QCOMPARE(driver.boxes().first().title, QStringLiteral("Error!"));
        QCOMPARE(driver.boxes().first().text, QStringLiteral("Index: 4 out of bounds.\n"));
        // The failure is reported twice: in the box without a prefix, and in the log with "ERROR:
        // " before the same text.
        QVERIFY2(log.contains(QStringLiteral("ERROR: Index: 4 out of bounds.\n")), qPrintable(log.all()));
    }
};

// Supplies main() with an application object, which widgets need. The moc output is included after
// it because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(tst_MoveDialog)
#include "tst_MoveDialog.moc"
