// The main window once a stream is loaded: the caption views, the combo
// boxes and menu items that change the conversion, the caption keys, and
// the check that the target view shows what an export writes.

#include "CaptionDecoders.h"
#include "ConformanceFixtures.h"
#include "Constants.h"
#include "DialogTestSupport.h"
#include "EditPane.h"
#include "ExportDialog.h"
#include "GuiTestSupport.h"
#include "InfoLineLabel.h"
#include "Karvel.h"
#include "ModalDriver.h"
#include "Subpicture.h"
#include "SubtitleProcessor.h"
#include "TestFiles.h"
#include "VobSubPacks.h"
#include "WindowTestSupport.h"
#include "ZoomableImageArea.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QtTest>

#include <functional>
#include <memory>

using DialogTestSupport::child;

namespace {

// isRed() compares with this colour exactly, so it has to match the base colour the window gives a
// refused text. With any other value here, every check that a combo is not red would pass whatever
// the window does.
const QColor errorBase(225, 172, 172);

// Alpha at least 128 as one bit per pixel.
QVector<bool> alphaMask(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QVector<bool> mask;
    mask.reserve(argb.width() * argb.height());
    // The order is row by row, so in an image 10 pixels wide entry 23 is the pixel (3, 2). Two
    // masks can be compared entry by entry only when the images have the same width.
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            mask.append(qAlpha(argb.pixel(x, y)) >= 128);
    return mask;
}

// True if every pixel of `r` has alpha 0; a single faint pixel makes it false. `r` is in the
// image's own coordinates and must lie inside it, because QImage::pixel() has no valid result
// outside. An empty rectangle gives true, as neither loop runs.
bool transparentIn(const QImage& image, const QRect& r)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence <=. For
    // QRect(0, 0, 3, 2) the loops visit rows 0 to 1 and columns 0 to 2.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qAlpha(argb.pixel(x, y)) != 0)
                return false;
    return true;
}

} // namespace

// Each test starts from a fresh fixture folder made by init(). open() then builds a window and a
// dialog driver and loads one file; tests that need an empty window build the pair themselves. A
// test changes a combo, key or menu item and compares three things: the processor's fields, what
// the views show, and sometimes the stored settings. Expected dialogs are announced to the driver
// before the step that opens them. The helpers look widgets up in the current window, so they work
// only once `window` is set.
class tst_CaptionViews : public QObject
{
    Q_OBJECT

    std::unique_ptr<DialogTestSupport::FixtureFolder> folder;
    std::unique_ptr<Karvel> window;
    std::unique_ptr<ModalDriver> driver;

    // The reference points into `folder` and is valid until cleanup() drops it.
    const ConformanceFixtures::FixtureSet& fixtures() const { return folder->fixtures; }
    SubtitleProcessor& processor() const { return *window->processor; }
    QComboBox* combo(const char* name) const { return child<QComboBox>(window.get(), name); }
    QAction* action(const char* name) const { return child<QAction>(window.get(), name); }
    ZoomableImageArea* view(const char* name) const { return child<ZoomableImageArea>(window.get(), name); }
    QString label(const char* name) const { return child<QLabel>(window.get(), name)->text(); }
    // QImage copies share their data, so this copy has the cacheKey() of the view's image until
    // the view gets another one. The tests use that: equal keys mean nothing was converted again,
    // while == and != compare the pixels.
    QImage sourceShown() const { return view("sourceImage")->image(); }
    QImage targetShown() const { return view("targetImage")->image(); }
    bool isRed(const char* name) const { return combo(name)->palette().color(QPalette::Base) == errorBase; }

    // A new window with the file loaded by a drop and the conversion dialog
    // accepted; `prepare` runs once the window is up, before the drop, and
    // an IFO question (a ".sup" starting with "SP") is cancelled.
    void open(const QString& path, const std::function<void()>& prepare = {}, bool ifoQuestion = false)
    {
        window = std::make_unique<Karvel>();
        driver = std::make_unique<ModalDriver>();
        QVERIFY(WindowTestSupport::start(*window, driver.get()));
        // The hook runs before the drop so that fields it sets are in force for the load. Answers
        // it queues also come ahead of the IFO question and the conversion dialog, which is the
        // order in which the load asks.
        if (prepare)
            prepare();
        if (ifoQuestion)
            driver->cancelFileDialog();
        // This has to come before the drop: the dialog is modal and opens while the file is being
        // loaded.
        driver->acceptConversionDialog();
        QVERIFY2(WindowTestSupport::dropAndSettle(*window, *driver, path), qPrintable(driver->report()));
        WindowTestSupport::settled(*window, *driver);
        // A load that ended without captions would make many later comparisons succeed on empty
        // images, so it is ruled out here.
        QVERIFY(processor().frameCount() > 0);
    }

    // The views show caption `index` as the processor converted it last.
    void checkShown(int index)
    {
        // sourceImage() and targetImage() take no index and give the result of the last
        // conversion. `index` must therefore be the caption converted last; only the two info
        // texts are asked for by number.
        QCOMPARE(sourceShown(), processor().sourceImage());
        QCOMPARE(targetShown(), processor().targetImage());
        QCOMPARE(label("sourceInfoLabel"), processor().sourceInfoText(index));
        QCOMPARE(label("targetInfoLabel"), processor().targetInfoText(index));
        // The edit pane has its own copy of the target picture, so it can fall behind the target
        // view when a handler refreshes only one of them.
        QCOMPARE(child<EditPane>(window.get(), "subtitleImage")->image(), processor().targetImage());
    }

