/*
 * Lets the user edit conversion options (resolution, frame rates, delay, minimum time, scaling,
 * forced flags) on the dialog's own copies of the processor's values, which reach the processor's
 * option fields only on OK. The constructor takes the copies and fillDialog shows them. While the
 * user types, the change slots check the text, take over usable values and colour the fields;
 * Enter completes the focused field through keyPressEvent. Times are held as ticks, 90 to the
 * millisecond, on the frame grid of the target rate, so a change of fpsTrg affects how later time
 * input is rounded. Store and restore exchange the copies with the saved settings.
 */
#include "ConversionDialog.h"

#include "ui_ConversionDialog.h"

#include "DialogFields.h"

#include "FrameRates.h"
#include "Subpicture.h"
#include "TimeCodes.h"

#include <QDoubleValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSignalBlocker>

#include <climits>
#include <cmath>

namespace {

// The text is taken by value because validate may change the string it is given. Unfinished input
// such as a lone minus sign is Intermediate and so gives false here.
bool isAcceptable(const QValidator* validator, QString text)
{
    int pos = 0;
    return validator->validate(text, pos) == QValidator::Acceptable;
}

// A time field shows ticks as milliseconds.
QString millisecondsText(int ticks)
{
    // Six significant digits: 45000 ticks show as 500, and 3754 ticks as 41.7111, so the text can
    // be a rounded view of the ticks.
    return QString::number(ticks / 90.0, 'g', 6);
}

QString factorText(double factor)
{
    return QString::number(factor, 'g', 6);
}

} // namespace

ConversionDialog::ConversionDialog(QWidget* parent, SubtitleProcessor* processor, QSettings* settings)
    : QDialog(parent)
    , ui(std::make_unique<Ui::ConversionDialog>())
    , processor(processor)
    , settings(settings)
{
    ui->setupUi(this);
    // CustomizeWindowHint drops the default window decorations and only the title is asked for
    // again, so the window requests no close button; the dialog is left by its buttons or by keys.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    // Rates may be typed as numbers or as one of these names. The validator matches the pattern
    // against the whole text, so a partly typed name counts as unfinished, not as acceptable.
    const QRegularExpression rates(QStringLiteral("[0-9]+([.][0-9]+)?|pal|25p|ntsc|30p|24p|50i|60i"));
    fpsSrcValidator = new QRegularExpressionValidator(rates, this);
    fpsTrgValidator = new QRegularExpressionValidator(rates, this);
    // Pointers to the members let one loop create all four validators. They get no range:
    // checkScale and finishScale apply the scale limits, and snappedTicks the limits of a time.
    for (QDoubleValidator** v : {&scaleXValidator, &scaleYValidator, &delayValidator, &minTimeValidator}) {
        *v = new QDoubleValidator(this);
        (*v)->setLocale(DialogFields::numberLocale());
    }

    // No completer and no insertion: a typed rate must not become a new item.
    ui->sourceFramerateComboBox->setValidator(fpsSrcValidator);
    ui->sourceFramerateComboBox->setCompleter(nullptr);
    ui->sourceFramerateComboBox->setInsertPolicy(QComboBox::NoInsert);
    ui->targetFramerateComboBox->setValidator(fpsTrgValidator);
    ui->targetFramerateComboBox->setCompleter(nullptr);
    ui->targetFramerateComboBox->setInsertPolicy(QComboBox::NoInsert);
    ui->scaleXLineEdit->setValidator(scaleXValidator);
    ui->scaleYLineEdit->setValidator(scaleYValidator);
    ui->delayLineEdit->setValidator(delayValidator);
    ui->minTimeLineEdit->setValidator(minTimeValidator);

    convertResolution = processor->convertResolution;
    // The caption is asked for only when there is one. Without conversion the box shows the
    // resolution that fits the first caption's screen size; with conversion, or with no caption
    // loaded, it shows the configured target.
    const Subpicture* first = processor->frameCount() > 0 ? processor->sourceCaption(0) : nullptr;
    if (convertResolution || !first)
        resolution = processor->resolutionTrg;
    else
        resolution = SubtitleProcessor::resolutionForSize(first->screenWidth, first->screenHeight);
    applyMoveAllSettings = processor->applyMoveAllSettings;
    // Stays disabled until enableOptionMove(true) is called; OK writes this option back only while
    // the box is enabled.
    ui->applyMoveAllSettingsCheckBox->setEnabled(false);
    ui->applyMoveAllSettingsCheckBox->setChecked(applyMoveAllSettings);
    delayPTS = processor->delayPTS;
    // The grid comes from processor->fpsTrg because the dialog's own fpsTrg is not filled until a
    // few lines below.
    minTimePTS = snapToFrameGrid(processor->minTimePTS, processor->fpsTrg);
    convertFPS = processor->convertFPS;
    applyFreeScale = processor->applyFreeScale;
    fixShortFrames = processor->fixShortFrames;
    fpsSrc = processor->fpsSrc;
    fpsTrg = processor->fpsTrg;
    freeScaleX = processor->freeScaleX;
    freeScaleY = processor->freeScaleY;
    fpsSrcKnown = processor->fpsSrcKnown;
    forceAllMode = processor->forceAllMode;

    // The palette of an untouched line edit serves as the normal look of the combo boxes as well.
    // All three palettes must be set before fillDialog, which uses okPalette.
    okPalette = ui->scaleXLineEdit->palette();
    errorPalette = DialogFields::paletteWithBase(DialogFields::errorBase);
    warnPalette = DialogFields::paletteWithBase(DialogFields::warnBase);

    fillDialog();
}