    // Types the text into an editable combo in one go, as a paste does.
    static void typeInto(QComboBox* c, const QString& text)
    {
        // insert() replaces the selection, so the field goes straight to the new text. Typing
        // "120" key by key would pass through "1" and "12", which are valid values and would be
        // applied on the way.
        c->lineEdit()->selectAll();
        c->lineEdit()->insert(text);
    }

private slots:
    void initTestCase() { GuiTestSupport::failOnQtWarnings(); }
    void init()
    {
        // QtTest calls init() and cleanup() around each data row as well, so a test may damage or
        // overwrite its fixtures, as conversionThatFails() does, without touching the next row.
        folder = std::make_unique<DialogTestSupport::FixtureFolder>();
        const QString error = folder->make();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void cleanup()
    {
        // The window goes first, while the driver and the files it has loaded still exist. QtTest
        // runs this after a failed or skipped test too, so no window is left over for the next
        // one.
        window.reset();
        driver.reset();
        folder.reset();
    }

    void comboHandlers_data()
    {
        QTest::addColumn<QString>("comboName");
        // Enum values are cast to int in the rows because QtTest checks the type of each value
        // against its column.
        QTest::addColumn<int>("output");   // output mode before the change
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");  // settings key written, or none
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("sourceChanges");
        // The start output matters: paletteList() expects the palette combo to be disabled for
        // SUB/IDX from a Blu-ray source, and comboHandlers() accepts only an enabled combo.
        QTest::newRow("palette") << "paletteComboBox" << int(BluRaySup) << int(CreateDithered) << "paletteMode"
                                 << "dithered" << false;
        QTest::newRow("filter") << "filterComboBox" << int(BluRaySup) << int(Lanczos3) << "filter" << "Lanczos3"
                                << false;
        // This row starts from SUB/IDX because setCurrentIndex() sends no signal for the index
        // that is already current.
        QTest::newRow("output") << "outputFormatComboBox" << int(SubIdx) << int(BluRaySup) << "outputMode" << "SUP(BD)"
                                << false;
        // The threshold combos are enabled for SUB/IDX but not for SUP(BD). The empty key says
        // that the alpha threshold is not written to the settings.
        QTest::newRow("alpha") << "alphaThresholdComboBox" << int(SubIdx) << 200 << "" << "" << false;
        // Index 1 is the second caption. This is the one row in which the source picture changes
        // too, as the others alter only the conversion.
        QTest::newRow("caption") << "subtitleNumberComboBox" << int(SubIdx) << 1 << "" << "" << true;
    }

    void comboHandlers()
    {
        QFETCH(QString, comboName);
        QFETCH(int, output);
        QFETCH(int, index);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(bool, sourceChanges);
        // Scaled to 1080p, so the filter shows.
        open(fixtures().xml, [this]() {
            // Both fields are set before the drop, so the load already starts from the larger size
            // and the pictures taken below are scaled ones.
            processor().convertResolution = true;
            processor().resolutionTrg = Hd1080;
        });
        QComboBox* output_ = combo("outputFormatComboBox");
        if (output_->currentIndex() != output)
            output_->setCurrentIndex(output);
        // The pictures and the list of keys are taken after the output switch. Taken earlier, they
        // would count the new picture and the stored "outputMode" as the work of the combo under
        // test.
        const QImage source = sourceShown();
        const QImage target = targetShown();
        const QStringList keys = window->settings->allKeys();

        QComboBox* c = combo(qPrintable(comboName));
        QVERIFY(c->isEnabled());
        c->setCurrentIndex(index);
        QCOMPARE(c->currentIndex(), index);
        QVERIFY(driver->done());

        if (comboName == "paletteComboBox")
            QCOMPARE(int(processor().paletteMode), index);
        else if (comboName == "filterComboBox")
            QCOMPARE(int(processor().scalingFilter), index);
        else if (comboName == "outputFormatComboBox")
            QCOMPARE(int(processor().outputMode), index);
        else if (comboName == "alphaThresholdComboBox")
            QCOMPARE(processor().alphaThreshold, index);
        else
            QCOMPARE(window->currentCaption, index);
        // A row without a key expects the list of settings keys to stay as it was; the others name
        // the one value that must have been written.
        if (key.isEmpty())
            QCOMPARE(window->settings->allKeys(), keys);
        else
            QCOMPARE(window->settings->value(key).toString(), stored);
        // This compares pixels, so a new conversion alone is not enough: the value picked in a row
        // has to make a visible difference to the fixture's first caption.
        QVERIFY(targetShown() != target);
        // Both sides are booleans. With `sourceChanges` false the source picture must have equal
        // pixels, though it may have been drawn again.
        QCOMPARE(sourceShown() != source, sourceChanges);
        checkShown(window->currentCaption);
    }

    void listedThresholds_data()
    {
        QTest::addColumn<QString>("comboName");
        QTest::addColumn<int>("hiMed");   // before
        QTest::addColumn<int>("medLow");
        QTest::addColumn<int>("pick");
        QTest::addColumn<int>("storedHiMed");
        QTest::addColumn<int>("storedMedLow");
        // The threshold that was picked gives way and the other one stays. Picking med/low 150
        // with hi/med at 100 stores 99, one below hi/med.
        QTest::newRow("med/low not below hi/med") << "medLowThresholdComboBox" << 100 << 50 << 150 << 100 << 99;
        // The same rule from the other side: hi/med 100 with med/low at 160 becomes 161, one above
        // med/low.
        QTest::newRow("hi/med not above med/low") << "hiMedThresholdComboBox" << 200 << 160 << 100 << 161 << 160;
        // One above med/low would be 256 here, so the value stops at 255 and both thresholds end
        // up equal.
        QTest::newRow("hi/med above 255") << "hiMedThresholdComboBox" << 255 << 255 << 30 << 255 << 255;
        QTest::newRow("in order") << "medLowThresholdComboBox" << 210 << 160 << 90 << 210 << 90;
        // Equal values count as out of order: 100 against 100 becomes 99, and in the next row 160
        // against 160 becomes 161.
        QTest::newRow("med/low equal to hi/med") << "medLowThresholdComboBox" << 100 << 50 << 100 << 100 << 99;
        QTest::newRow("hi/med equal to med/low") << "hiMedThresholdComboBox" << 200 << 160 << 160 << 161 << 160;
    }

    void listedThresholds()
    {
        QFETCH(QString, comboName);
        QFETCH(int, hiMed);
        QFETCH(int, medLow);
        QFETCH(int, pick);
        QFETCH(int, storedHiMed);
        QFETCH(int, storedMedLow);
        open(fixtures().bdSup);
        // Written straight into the processor, so the combos keep their old index. The handler has
        // to take the other threshold from the processor, and `pick` must differ from the combo's
        // present index for a signal to be sent.
        processor().luminanceThreshold = {hiMed, medLow};
        QComboBox* c = combo(qPrintable(comboName));
        c->setCurrentIndex(pick);
        QCOMPARE(processor().luminanceThreshold, QVector<int>({storedHiMed, storedMedLow}));
        // The combo itself must move to the corrected value and not stay on the item that was
        // picked.
        QCOMPARE(c->currentIndex(), comboName.startsWith("hiMed") ? storedHiMed : storedMedLow);
        // Only the 255/255 row is left out: its thresholds are equal, so they are not in strict
        // order and the colour is not checked.
        if (storedHiMed > storedMedLow)
            QVERIFY(!isRed(qPrintable(comboName)));
        checkShown(0);
    }

    void typedValues_data()
    {
        QTest::addColumn<QString>("comboName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("afterReturn");  // the combo's index after Return
        // The typed text is refused because 120 is not below 100. Return then picks item 120 from
        // the list, and the list handler turns it into 99.
        QTest::newRow("med/low above hi/med") << "medLowThresholdComboBox" << "120" << false << 99;
        QTest::newRow("med/low below hi/med") << "medLowThresholdComboBox" << "90" << true << 90;
        // "007" is valid and puts 7 in force, but no item has that text, so Return picks nothing
        // and the index stays.
        QTest::newRow("med/low with zeros") << "medLowThresholdComboBox" << "007" << true << -2;
        QTest::newRow("med/low equal to hi/med") << "medLowThresholdComboBox" << "100" << false << 99;
        QTest::newRow("hi/med equal to med/low") << "hiMedThresholdComboBox" << "50" << false << 51;
        QTest::newRow("hi/med above med/low") << "hiMedThresholdComboBox" << "60" << true << 60;
        QTest::newRow("alpha above 255") << "alphaThresholdComboBox" << "300" << false << -2;
        QTest::newRow("alpha") << "alphaThresholdComboBox" << "200" << true << 200;
        QTest::newRow("caption 0") << "subtitleNumberComboBox" << "0" << false << -2;
        // The fixture has four captions, so 5 is the first number past the end.
        QTest::newRow("caption past the last") << "subtitleNumberComboBox" << "5" << false << -2;
        // Captions are numbered from 1 and combo items from 0, so the text "3" is index 2.
        QTest::newRow("caption 3") << "subtitleNumberComboBox" << "3" << true << 2;
        QTest::newRow("alpha with a zero") << "alphaThresholdComboBox" << "05" << true << -2;
    }

    // -2 after Return: the combo keeps the index it had before the typing.
    void typedValues()
    {
        QFETCH(QString, comboName);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, afterReturn);
        open(fixtures().bdSup);
        processor().luminanceThreshold = {100, 50};
        QComboBox* c = combo(qPrintable(comboName));
        const int index = c->currentIndex();
        const int count = c->count();
        const QImage source = sourceShown();
        const QImage target = targetShown();
        const int alpha = processor().alphaThreshold;

        typeInto(c, text);
        QCOMPARE(c->currentText(), text);
        QCOMPARE(isRed(qPrintable(comboName)), !valid);
        // Typing alone leaves the index where it was, even when the value is valid and already in
        // force. Only Return moves it.
        QCOMPARE(c->currentIndex(), index);
        // A handler that blocks the combo's signals while it works has to release them, or the
        // next input would have no effect.
        QCOMPARE(c->signalsBlocked(), false);
        const int number = text.toInt();
        if (!valid) {
            // Equal cache keys show that a refused text starts no conversion at all, which equal
            // pixels would not prove.
            QCOMPARE(targetShown().cacheKey(), target.cacheKey());
            QCOMPARE(sourceShown().cacheKey(), source.cacheKey());
            QCOMPARE(processor().luminanceThreshold, QVector<int>({100, 50}));
            QCOMPARE(processor().alphaThreshold, alpha);
            QCOMPARE(window->currentCaption, 0);
        } else if (comboName == "subtitleNumberComboBox") {
            QCOMPARE(window->currentCaption, number - 1);
            checkShown(number - 1);
            QVERIFY(targetShown() != target);
        } else {
            if (comboName == "alphaThresholdComboBox")
                QCOMPARE(processor().alphaThreshold, number);
            else if (comboName == "hiMedThresholdComboBox")
                QCOMPARE(processor().luminanceThreshold, QVector<int>({number, 50}));
            else
                QCOMPARE(processor().luminanceThreshold, QVector<int>({100, number}));
            // Only the target view is compared with the processor, and the source view must keep
            // its very image: a threshold has no effect on the source picture.
            QCOMPARE(targetShown(), processor().targetImage());
            QCOMPARE(sourceShown().cacheKey(), source.cacheKey());
        }

        // Return selects the item of that text, as Qt 6 does; the list
        // handler then keeps the thresholds in order.
        QTest::keyClick(c->lineEdit(), Qt::Key_Return);
        // An editable QComboBox by default adds an unknown text to its list on Return. The count
        // shows that "007" or "300" did not become an item.
        QCOMPARE(c->count(), count);
        QCOMPARE(c->currentIndex(), afterReturn == -2 ? index : afterReturn);
        // Rows in which Return picks no item are not checked for colour here;
        // typedThresholdEditingEnds() checks the threshold combos after such a text.
        if (afterReturn >= 0)
            QVERIFY(!isRed(qPrintable(comboName)));
        QVERIFY(driver->done());
    }

    void typedThresholdEditingEnds_data()
    {
        QTest::addColumn<QString>("comboName");
        QTest::addColumn<QString>("keys");   // typed one at a time over the selected text
        QTest::addColumn<int>("endKey");
        QTest::addColumn<int>("alpha");      // in force afterwards
        QTest::addColumn<QVector<int>>("luminance");
        QTest::addColumn<QString>("shown");
        // The keys are held as int because the `endKey` column is int and QtTest compares the
        // types.
        const int tab = Qt::Key_Tab;
        const int ret = Qt::Key_Return;
        const QVector<int> before{100, 50};
        // 3 and 30 apply on the way.
        QTest::newRow("alpha 300, Tab") << "alphaThresholdComboBox" << "300" << tab << 30 << before << "30";
        QTest::newRow("alpha 300, Return") << "alphaThresholdComboBox" << "300" << ret << 30 << before << "30";
        // "\b" stands for Backspace. Pressed on the selected text it empties the field, and no
        // value is applied on the way, so 80 stays in force.
        QTest::newRow("alpha emptied, Tab") << "alphaThresholdComboBox" << "\b" << tab << 80 << before << "80";
        QTest::newRow("alpha 200, Tab") << "alphaThresholdComboBox" << "200" << tab << 200 << before << "200";
        // Return picks item 120, which the ordering rule turns into 99.
        QTest::newRow("med/low above hi/med, Return")
            << "medLowThresholdComboBox" << "120" << ret << 80 << QVector<int>{100, 99} << "99";
        // No item reads "0120": 12, the last valid text, stays in force.
        QTest::newRow("med/low 0120, Return")
            << "medLowThresholdComboBox" << "0120" << ret << 80 << QVector<int>{100, 12} << "12";
        // 1 and 12 are applied as they are typed and 120 is refused. Tab picks no item, so 12
        // stays in force, where Return would give 99.
        QTest::newRow("med/low above hi/med, Tab")
            << "medLowThresholdComboBox" << "120" << tab << 80 << QVector<int>{100, 12} << "12";
        // Neither 4 nor 40 is above med/low 50, so nothing is applied on the way and 100 is shown
        // again.
        QTest::newRow("hi/med below med/low, Tab") << "hiMedThresholdComboBox" << "40" << tab << 80 << before << "100";
        QTest::newRow("med/low 90, Return")
            << "medLowThresholdComboBox" << "90" << ret << 80 << QVector<int>{100, 90} << "90";
        // A number written with leading zeros is in force and shown as the
        // number; no item reads "070", so Return picks none.
        QTest::newRow("alpha 080, Return") << "alphaThresholdComboBox" << "080" << ret << 80 << before << "80";
        QTest::newRow("alpha 070, Return") << "alphaThresholdComboBox" << "070" << ret << 70 << before << "70";
        QTest::newRow("alpha 070, Tab") << "alphaThresholdComboBox" << "070" << tab << 70 << before << "70";
        // 0, 1 and 13 are refused because they are not above 50; 130 is applied. The field then
        // drops the leading zero.
        QTest::newRow("hi/med 0130, Return")
            << "hiMedThresholdComboBox" << "0130" << ret << 80 << QVector<int>{130, 50} << "130";
        QTest::newRow("hi/med 0130, Tab")
            << "hiMedThresholdComboBox" << "0130" << tab << 80 << QVector<int>{130, 50} << "130";
        QTest::newRow("med/low 007, Tab") << "medLowThresholdComboBox" << "007" << tab << 80 << QVector<int>{100, 7} << "7";
    }

    // When the editing ends on a text that is no valid value, or on one that
    // writes the value otherwise, the combo shows the value in force, in its
    // normal colour.
    void typedThresholdEditingEnds()
    {
        QFETCH(QString, comboName);
        QFETCH(QString, keys);
        QFETCH(int, endKey);
        QFETCH(int, alpha);
        QFETCH(QVector<int>, luminance);
        QFETCH(QString, shown);
        open(fixtures().bdSup);
        // Rows that expect 80 afterwards count on this start value.
        QCOMPARE(processor().alphaThreshold, 80);
        processor().luminanceThreshold = {100, 50};
        // A widget gets the keyboard focus only in the active window, and the focus change arrives
        // through the event loop, hence the waiting check below.
        QVERIFY(GuiTestSupport::showActive(window.get()));
        QComboBox* c = combo(qPrintable(comboName));
        c->setFocus();
        QTRY_VERIFY(c->hasFocus());
        c->lineEdit()->selectAll();
        // The digit keys have the codes of their characters (Qt::Key_0 is 0x30), so the cast is
        // enough for them. Backspace needs its own key code.
        for (const QChar key : keys)
            QTest::keyClick(c, key == '\b' ? Qt::Key_Backspace : Qt::Key(key.unicode()));
        // The whole text must have reached the field, including digits that make the value
        // invalid. Otherwise the row would test a shorter text than it names.
        QCOMPARE(c->currentText(), keys == "\b" ? QString() : keys);

        QTest::keyClick(c, Qt::Key(endKey));
        // Tab moves the focus away and Return keeps it, so the two end keys cover both ways in
        // which editing ends.
        QCOMPARE(c->hasFocus(), endKey != Qt::Key_Tab);
        QCOMPARE(c->currentText(), shown);
        QVERIFY(!isRed(qPrintable(comboName)));
        QCOMPARE(processor().alphaThreshold, alpha);
        QCOMPARE(processor().luminanceThreshold, luminance);
        QCOMPARE(targetShown(), processor().targetImage());
        QVERIFY(driver->done());
    }

    void thresholdColourAfterALoad_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("load") << "load";
        QTest::newRow("re-read") << "re-read";
        QTest::newRow("close") << "close";
    }

    // A red text left in the threshold combos goes with the next load, a
    // re-read and a close: each combo shows its value, in its normal colour.
    void thresholdColourAfterALoad()
    {
        QFETCH(QString, step);
        const QString two = VobSubPacks::writeVobSub(folder->filePath("two"), {{"de", 0, 3}, {"en", 2, 2}});
        // This load shows a message box before the conversion dialog, so its answer has to be
        // queued in the hook, ahead of the drop.
        open(two, [this]() { driver->answer(QMessageBox::Ok); });
        processor().luminanceThreshold = {100, 50};
        const QStringList names{"alphaThresholdComboBox", "hiMedThresholdComboBox", "medLowThresholdComboBox"};
        for (const QString& name : names) {
            // 300 is above 255 and so invalid for each of the three combos, whatever the other
            // threshold is.
            typeInto(combo(qPrintable(name)), "300");
            QVERIFY(isRed(qPrintable(name)));
        }
        if (step == "load") {
            driver->acceptConversionDialog();
            WindowTestSupport::dropped(*window, *driver, fixtures().bdSup);
        } else if (step == "re-read") {
            // Picking another language reads the file again with the same two dialogs as the first
            // load. Both answers must be ready before the index changes.
            driver->answer(QMessageBox::Ok);
            driver->acceptConversionDialog();
            combo("subtitleLanguageComboBox")->setCurrentIndex(1);
            WindowTestSupport::settled(*window, *driver);
            // The list position and the stored language number differ: item 1 is language 2. The
            // check also proves that the second stream was read.
            QCOMPARE(processor().loadedIdxLanguage, 2);
        } else {
            action("action_Close")->trigger();
        }
        // The expected texts are read after the step, since a load may set the thresholds anew.
        // value() gives 0 where the list has no such element.
        const QStringList values{QString::number(processor().alphaThreshold),
                                 QString::number(processor().luminanceThreshold.value(0)),
                                 QString::number(processor().luminanceThreshold.value(1))};
        for (int i = 0; i < names.size(); ++i) {
            QComboBox* c = combo(qPrintable(names[i]));
            QVERIFY2(!isRed(qPrintable(names[i])), qPrintable(names[i]));
            QCOMPARE(c->currentText(), values[i]);
            // The items run from 0 upwards, so a threshold's value is also its index.
            QCOMPARE(c->currentIndex(), values[i].toInt());
        }
    }