ConversionDialog::~ConversionDialog() = default;

void ConversionDialog::enableOptionMove(bool enable)
{
    ui->applyMoveAllSettingsCheckBox->setEnabled(enable);
}

// Turns a text in milliseconds into ticks on the grid of the fpsTrg in force. ticks is written
// only on success, so a caller's value survives bad input. With wholeMilliseconds the fraction is
// dropped first: 500.9 counts as 500 and gives 45000 ticks before the grid is applied.
bool ConversionDialog::snappedTicks(const QString& text, bool wholeMilliseconds, int& ticks) const
{
    double ms = 0.0;
    if (!DialogFields::toFiniteDouble(text, &ms))
        return false;
    if (wholeMilliseconds)
        ms = std::trunc(ms);
    const double t = std::trunc(ms * 90.0);
    // The range is checked while the value is still a double, since converting one that does not
    // fit an int is undefined. A product that overflowed to infinity is turned away here too.
    if (!(t >= double(INT_MIN) && t <= double(INT_MAX)))
        return false;
    ticks = snapToFrameGrid(int(t), fpsTrg);
    return true;
}

void ConversionDialog::selectRate(QComboBox* combo, double fps)
{
    // Five significant digits make a computed rate match the item's text: 30000/1001 is
    // 29.97002... and is looked up as 29.97. With no matching item the index becomes -1 and the
    // edit text empty.
    const int i = combo->findText(QString::number(fps, 'g', 5), Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(i);
    // The index may already be i while the user's text differs.
    combo->setEditText(i >= 0 ? combo->itemText(i) : QString());
}

void ConversionDialog::fillDialog()
{
    // Blocked until the function returns. Otherwise filling the fields would run the change slots,
    // which write to the very values being shown: a time would be read back from its rounded text,
    // a new resolution could replace fpsTrg, and a source rate would clear fpsSrcKnown.
    const QSignalBlocker b1(ui->resolutionComboBox);
    const QSignalBlocker b2(ui->convertResolutionCheckBox);
    const QSignalBlocker b3(ui->delayLineEdit);
    const QSignalBlocker b4(ui->changeFrameRateCheckBox);
    const QSignalBlocker b5(ui->sourceFramerateComboBox);
    const QSignalBlocker b6(ui->targetFramerateComboBox);
    const QSignalBlocker b7(ui->minTimeLineEdit);
    const QSignalBlocker b8(ui->fixTooShortFramesCheckBox);
    const QSignalBlocker b9(ui->scaleCheckBox);
    const QSignalBlocker b10(ui->scaleXLineEdit);
    const QSignalBlocker b11(ui->scaleYLineEdit);
    const QSignalBlocker b12(ui->forceFlagsComboBox);

    // The item position is the Resolution value itself. For an invalid value the box shows Pal,
    // while the member resolution keeps what it had.
    ui->resolutionComboBox->setCurrentIndex(isValidResolution(resolution) ? int(resolution) : int(Pal));
    // The toggled slots that normally switch dependent fields on and off are blocked here, so
    // their enabled state is set by hand.
    ui->resolutionComboBox->setEnabled(convertResolution);
    ui->convertResolutionCheckBox->setChecked(convertResolution);
    ui->delayLineEdit->setText(millisecondsText(delayPTS));
    ui->changeFrameRateCheckBox->setChecked(convertFPS);
    selectRate(ui->sourceFramerateComboBox, fpsSrc);
    ui->sourceFramerateComboBox->setEnabled(convertFPS);
    selectRate(ui->targetFramerateComboBox, fpsTrg);
    ui->targetFramerateComboBox->setEnabled(true);
    ui->minTimeLineEdit->setText(millisecondsText(minTimePTS));
    ui->minTimeLineEdit->setEnabled(fixShortFrames);
    ui->fixTooShortFramesCheckBox->setEnabled(true);
    ui->fixTooShortFramesCheckBox->setChecked(fixShortFrames);
    ui->scaleCheckBox->setChecked(applyFreeScale);
    ui->scaleXLineEdit->setText(factorText(freeScaleX));
    ui->scaleXLineEdit->setEnabled(applyFreeScale);
    ui->scaleYLineEdit->setText(factorText(freeScaleY));
    ui->scaleYLineEdit->setEnabled(applyFreeScale);
    const int mode = int(forceAllMode);
    // A mode without an item of its own shows the first item; forceAllMode itself is not changed.
    ui->forceFlagsComboBox->setCurrentIndex(mode >= 0 && mode < ui->forceFlagsComboBox->count() ? mode : 0);

    // Every field now shows a valid value: no colour of earlier input stays.
    for (QWidget* w : {static_cast<QWidget*>(ui->delayLineEdit), static_cast<QWidget*>(ui->minTimeLineEdit),
                       static_cast<QWidget*>(ui->scaleXLineEdit), static_cast<QWidget*>(ui->scaleYLineEdit),
                       static_cast<QWidget*>(ui->sourceFramerateComboBox),
                       static_cast<QWidget*>(ui->targetFramerateComboBox)})
        w->setPalette(okPalette);
}

// ---- buttons ---------------------------------------------------------------

void ConversionDialog::on_okButton_clicked()
{
    // With no captions loaded, OK closes the dialog as accepted and leaves the processor's options
    // as they were.
    if (processor->frameCount() <= 0) {
        accept();
        return;
    }
    if (const Subpicture* first = processor->sourceCaption(0)) {
        // A delay that would move the first caption before time 0 is refused before anything is
        // written, and the dialog stays open. A start of 9000 ticks with a delay of -18000 gives
        // -9000 and is refused. The sum is made in 64 bits so that two large ints can not
        // overflow.
        if (qint64(delayPTS) + first->startTime < 0) {
            QMessageBox::warning(this, tr("Warning!"),
                                 tr("First subpicture has timestamp of %1.\nDelay value of %2 is insufficient to "
                                    "correct this.")
                                     .arg(formatTime(first->startTime))
                                     .arg(delayPTS));
            return;
        }
    }

    processor->convertFPS = convertFPS;
    if (convertFPS) {
        processor->fpsSrc = fpsSrc;
        if (!processor->settings) {
            processor->fpsSrcFixed = true;
            processor->fpsSrcKnown = true;
        }
        processor->setFpsTrg(fpsTrg);
    } else {
        // Without rate conversion the target follows the source rate, whatever the target box
        // shows.
        processor->setFpsTrg(fpsSrc);
    }
    // setFpsTrg moved the processor's delay and minimum time onto its grid;
    // the dialog's own values take their place.
    processor->delayPTS = delayPTS;
    processor->fixShortFrames = fixShortFrames;
    processor->minTimePTS = minTimePTS;
    processor->convertResolution = convertResolution;
    if (convertResolution)
        processor->resolutionTrg = resolution;
    processor->applyFreeScale = applyFreeScale;
    if (applyFreeScale) {
        processor->freeScaleX = freeScaleX;
        processor->freeScaleY = freeScaleY;
    }
    processor->forceAllMode = forceAllMode;
    // A disabled box was never offered to the user, so the processor's own value is left alone.
    if (ui->applyMoveAllSettingsCheckBox->isEnabled())
        processor->applyMoveAllSettings = applyMoveAllSettings;
    accept();
}

void ConversionDialog::on_cancelButton_clicked()
{
    reject();
}

// Saves the fields as they stand, finished with Enter or not, and brings the dialog's copies into
// line with them. A rate or time that can not be read leaves both its copy and its stored value as
// they were. The processor's active options are not set here; that is left to OK.
void ConversionDialog::on_storeButton_clicked()
{
    auto store = [this](const QString& key, const QVariant& value) {
        // The dialog may have been given no settings object; the copies are then still updated but
        // these values are not stored.
        if (settings)
            settings->setValue(key, value);
    };
    double v = 0.0;
    int ticks = 0;

    store(QStringLiteral("convertFPS"), convertFPS);
    if (convertFPS) {
        const double r = parseFrameRate(ui->sourceFramerateComboBox->currentText());
        if (r > 0) {
            fpsSrc = r;
            store(QStringLiteral("fpsSrc"), r);
        }
    }
    // Has to come before the two times, because snappedTicks rounds them to the grid of fpsTrg.
    const double r = parseFrameRate(ui->targetFramerateComboBox->currentText());
    if (r > 0) {
        fpsTrg = r;
        store(QStringLiteral("fpsTrg"), r);
    }
    if (snappedTicks(ui->delayLineEdit->text(), false, ticks)) {
        delayPTS = ticks;
        store(QStringLiteral("delayPTS"), delayPTS);
    }
    store(QStringLiteral("fixShortFrames"), fixShortFrames);
    // Unlike input while typing, the stored minimum time is cut to whole milliseconds before it is
    // moved onto the grid.
    if (snappedTicks(ui->minTimeLineEdit->text(), true, ticks)) {
        minTimePTS = ticks;
        store(QStringLiteral("minTimePTS"), minTimePTS);
    }
    store(QStringLiteral("convertResolution"), convertResolution);
    // The display name is stored, not the enum's number, and only while conversion is on.
    if (convertResolution)
        store(QStringLiteral("resolutionTrg"), resolutionDisplayNames.value(int(resolution)));
    // Zero and negative factors are ignored, whereas positive ones outside the limits are pulled
    // to the nearest limit. The copies are updated even when scaling is off; only the storing
    // below depends on applyFreeScale.
    if (DialogFields::toFiniteDouble(ui->scaleXLineEdit->text(), &v) && v > 0)
        freeScaleX = qBound(processor->minFreeScale, v, processor->maxFreeScale);
    if (DialogFields::toFiniteDouble(ui->scaleYLineEdit->text(), &v) && v > 0)
        freeScaleY = qBound(processor->minFreeScale, v, processor->maxFreeScale);
    store(QStringLiteral("applyFreeScale"), applyFreeScale);
    if (applyFreeScale)
        processor->storeFreeScaleFactors(freeScaleX, freeScaleY);
    processor->syncSettings();
}

// Loads the saved values into the dialog's copies and shows them; OK is still needed to apply
// them. Resolution and scale factors are loaded only when their option is saved as on, so
// otherwise the present ones remain.
void ConversionDialog::on_restoreButton_clicked()
{
    convertResolution = processor->loadConvertResolution();
    if (convertResolution)
        resolution = processor->loadResolutionTrg();
    convertFPS = processor->loadConvertFPS();
    // A source rate marked as known is kept in preference to the saved one. Any edit of the source
    // rate box clears that mark.
    if (convertFPS && !fpsSrcKnown)
        fpsSrc = processor->loadFpsSrc();
    fpsTrg = processor->loadFpsTrg();
    delayPTS = processor->loadDelayPTS();
    fixShortFrames = processor->loadFixShortFrames();
    minTimePTS = processor->loadMinTimePTS();
    applyFreeScale = processor->loadApplyFreeScale();
    if (applyFreeScale) {
        freeScaleX = processor->loadFreeScaleX();
        freeScaleY = processor->loadFreeScaleY();
    }
    // The store button does not save the force mode, so it goes back to the one the processor has
    // now.
    forceAllMode = processor->forceAllMode;
    fillDialog();
}

// Sets the target rate equal to the source rate and switches the time and scale corrections off.
// The resolution choice, convertFPS and the scale factors themselves are kept.
void ConversionDialog::on_resetButton_clicked()
{
    fpsTrg = fpsSrc;
    delayPTS = 0;
    fixShortFrames = false;
    // 45000 ticks at 90 per millisecond are 500 ms.
    minTimePTS = 45000;
    applyFreeScale = false;
    forceAllMode = ForceAllMode::Keep;
    fillDialog();
}

// ---- check boxes and plain combo boxes -------------------------------------

void ConversionDialog::on_convertResolutionCheckBox_toggled(bool checked)
{
    ui->resolutionComboBox->setEnabled(checked);
    convertResolution = checked;
}

void ConversionDialog::on_applyMoveAllSettingsCheckBox_toggled(bool checked)
{
    applyMoveAllSettings = checked;
}

void ConversionDialog::on_changeFrameRateCheckBox_toggled(bool checked)
{
    ui->sourceFramerateComboBox->setEnabled(checked);
    convertFPS = checked;
}

void ConversionDialog::on_scaleCheckBox_toggled(bool checked)
{
    ui->scaleXLineEdit->setEnabled(checked);
    ui->scaleYLineEdit->setEnabled(checked);
    applyFreeScale = checked;
}

void ConversionDialog::on_fixTooShortFramesCheckBox_toggled(bool checked)
{
    ui->minTimeLineEdit->setEnabled(checked);
    fixShortFrames = checked;
}

void ConversionDialog::on_resolutionComboBox_currentIndexChanged(int index)
{
    if (!isValidResolution(index))
        return;
    resolution = Resolution(index);
    // When the processor lets the target rate follow the source, a new resolution must not bring
    // its own default rate.
    if (processor->fpsTrgFollowsSrc)
        return;
    fpsTrg = defaultFrameRate(resolution);
    QComboBox* combo = ui->targetFramerateComboBox;
    const int i = combo->findText(QString::number(fpsTrg, 'g', 6), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0)
        return;
    // A real change of item or text reaches checkTargetRate through the combo's signals, which
    // sets the field's colour and takes fpsTrg from the item's text.
    combo->setCurrentIndex(i);
    combo->setEditText(combo->itemText(i));
}

void ConversionDialog::on_forceFlagsComboBox_currentIndexChanged(int index)
{
    // Guards the cast: an index outside Keep to Clear leaves the mode unchanged.
    if (index >= int(ForceAllMode::Keep) && index <= int(ForceAllMode::Clear))
        forceAllMode = ForceAllMode(index);
}

// ---- frame rates -----------------------------------------------------------

void ConversionDialog::checkSourceRate(const QString& text)
{
    const double r = parseFrameRate(text);
    if (r > 0) {
        fpsSrc = r;
        ui->sourceFramerateComboBox->setPalette(okPalette);
    } else {
        ui->sourceFramerateComboBox->setPalette(errorPalette);
    }
    // Cleared even for unusable text: from the first edit on, the restore button may replace the
    // source rate with the saved one.
    fpsSrcKnown = false;
}

void ConversionDialog::checkTargetRate(const QString& text)
{
    const double r = parseFrameRate(text);
    if (!(r > 0)) {
        ui->targetFramerateComboBox->setPalette(errorPalette);
        return;
    }
    // Yellow: the delay or the minimum time lies off the grid in force so far.
    const bool offGrid = snapToFrameGrid(delayPTS, fpsTrg) != delayPTS
                         || snapToFrameGrid(minTimePTS, fpsTrg) != minTimePTS;
    ui->targetFramerateComboBox->setPalette(offGrid ? warnPalette : okPalette);
    // Only the rate changes here. The delay and the minimum time keep their ticks until
    // targetFramerateEditingFinished moves them onto the new grid.
    fpsTrg = r;
}

void ConversionDialog::on_sourceFramerateComboBox_currentIndexChanged(int index)
{
    checkSourceRate(ui->sourceFramerateComboBox->itemText(index));
}

void ConversionDialog::on_sourceFramerateComboBox_editTextChanged(const QString& text)
{
    checkSourceRate(text);
}

void ConversionDialog::on_targetFramerateComboBox_currentIndexChanged(int index)
{
    checkTargetRate(ui->targetFramerateComboBox->itemText(index));
}

void ConversionDialog::on_targetFramerateComboBox_editTextChanged(const QString& text)
{
    checkTargetRate(text);
}

// Called from keyPressEvent when Enter is pressed in the box. Text that gives no rate is replaced
// by the one in force: with 25 in force, an unreadable entry turns back into 25.
void ConversionDialog::sourceFramerateEditingFinished()
{
    QComboBox* combo = ui->sourceFramerateComboBox;
    const double r = parseFrameRate(combo->currentText());
    if (r > 0)
        fpsSrc = r;
    DialogFields::showValueInForce(combo, QString::number(fpsSrc, 'g', 6), okPalette);
    fpsSrcKnown = false;
}

void ConversionDialog::targetFramerateEditingFinished()
{
    QComboBox* combo = ui->targetFramerateComboBox;
    const double r = parseFrameRate(combo->currentText());
    if (r > 0)
        fpsTrg = r;
    DialogFields::showValueInForce(combo, QString::number(fpsTrg, 'g', 6), okPalette);
    // Both times were rounded for the earlier rate, so they are rounded again now that the target
    // rate is final.
    delayPTS = snapToFrameGrid(delayPTS, fpsTrg);
    minTimePTS = snapToFrameGrid(minTimePTS, fpsTrg);
    // If the text differs from what the field held, the textChanged slots run, read the ticks back
    // from it and set the field's colour.
    ui->delayLineEdit->setText(millisecondsText(delayPTS));
    ui->minTimeLineEdit->setText(millisecondsText(minTimePTS));
}

// ---- line edits --------------------------------------------------------------

void ConversionDialog::checkScale(QLineEdit* field, double& factor)
{
    double v = 0.0;
    if (!field->text().isEmpty() && DialogFields::toFiniteDouble(field->text(), &v) && v >= processor->minFreeScale
        && v <= processor->maxFreeScale) {
        factor = v;
        field->setPalette(okPalette);
    } else {
        field->setPalette(errorPalette);
    }
}

// On Enter a number outside the limits is pulled to the nearest limit, and text that is no number
// gives way to the last factor in force. Either way the field ends up showing the value that is
// used.
void ConversionDialog::finishScale(QLineEdit* field, double& factor)
{
    double v = 0.0;
    if (isAcceptable(field->validator(), field->text()) && DialogFields::toFiniteDouble(field->text(), &v))
        factor = qBound(processor->minFreeScale, v, processor->maxFreeScale);
    DialogFields::showValueInForce(field, factorText(factor), okPalette);
}

void ConversionDialog::on_scaleXLineEdit_textChanged(const QString&)
{
    checkScale(ui->scaleXLineEdit, freeScaleX);
}

void ConversionDialog::on_scaleYLineEdit_textChanged(const QString&)
{
    checkScale(ui->scaleYLineEdit, freeScaleY);
}

// Red for an empty text or a number that is no time, nothing for text still
// being typed; true when ticks took the new value.
bool ConversionDialog::checkTime(QLineEdit* field, const QString& text, int& ticks)
{
    if (text.isEmpty()) {
        field->setPalette(errorPalette);
        return false;
    }
    // Unfinished text, such as a lone minus sign, leaves both the colour and the ticks as they
    // were.
    if (!isAcceptable(field->validator(), text))
        return false;
    // A local result keeps ticks untouched when the conversion fails.
    int t = 0;
    if (!snappedTicks(text, false, t)) {
        field->setPalette(errorPalette);
        return false;
    }
    ticks = t;
    return true;
}

// The rounded ticks are written back to the field, so after Enter the user sees the time on the
// frame grid; unusable text is replaced by the last valid time.
void ConversionDialog::finishTime(QLineEdit* field, int& ticks)
{
    int t = 0;
    if (isAcceptable(field->validator(), field->text()) && snappedTicks(field->text(), false, t))
        ticks = t;
    DialogFields::showValueInForce(field, millisecondsText(ticks), okPalette);
}

// The comparison is between texts, so a different spelling of the same time, such as 500.0 for
// 500, is shown in yellow as well.
void ConversionDialog::on_delayLineEdit_textChanged(const QString& text)
{
    // Yellow: the value was moved onto the frame grid.
    if (checkTime(ui->delayLineEdit, text, delayPTS))
        ui->delayLineEdit->setPalette(millisecondsText(delayPTS) == text ? okPalette : warnPalette);
}

// The minimum time is also moved onto the grid, but unlike the delay it is not marked yellow for
// that.
void ConversionDialog::on_minTimeLineEdit_textChanged(const QString& text)
{
    if (checkTime(ui->minTimeLineEdit, text, minTimePTS))
        ui->minTimeLineEdit->setPalette(okPalette);
}

void ConversionDialog::on_scaleXLineEdit_editingFinished()
{
    // QLineEdit also emits editingFinished when it loses focus. The flag limits the rewriting of
    // the field to the call from keyPressEvent, so moving to another field leaves the typed text
    // as it is. The three slots below work the same way.
    if (keyPressActive)
        finishScale(ui->scaleXLineEdit, freeScaleX);
}

void ConversionDialog::on_scaleYLineEdit_editingFinished()
{
    if (keyPressActive)
        finishScale(ui->scaleYLineEdit, freeScaleY);
}

void ConversionDialog::on_delayLineEdit_editingFinished()
{
    if (keyPressActive)
        finishTime(ui->delayLineEdit, delayPTS);
}

void ConversionDialog::on_minTimeLineEdit_editingFinished()
{
    if (keyPressActive)
        finishTime(ui->minTimeLineEdit, minTimePTS);
}

// On Enter the focused field is completed first and the key is then passed to QDialog, where it
// may press the default button. This order matters: if that button is OK, its slot reads the
// dialog's copies, which must already hold the clamped or rounded value.
void ConversionDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        keyPressActive = true;
        if (ui->delayLineEdit->hasFocus())
            on_delayLineEdit_editingFinished();
        else if (ui->minTimeLineEdit->hasFocus())
            on_minTimeLineEdit_editingFinished();
        else if (ui->scaleXLineEdit->hasFocus())
            on_scaleXLineEdit_editingFinished();
        else if (ui->scaleYLineEdit->hasFocus())
            on_scaleYLineEdit_editingFinished();
        else if (ui->sourceFramerateComboBox->hasFocus())
            sourceFramerateEditingFinished();
        else if (ui->targetFramerateComboBox->hasFocus())
            targetFramerateEditingFinished();
        // Cleared before the key is passed on, so focus changes while the dialog closes do not
        // rewrite the fields.
        keyPressActive = false;
    }
    QDialog::keyPressEvent(event);
}