    void infoLinesShowEveryField_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("caption");
        QTest::newRow("720x576") << QSize(720, 576) << QRect(100, 480, 520, 60);
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QRect(600, 900, 400, 60);
        // Both coordinates have four digits, for the longest position text, and the caption still
        // fits the screen: 1100 + 800 = 1900 and 1010 + 60 = 1070.
        QTest::newRow("4-digit positions") << QSize(1920, 1080) << QRect(1100, 1010, 800, 60);
    }

    // At the window's default size every field of both info lines can be
    // read: the lines the label shows hold the whole info text, each fits
    // the label's width, and the label has the height of its lines.
    void infoLinesShowEveryField()
    {
        QFETCH(QSize, screen);
        QFETCH(QRect, caption);
        // Times are in 90 kHz ticks. One hour is 324000000, which fits an int, and the 180000
        // added for the end time makes the caption 2 seconds long.
        const int hour = 90000 * 3600;
        const QString xml = ConformanceFixtures::writeBdnXml(folder->filePath("."), "info",
                                                             {{hour, hour + 180000, caption, true}}, screen);
        open(xml);
        // The widths below mean something only at this size; a larger default window would give
        // the lines more room.
        QCOMPARE(window->size(), QSize(784, 560));
        for (const char* name : {"sourceInfoLabel", "targetInfoLabel"}) {
            const auto* info = child<InfoLineLabel>(window.get(), name);
            // The forced flag is the last field, so this ending shows that the text was not cut
            // short.
            QVERIFY(info->text().endsWith("    forced: yes"));
            const QStringList lines = info->shownLines();
            // The label may break the text only at the four spaces between fields. Joined with
            // them again, the lines must give the full text, so an elided or dropped field fails
            // here.
            QCOMPARE(lines.join("    "), info->text());
            // Used for both directions: each line's width, and a height of one line spacing per
            // line less one leading, as none is needed below the last. With a spacing of 15 and a
            // leading of 1, two lines need 29 pixels.
            const QFontMetrics metrics(info->font());
            for (const QString& line : lines)
                QVERIFY2(metrics.horizontalAdvance(line) <= info->contentsRect().width(),
                         qPrintable(QStringLiteral("%1: \"%2\" is %3 pixels wide in %4")
                                        .arg(name, line)
                                        .arg(metrics.horizontalAdvance(line))
                                        .arg(info->contentsRect().width())));
            // The layout gives the label the height of its lines in the event loop.
            QTRY_VERIFY2(info->contentsRect().height() >= lines.size() * metrics.lineSpacing() - metrics.leading(),
                         qPrintable(QStringLiteral("%1: %2 lines in %3 pixels").arg(name).arg(lines.size()).arg(info->height())));
            // A label can have the right size and still reach beyond its parent, where it would be
            // clipped.
            QVERIFY(info->parentWidget()->contentsRect().contains(info->geometry()));
            QVERIFY(info->isVisible());
        }
        // The pictures follow the views' new heights: the gradient fills each
        // view, and the caption, 60 lines high, needs no scrolling.
        for (const char* area : {"sourceScrollArea", "targetScrollArea"}) {
            const QScrollArea* scroll = child<QScrollArea>(window.get(), area);
            const QLabel* picture = scroll->widget()->findChild<ZoomableImageArea*>();
            // The picture is drawn again only when the view's resize has been handled, so the
            // height is waited for.
            QTRY_COMPARE(picture->pixmap().height(), scroll->viewport()->height());
            QVERIFY(picture->pixmap().width() >= scroll->viewport()->width());
        }
    }

    void paletteList_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("thresholds");
        QTest::addColumn<bool>("dvdPalettes");
        const QStringList two{"keep existing", "create new"};
        const QStringList three{"keep existing", "create new", "dithered"};
        // The output decides the thresholds: they are on for SUB/IDX and SUP/IFO and off for
        // SUP(BD) and XML/PNG. The source decides the DVD palette items, which are on for VobSub
        // and SUP/IFO sources.
        QTest::newRow("SUB/IDX from Blu-ray") << "bd" << "SUB/IDX" << two << "create new" << false << true << false;
        QTest::newRow("SUP(BD) from Blu-ray") << "bd" << "SUP(BD)" << three << "dithered" << true << false << false;
        QTest::newRow("SUB/IDX from VobSub") << "idx" << "SUB/IDX" << two << "create new" << true << true << true;
        // "dithered" is missing here although the output is SUP(BD), so the items depend on the
        // source as well as on the output.
        QTest::newRow("SUP(BD) from SUP/IFO") << "dvd" << "SUP(BD)" << two << "create new" << true << false << true;
        QTest::newRow("XML/PNG from BDN XML") << "xml" << "XML/PNG" << three << "dithered" << true << false << false;
        QTest::newRow("SUP/IFO from HD-DVD") << "hd" << "SUP/IFO" << three << "dithered" << true << true << false;
    }

    // The stored palette mode is "dithered" in every row.
    void paletteList()
    {
        QFETCH(QString, source);
        QFETCH(QString, output);
        QFETCH(QStringList, items);
        QFETCH(QString, shown);
        QFETCH(bool, enabled);
        QFETCH(bool, thresholds);
        QFETCH(bool, dvdPalettes);
        {
            // The inner block matters: QSettings writes its file at the latest when it is
            // destroyed, which has to happen before open() creates the window.
            QSettings stored(settingsFileName, QSettings::IniFormat);
            stored.setValue("paletteMode", "dithered");
            stored.setValue("outputMode", output);
        }
        const ConformanceFixtures::FixtureSet& f = fixtures();
        // The last branch of the chain stands for "hd".
        const QString path = source == "bd" ? f.bdSup : source == "idx" ? f.idx : source == "dvd" ? f.dvdSup
                                                                          : source == "xml" ? f.xml : f.hdSup;
        open(path, {}, source == "dvd" || source == "hd");
        QComboBox* palette = combo("paletteComboBox");
        QStringList listed;
        for (int i = 0; i < palette->count(); ++i)
            listed.append(palette->itemText(i));
        QCOMPARE(listed, items);
        QCOMPARE(palette->currentText(), shown);
        QCOMPARE(palette->isEnabled(), enabled);
        // Where the list has no "dithered" item the combo shows "create new", but the mode kept in
        // the processor stays as stored. Showing a substitute must not overwrite the user's
        // choice.
        QCOMPARE(processor().paletteMode, CreateDithered);
        for (const char* name : {"alphaThresholdComboBox", "hiMedThresholdComboBox", "medLowThresholdComboBox"})
            QCOMPARE(combo(name)->isEnabled(), thresholds);
        QCOMPARE(action("actionEdit_imported_DVD_Palette")->isEnabled(), dvdPalettes);
        QCOMPARE(action("actionEdit_DVD_Frame_Palette")->isEnabled(), dvdPalettes);
    }

    void captionKeys_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("filterStays");
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("next") << 0 << int(Qt::Key_PageDown) << ctrl << 1 << true;
        QTest::newRow("previous") << 2 << int(Qt::Key_PageUp) << ctrl << 1 << true;
        QTest::newRow("before the first") << 0 << int(Qt::Key_PageUp) << ctrl << 0 << true;
        // The four captions have the indexes 0 to 3. At either end the key does nothing and does
        // not wrap round.
        QTest::newRow("past the last") << 3 << int(Qt::Key_PageDown) << ctrl << 3 << true;
        // Not a caption key: the focused combo takes it, as Qt's combos do.
        QTest::newRow("with Shift") << 0 << int(Qt::Key_PageDown) << int(Qt::ControlModifier | Qt::ShiftModifier) << 0
                                    << false;
    }

    // The focus is on the filter combo, which would take Page Up/Down itself.
    void captionKeys()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, to);
        QFETCH(bool, filterStays);
        open(fixtures().bdSup);
        combo("subtitleNumberComboBox")->setCurrentIndex(from);
        QVERIFY(GuiTestSupport::showActive(window.get()));
        QComboBox* filter = combo("filterComboBox");
        filter->setFocus();
        QTRY_VERIFY(filter->hasFocus());
        const int filterIndex = filter->currentIndex();
        // The key goes to the combo and not to the window, so the window has to catch it before
        // the focused widget uses it.
        QTest::keyClick(filter, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(window->currentCaption, to);
        QCOMPARE(combo("subtitleNumberComboBox")->currentIndex(), to);
        // With Ctrl alone the filter must stay put; in the Shift row it must move, which shows
        // that the key really reached the combo.
        QCOMPARE(filter->currentIndex() == filterIndex, filterStays);
        checkShown(to);
    }

    void menuToggles()
    {
        open(fixtures().bdSup);
        const QImage source = sourceShown();
        const QImage target = targetShown();

        // Fix invisible frames and Verbatim Output store their keys only.
        action("action_Fix_invisible_frames")->toggle();
        action("action_Verbatim_Output")->toggle();
        QCOMPARE(processor().fixZeroAlpha, true);
        QCOMPARE(processor().verbatim, true);
        QCOMPARE(window->settings->value("fixZeroAlpha").toBool(), true);
        QCOMPARE(window->settings->value("verbatim").toBool(), true);
        QCOMPARE(targetShown().cacheKey(), target.cacheKey());
        QCOMPARE(sourceShown().cacheKey(), source.cacheKey());

        // Swap Cr/Cb is not stored, and converts both views again.
        action("action_Swap_Cr_Cb")->toggle();
        QCOMPARE(processor().swapCrCb, true);
        QVERIFY(!window->settings->contains("swapCrCb"));
        // The keys are compared, not the pixels: a new conversion gives a new key even if swapping
        // the two channels leaves a caption's colours as they were.
        QVERIFY(targetShown().cacheKey() != target.cacheKey());
        QVERIFY(sourceShown().cacheKey() != source.cacheKey());
        checkShown(0);
    }

    void swapWithNothingLoaded()
    {
        // open() always loads a file, so a test of the empty window makes the window and driver
        // itself.
        window = std::make_unique<Karvel>();
        driver = std::make_unique<ModalDriver>();
        QVERIFY(WindowTestSupport::start(*window, driver.get()));
        action("action_Swap_Cr_Cb")->toggle();
        QCOMPARE(processor().swapCrCb, true);
        // The handler must notice that there is no caption to convert; the flag is set all the
        // same.
        QVERIFY(targetShown().isNull());
        QVERIFY(driver->done());
    }

    void resetCropOffset()
    {
        // Kept at the load's question.
        open(fixtures().bdSup, [this]() {
            // The offset has to be there before the drop, since it makes the load ask about it.
            // "No" leaves it at 12.
            processor().cropOffsetY = 12;
            driver->answer(QMessageBox::No);
        });
        EditPane* pane = child<EditPane>(window.get(), "subtitleImage");
        QCOMPARE(processor().cropOffsetY, 12);
        QCOMPARE(pane->cropOffset(), 12);
        action("action_Reset_crop_offset")->trigger();
        // The processor and the pane are both checked, because the pane would go on drawing the
        // old offset if only the processor were reset.
        QCOMPARE(processor().cropOffsetY, 0);
        QCOMPARE(pane->cropOffset(), 0);
    }

    void aboutQt()
    {
        window = std::make_unique<Karvel>();
        driver = std::make_unique<ModalDriver>();
        QVERIFY(WindowTestSupport::start(*window, driver.get()));
        // Queued before the trigger, as a modal box holds up the code that opened it until someone
        // answers.
        driver->answer(QMessageBox::Ok);
        action("actionAbout_Qt")->trigger();
        WindowTestSupport::settled(*window, *driver);
        QCOMPARE(driver->boxes().size(), 1);
        QCOMPARE(driver->boxes().first().title, QString("About Qt"));
    }

    void resizeRedraws()
    {
        open(fixtures().bdSup);
        window->resize(1200, 900);
        QCoreApplication::processEvents();
        for (const char* area : {"sourceScrollArea", "targetScrollArea"}) {
            const QScrollArea* scroll = child<QScrollArea>(window.get(), area);
            const QLabel* picture = qobject_cast<const QLabel*>(scroll->widget()->findChild<ZoomableImageArea*>());
            QVERIFY(picture);
            const QSize pixmap = picture->pixmap().size();
            const QSize viewport = scroll->viewport()->size();
            // The picture may be larger than the viewport, which then scrolls, but never smaller:
            // that would leave a strip without the gradient.
            QVERIFY2(pixmap.width() >= viewport.width() && pixmap.height() >= viewport.height(),
                     qPrintable(QStringLiteral("%1: %2x%3 in %4x%5")
                                    .arg(area)
                                    .arg(pixmap.width())
                                    .arg(pixmap.height())
                                    .arg(viewport.width())
                                    .arg(viewport.height())));
        }
    }

    void conversionThatFails()
    {
        // The second caption's image is damaged: its conversion throws.
        const ConformanceFixtures::FixtureSet& f = fixtures();
        const QString damaged = QFileInfo(f.xml).absolutePath() + "/captions_0002.png";
        // If the fixtures named their pictures otherwise, the write below would create a stray
        // file and damage nothing. This check catches that.
        QVERIFY(QFileInfo::exists(damaged));
        // The data starts with the eight-byte PNG signature but has no valid chunk after it, so it
        // looks like a PNG and cannot be decoded.
        TestFiles::writeFile(damaged, QByteArray("\x89PNG\r\n\x1a\n broken", 16));
        // The load has to succeed in spite of the damage, as the first caption's picture is
        // intact. The error is due only when the second one is picked.
        open(f.xml);
        const QImage source = sourceShown();
        const QImage target = targetShown();
        driver->answer(QMessageBox::Ok);
        combo("subtitleNumberComboBox")->setCurrentIndex(1);
        WindowTestSupport::settled(*window, *driver);
        QCOMPARE(driver->boxes().size(), 1);
        QCOMPARE(driver->boxes().first().title, QString("Error!"));
        QVERIFY(driver->boxes().first().text.contains("captions_0002.png"));
        // Both views keep the images of the first caption, and the info line still describes it.
        QCOMPARE(sourceShown().cacheKey(), source.cacheKey());
        QCOMPARE(targetShown().cacheKey(), target.cacheKey());
        QCOMPARE(label("sourceInfoLabel"), processor().sourceInfoText(0));

        // An exception leaves the handler early. A combo whose signals were still blocked then
        // would ignore every later pick, so all seven are checked.
        for (const char* name : {"subtitleNumberComboBox", "paletteComboBox", "filterComboBox", "outputFormatComboBox",
                                 "alphaThresholdComboBox", "hiMedThresholdComboBox", "medLowThresholdComboBox"})
            QVERIFY2(!combo(name)->signalsBlocked(), name);
        // Picking an intact caption shows that the window goes on working after the error.
        combo("subtitleNumberComboBox")->setCurrentIndex(2);
        QCOMPARE(window->currentCaption, 2);
        checkShown(2);
    }

    void targetViewIsWhatTheExportWrites_data()
    {
        QTest::addColumn<int>("output");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<QString>("extension");
        QTest::newRow("SUB/IDX, alpha 80") << int(SubIdx) << 80 << "idx";
        QTest::newRow("SUB/IDX, alpha 200") << int(SubIdx) << 200 << "idx";
        QTest::newRow("SUP(BD)") << int(BluRaySup) << 80 << "sup";
    }

    void targetViewIsWhatTheExportWrites()
    {
        QFETCH(int, output);
        QFETCH(int, alpha);
        QFETCH(QString, extension);
        open(fixtures().bdSup);
        combo("outputFormatComboBox")->setCurrentIndex(output);
        // An erase patch across the caption's middle.
        Subpicture* t = processor().targetCaption(0);
        // The patch is in the target image's coordinates: the middle third of the width and the
        // upper half of the height. For a caption of 300 x 60 it is (100, 0, 100, 30).
        const QRect patch(t->imageWidth() / 3, 0, t->imageWidth() / 3, t->imageHeight() / 2);
        t->erasePatches.append(ErasePatch(patch.x(), patch.y(), patch.width(), patch.height()));
        QComboBox* alphaCombo = combo("alphaThresholdComboBox");
        // The patch was added behind the window's back, so something has to start a new
        // conversion. The alpha combo does that unless it already has the value, when it would
        // send no signal; the filter combo is changed instead.
        if (alphaCombo->currentIndex() != alpha)
            alphaCombo->setCurrentIndex(alpha);
        else
            combo("filterComboBox")->setCurrentIndex(1);
        const QImage shown = targetShown();
        QCOMPARE(shown, processor().targetImage());
        QVERIFY(transparentIn(shown, patch));
        // The view shows the caption's picture alone, while the written files place it on a
        // screen. This rectangle leads from one to the other in both comparisons below.
        const QRect onScreen(processor().targetXOffset(0), processor().targetYOffset(0), processor().targetImageWidth(0),
                             processor().targetImageHeight(0));
        QCOMPARE(shown.size(), onScreen.size());
        // Ticks are divided by 90 to give milliseconds: 90000 and 270000 have the middle 180000,
        // which is 2000 ms. Halfway through, the caption is on screen even if its start or end was
        // rounded on writing.
        const double middleMs = (t->startTime + t->endTime) / 2 / 90.0;

        // The export dialog is left as it opens, so the file gets the proposed name, the source's
        // with "_exp", in the same folder.
        driver->on<ExportDialog>([](ExportDialog* d) { child<QPushButton>(d, "saveButton")->click(); });
        action("action_Save_Export")->trigger();
        WindowTestSupport::settled(*window, *driver);
        const QString written = QFileInfo(fixtures().bdSup).absolutePath() + "/captions_exp." + extension;
        QVERIFY(QFileInfo::exists(written));

        // Our own reader gives back the view's alpha mask exactly.
        QVector<CaptionDecoders::Decoded> own;
        QString error = CaptionDecoders::ownReaderCaptions(written, own);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!own.isEmpty());
        // The reader may place its picture elsewhere than the view's, so the cut is shifted by the
        // difference. With the target at (100, 480) and the decoded picture at (102, 484) it
        // starts at (-2, -4); QImage::copy() fills the part outside with zero pixels.
        const QImage first = own.first().image.copy(QRect(onScreen.topLeft() - own.first().rect.topLeft(), onScreen.size()));
        QCOMPARE(alphaMask(first), alphaMask(shown));

        // The exact comparison above has already run by now, so skipping leaves out only the
        // second opinion.
        if (!CaptionDecoders::haveTool("ffmpeg"))
            QSKIP("ffmpeg is not installed: the independent render is not checked");
        QVector<QImage> black, white;
        error = CaptionDecoders::ffmpegRender(written, QSize(t->screenWidth, t->screenHeight), {middleMs}, false, black);
        // The second render runs only if the first one worked, so the first error is the one
        // reported.
        if (error.isEmpty())
            error = CaptionDecoders::ffmpegRender(written, QSize(t->screenWidth, t->screenHeight), {middleMs}, true, white);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // A pixel that looks the same over both backgrounds is opaque, and one that takes on each
        // background is transparent; from this the alpha is recovered. The renders are full
        // screens, so the caption's rectangle is cut out.
        const QImage rendered = CaptionDecoders::unblend(black.first(), white.first()).copy(onScreen);
        const QVector<bool> theirs = alphaMask(rendered);
        const QVector<bool> ours = alphaMask(shown);
        int agree = 0;
        for (int i = 0; i < ours.size(); ++i)
            agree += theirs[i] == ours[i];
        // One pixel in a hundred may differ: for 400 x 60 = 24000 pixels, 23760 have to agree. The
        // exact match is asked only of the program's own reader.
        QVERIFY2(agree >= ours.size() * 99 / 100,
                 qPrintable(QStringLiteral("%1 of %2 pixels agree").arg(agree).arg(ours.size())));
        QVERIFY(transparentIn(rendered, patch));
    }

    void conversionSettings_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("accept");
        QTest::newRow("delay accepted") << true << true;
        QTest::newRow("cancelled") << true << false;
        QTest::newRow("nothing loaded") << false << true;
    }

    void conversionSettings()
    {
        QFETCH(bool, loaded);
        QFETCH(bool, accept);
        if (loaded) {
            open(fixtures().bdSup);
        } else {
            window = std::make_unique<Karvel>();
            driver = std::make_unique<ModalDriver>();
            QVERIFY(WindowTestSupport::start(*window, driver.get()));
        }
        // Start times are noted for all captions, because a delay must move every one and not just
        // the caption shown. With nothing loaded the list stays empty.
        QVector<int> starts;
        for (int i = 0; i < processor().frameCount(); ++i)
            starts.append(processor().targetCaption(i)->startTime);
        const QImage target = targetShown();
        const QString info = label("targetInfoLabel");
        if (accept)
            driver->acceptConversionDialog(
                [](QDialog* d) { child<QLineEdit>(d, "delayLineEdit")->setText(QStringLiteral("1000")); });
        else
            driver->cancelConversionDialog();
        action("action_Conversion_Settings")->trigger();
        WindowTestSupport::settled(*window, *driver);

        // Accepting the dialog in an empty window must not create captions or a picture.
        if (!loaded) {
            QCOMPARE(processor().frameCount(), 0);
            QVERIFY(targetShown().isNull());
            QVERIFY(processor().targetCaptions.isEmpty());
            return;
        }
        // The delay is entered in milliseconds and stored in 90 kHz ticks: 1000 ms is 90000.
        for (int i = 0; i < starts.size(); ++i)
            QCOMPARE(processor().targetCaption(i)->startTime, starts[i] + (accept ? 90000 : 0));
        if (accept) {
            QCOMPARE(targetShown(), processor().targetImage());
            QCOMPARE(label("targetInfoLabel"), processor().targetInfoText(0));
            QVERIFY(label("targetInfoLabel") != info);
        } else {
            // Cancelling must not even convert again, so the image keeps its key.
            QCOMPARE(targetShown().cacheKey(), target.cacheKey());
            QCOMPARE(label("targetInfoLabel"), info);
        }
    }

    void menuItemsOnceAfterRestore()
    {
        open(fixtures().bdSup);
        // Restoring shows the window a second time. If the set-up ran again then and connected the
        // menu items once more, one toggle would call its handler twice.
        window->showMinimized();
        QCoreApplication::processEvents();
        window->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Verbatim mode must end up on, since the log lines counted below are written only in that
        // mode.
        processor().verbatim = false;
        action("action_Verbatim_Output")->toggle();
        QVERIFY(processor().verbatim);
        QCOMPARE(window->settings->value("verbatim").toBool(), true);
        // Each conversion logs one line in verbatim mode: the swap runs its
        // handler once.
        const QString before = child<QWidget>(window.get(), "consoleOutput")->property("plainText").toString();
        action("action_Swap_Cr_Cb")->toggle();
        const QString after = child<QWidget>(window.get(), "consoleOutput")->property("plainText").toString();
        // Only the text added by the swap is searched, so lines from the load do not count. Two
        // matches would mean that the handler ran twice.
        QCOMPARE(after.mid(before.size()).count("Decoding frame 1/4"), 1);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included here, after
// the class.
QTEST_MAIN(tst_CaptionViews)
#include "tst_CaptionViews.moc"
