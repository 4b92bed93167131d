/*
 * Edits one caption at a time on a local copy: loadCaption converts the caption, copies it and
 * fills the widgets, the slots change the copy, and storeChanges hands it back to the processor.
 * The constructor loads nothing, so loadCaption has to run before the dialog is of use. Typing in
 * a field is judged and coloured at once, while finishing it corrects the value and rewrites the
 * text. Times are ticks, 90 to the millisecond, held between the neighbouring captions; positions
 * are held on the screen. The dirty flag tells whether the copy has to be stored before moving on
 * or closing.
 */
#include "EditDialog.h"

#include "Constants.h"
#include "DialogFields.h"
#include "EditPane.h"
#include "FrameRates.h"
#include "SubtitleProcessor.h"
#include "TimeCodes.h"

#include "ui_EditDialog.h"

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

#include <climits>
#include <cmath>

namespace {

// Ten seconds: how far "Max" extends the last caption.
constexpr qint64 maxExtension = 900000;

} // namespace

EditDialog::EditDialog(QWidget* parent, SubtitleProcessor* processor_)
    : QDialog(parent), ui(std::make_unique<Ui::EditDialog>()), processor(processor_)
{
    ui->setupUi(this);
    // The whole pane is the screen: a selection's widget coordinates are
    // screen coordinates over the scale.
    ui->subtitleImage->setKeepAspectRatio(false);
    connect(ui->subtitleImage, &EditPane::selectionPerformed, this, &EditDialog::onSelectionPerformed);
    // A title bar and nothing else: no system menu, no close button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    // Only sets how large the preview is drawn; positions and patches stay in the caption's own
    // screen coordinates.
    switch (processor->resolutionTrg) {
    case Ntsc:
    case Pal:
        previewWidth = 720;
        previewHeight = 405;
        break;
    case Hd720:
    case Hd1440x1080:
    case Hd1080:
        previewWidth = 640;
        previewHeight = 320;
        break;
    default:
        previewWidth = 768;
        previewHeight = 432;
        break;
    }

    fps = processor->fpsTrg;
    // The fallback of 25 serves only the length of a frame; fps itself goes to the snapping
    // unchanged.
    const double rate = std::isfinite(fps) && fps > 0.0 ? fps : 25.0;
    // One frame in whole ticks: 3600 at 25 frames per second, 3003 at 30000/1001. It is at least
    // 1, so adding or subtracting it always moves a time.
    frameTime = int(qBound(1.0, std::trunc(90000.0 / rate), double(INT_MAX)));

    durationValidator = new QDoubleValidator(this);
    // The same locale as toFiniteDouble and toInt use, so that validator and reading agree on what
    // a number is.
    durationValidator->setLocale(DialogFields::numberLocale());
    ui->durationLineEdit->setValidator(durationValidator);
    xOffsetValidator = new QIntValidator(this);
    xOffsetValidator->setLocale(DialogFields::numberLocale());
    ui->xOffsetLineEdit->setValidator(xOffsetValidator);
    yOffsetValidator = new QIntValidator(this);
    yOffsetValidator->setLocale(DialogFields::numberLocale());
    ui->yOffsetLineEdit->setValidator(yOffsetValidator);
    startTimeValidator = new QRegularExpressionValidator(timeCodeRegex, this);
    ui->startTimeLineEdit->setValidator(startTimeValidator);
    endTimeValidator = new QRegularExpressionValidator(timeCodeRegex, this);
    ui->endTimeLineEdit->setValidator(endTimeValidator);

    // The fixed layout decides the dialog's size; this only asks for room
    // for the preview.
    resize(previewWidth + 36, previewHeight + 280);
    ui->subtitleImage->setAllowSelection(true);

    errorPalette = DialogFields::paletteWithBase(DialogFields::errorBase);
    warnPalette = DialogFields::paletteWithBase(DialogFields::warnBase);
    // Taken before any field has been coloured.
    okPalette = ui->durationLineEdit->palette();

    for (QLineEdit* edit : {ui->startTimeLineEdit, ui->endTimeLineEdit})
        DialogFields::fitFixedWidth(edit, QStringLiteral("00:00:00.000"));
    DialogFields::fitFixedWidth(ui->durationLineEdit, QStringLiteral("00000.0"));
    for (QLineEdit* edit : {ui->xOffsetLineEdit, ui->yOffsetLineEdit})
        DialogFields::fitFixedWidth(edit, QStringLiteral("-00000"));

    setDirty(false);
    // Set last. Until then the text and slider slots return at once, because there is no caption
    // they could apply a value to.
    ready = true;
}

EditDialog::~EditDialog() = default;

// ---- loading and storing ------------------------------------------------

void EditDialog::loadCaption(int index)
{
    const int n = processor->frameCount();
    currentIndex = index;
    // Null at either end of the list, which the time checks take as no limit on that side.
    previousCaption = index > 0 ? processor->targetCaption(index - 1) : nullptr;
    nextCaption = index < n - 1 ? processor->targetCaption(index + 1) : nullptr;
    ui->storePreviousButton->setEnabled(index > 0);
    ui->previousButton->setEnabled(index > 0);
    ui->storeNextButton->setEnabled(index < n - 1);
    ui->nextButton->setEnabled(index < n - 1);

    QString failure;
    // A failed conversion must not leave the widgets on the previous caption, so the message is
    // kept and loading goes on without a picture.
    try {
        processor->convertSup(index, index + 1, n);
    } catch (const QString& message) {
        failure = message;
    }
    // The copy is always the caption's own, also when its picture could not
    // be made: storing it can never write another caption's values.
    const Subpicture* target = processor->targetCaption(index);
    caption = target ? target->copy() : Subpicture();
    // A null image marks the failed conversion; showPatches tests for it.
    previewImage = failure.isEmpty() ? processor->targetImageWithPatches(&caption) : QImage();

    ui->infoLabel->setText(tr("Frame %1 of %2").arg(index + 1).arg(n));
    showTimes();
    EditPane* pane = ui->subtitleImage;
    // The pane gets the screen size before showPosition gives it the offsets.
    pane->setScreenDimension(caption.screenWidth, caption.screenHeight);
    pane->setCropOffsetY(processor->cropOffsetY);
    showPosition();
    pane->setImage(previewImage, caption.imageWidth(), caption.imageHeight());
    pane->setExcluded(caption.excluded);
    {
        // Setting the boxes would otherwise run their toggled slots, which write to the caption
        // and mark it as changed.
        const QSignalBlocker blockExcluded(ui->excludeCheckBox);
        const QSignalBlocker blockForced(ui->forcedCaptionCheckBox);
        ui->excludeCheckBox->setChecked(caption.excluded);
        ui->forcedCaptionCheckBox->setChecked(caption.forced);
    }
    pane->clearSelection();
    ui->addErasePatchButton->setEnabled(false);
    ui->undoErasePatchButton->setEnabled(!caption.erasePatches.isEmpty());
    ui->undoAllErasePatchesButton->setEnabled(!caption.erasePatches.isEmpty());
    pane->update();
    // Comes after all the filling, so nothing set off on the way can leave a freshly loaded
    // caption marked as changed.
    setDirty(false);

    // Reported last, when the dialog already shows the new caption, since the message box waits
    // for the user.
    if (!failure.isEmpty())
        reportError(failure);
}

void EditDialog::setDirty(bool value)
{
    dirty = value;
    ui->saveButton->setEnabled(value);
}

// Returns false after reporting an error; the copy and its dirty flag are then still there for
// another try. On success the callers deal with the flag: Save clears it, loading resets it and OK
// closes the dialog.
bool EditDialog::storeChanges()
{
    try {
        processor->updateTargetCaption(currentIndex, caption);
    } catch (const QString& message) {
        reportError(message);
        return false;
    }
    // The list keeps the caption on its screen and its patches inside its
    // image: show what was stored.
    if (const Subpicture* target = processor->targetCaption(currentIndex)) {
        // Only the values the processor may have adjusted are taken back; the rest of the copy
        // stays.
        caption.erasePatches = target->erasePatches;
        caption.x = target->x;
        caption.y = target->y;
        showPosition();
    }
    return true;
}

void EditDialog::reportError(const QString& message)
{
    processor->printError(message);
    QMessageBox::warning(this, tr("Error!"), message);
}

// If storing fails, the dialog stays on the current caption, so the edits are not lost. An
// unchanged caption is not stored at all.
void EditDialog::storeAndLoad(int index)
{
    if (dirty && !storeChanges())
        return;
    loadCaption(index);
}

// Finishes the focused field before the dialog handles the key, so the default button works with
// the corrected value. The slot is called directly because a line edit does not signal the end of
// editing for text its validator refuses.
void EditDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (ui->startTimeLineEdit->hasFocus())
            on_startTimeLineEdit_editingFinished();
        else if (ui->endTimeLineEdit->hasFocus())
            on_endTimeLineEdit_editingFinished();
        else if (ui->durationLineEdit->hasFocus())
            on_durationLineEdit_editingFinished();
        else if (ui->xOffsetLineEdit->hasFocus())
            on_xOffsetLineEdit_editingFinished();
        else if (ui->yOffsetLineEdit->hasFocus())
            on_yOffsetLineEdit_editingFinished();
    }
    QDialog::keyPressEvent(event);
}

// ---- times --------------------------------------------------------------

int EditDialog::snap(qint64 t) const
{
    // Callers add in 64 bits; bounding before the cast keeps a sum that is too large from wrapping
    // round.
    return snapToFrameGrid(int(qBound(qint64(INT_MIN), t, qint64(INT_MAX))), fps);
}

// A caption may start exactly where the previous one ends, but it must last at least one tick.
// With the previous end at 9000 and its own end at 18000, starts from 9000 to 17999 pass.
bool EditDialog::validStart(qint64 t) const
{
    return t >= 0 && t < caption.endTime && (!previousCaption || t >= previousCaption->endTime);
}

// The counterpart of validStart: the end may touch the next start but not pass it.
bool EditDialog::validEnd(qint64 t) const
{
    return t >= 0 && t > caption.startTime && t <= INT_MAX && (!nextCaption || t <= nextCaption->startTime);
}

// Snaps first and checks afterwards, because snapping can push a time past a neighbour. A refused
// time changes nothing, and callers then run showTimes to bring the old value back on screen.
void EditDialog::setTime(bool start, qint64 t)
{
    // Has to come before snap, which would turn an oversized time into the largest int instead of
    // refusing it.
    if (t < 0 || t > INT_MAX)
        return;
    t = snap(t);
    if (!(start ? validStart(t) : validEnd(t)))
        return;
    int& stored = start ? caption.startTime : caption.endTime;
    if (t != stored) {
        stored = int(t);
        setDirty(true);
    }
}

// Blocked signals keep the new text from being read back and marking the caption as changed. Any
// red or yellow from earlier typing goes away too.
void EditDialog::showTimes()
{
    const QSignalBlocker blockStart(ui->startTimeLineEdit);
    const QSignalBlocker blockEnd(ui->endTimeLineEdit);
    ui->startTimeLineEdit->setText(formatTime(caption.startTime));
    ui->startTimeLineEdit->setPalette(okPalette);
    ui->endTimeLineEdit->setText(formatTime(caption.endTime));
    ui->endTimeLineEdit->setPalette(okPalette);
    showDuration();
}

void EditDialog::showDuration()
{
    const QSignalBlocker block(ui->durationLineEdit);
    // Subtracted in 64 bits and shown in milliseconds: 3600 ticks appear as "40".
    ui->durationLineEdit->setText(QString::number((qint64(caption.endTime) - caption.startTime) / 90.0, 'g', 6));
    ui->durationLineEdit->setPalette(okPalette);
}

// Applies a typed time as soon as it is valid after snapping, but leaves the text alone so the
// user can go on typing. Yellow means that the text is not how the stored time would be written,
// for instance because it was moved to the grid.
void EditDialog::timeTextChanged(bool start, const QString& text)
{
    if (!ready)
        return;
    QLineEdit* edit = start ? ui->startTimeLineEdit : ui->endTimeLineEdit;
    bool ok = false;
    const int parsed = parseTimeString(text, &ok);
    const int t = ok ? snap(parsed) : -1;
    // An invalid time leaves the caption with its last valid one.
    if (!ok || !(start ? validStart(t) : validEnd(t))) {
        edit->setPalette(errorPalette);
        return;
    }
    (start ? caption.startTime : caption.endTime) = t;
    showDuration();
    edit->setPalette(text == formatTime(t) ? okPalette : warnPalette);
    setDirty(true);
}

void EditDialog::on_startTimeLineEdit_textChanged(const QString& text)
{
    timeTextChanged(true, text);
}

void EditDialog::on_endTimeLineEdit_textChanged(const QString& text)
{
    timeTextChanged(false, text);
}

// Corrects a start that does not fit instead of merely refusing it. At 3600 ticks a frame, a start
// at or past an end of 18000 becomes 14400.
void EditDialog::on_startTimeLineEdit_editingFinished()
{
    bool ok = false;
    const int parsed = parseTimeString(ui->startTimeLineEdit->text(), &ok);
    if (ok) {
        qint64 t = snap(parsed);
        if (t >= caption.endTime)
            t = qint64(caption.endTime) - frameTime;
        // Checked second, so the previous caption wins over the own end: with a previous end of
        // 7200, a typed 3600 becomes 10800. If no room is left, setTime refuses the result.
        if (previousCaption && previousCaption->endTime > t)
            t = qint64(previousCaption->endTime) + frameTime;
        setTime(true, t);
    }
    showTimes();
}

// An end at or before the start becomes one frame after it, then is cut back to the next caption's
// start if it reaches beyond that.
void EditDialog::on_endTimeLineEdit_editingFinished()
{
    bool ok = false;
    const int parsed = parseTimeString(ui->endTimeLineEdit->text(), &ok);
    if (ok) {
        qint64 t = snap(parsed);
        if (t <= caption.startTime)
            t = qint64(caption.startTime) + frameTime;
        setTime(false, endBeforeNext(t));
    }
    showTimes();
}

// Touching the next caption is allowed, so its start itself is the latest end.
qint64 EditDialog::endBeforeNext(qint64 end) const
{
    return nextCaption && nextCaption->startTime < end ? nextCaption->startTime : end;
}

void EditDialog::on_durationLineEdit_textChanged(const QString& text)
{
    if (!ready)
        return;
    double d = 0.0;
    // Unreadable text counts as zero, which is shorter than a frame and so turns the field red
    // below.
    if (!DialogFields::toFiniteDouble(text, &d))
        d = 0.0;
    const double ticks = d * 90.0;
    // At 25 frames per second, 39 ms are 3510 ticks and too short, while 40 ms are exactly the
    // 3600 of one frame.
    if (ticks < frameTime || ticks > INT_MAX) {
        ui->durationLineEdit->setPalette(errorPalette);
        return;
    }
    // The typed duration takes effect when editing finishes.
    setDirty(true);
    const QString shown = QString::number((qint64(caption.endTime) - caption.startTime) / 90.0, 'g', 6);
    // Normal colour only while the text equals the caption's present duration; yellow means that
    // finishing the field will change something.
    ui->durationLineEdit->setPalette(text == shown ? okPalette : warnPalette);
}

void EditDialog::on_durationLineEdit_editingFinished()
{
    double d = 0.0;
    if (DialogFields::toFiniteDouble(ui->durationLineEdit->text(), &d)) {
        const double ticks = d * 90.0;
        // Checked before the conversion to an integer, which is undefined for a double that does
        // not fit.
        if (ticks >= 0.0 && ticks <= INT_MAX) {
            // A duration shorter than a frame is raised to one: at 25 frames per second "10" is
            // 900 ticks and becomes 3600.
            const qint64 t = qMax(qint64(ticks), qint64(frameTime));
            // The duration moves the end; the start stays where it is.
            setTime(false, endBeforeNext(qint64(caption.startTime) + t));
        }
    }
    showTimes();
}

// Sets the end to the minimum display time after the start, or to the next caption's start if that
// comes sooner.
void EditDialog::on_minButton_clicked()
{
    if (processor->minTimePTS >= 0)
        setTime(false, endBeforeNext(qint64(caption.startTime) + processor->minTimePTS));
    showTimes();
}

// Without a next caption the extension counts from the present end, so pressing again adds to it.
void EditDialog::on_maxButton_clicked()
{
    setTime(false, nextCaption ? qint64(nextCaption->startTime) : qint64(caption.endTime) + maxExtension);
    showTimes();
}

// ---- position -----------------------------------------------------------

int EditDialog::clampedX(qint64 x) const
{
    // An image 400 wide on a screen of 1920 may start from 0 to 1520. The room is never negative,
    // because qBound needs its lower limit not to exceed the upper one; an image wider than the
    // screen sits at 0.
    const qint64 free = qMax<qint64>(0, qint64(caption.screenWidth) - caption.imageWidth());
    return int(qBound(qint64(0), x, free));
}

int EditDialog::onScreenY(qint64 y) const
{
    const qint64 free = qMax<qint64>(0, qint64(caption.screenHeight) - caption.imageHeight());
    return int(qBound(qint64(0), y, free));
}

// Keeps the image away from the top and bottom by the crop offset: 100 high on a screen of 1080
// with a crop of 140, it may lie from 140 to 840.
int EditDialog::clampedY(qint64 y) const
{
    const int crop = processor->cropOffsetY;
    const qint64 lowest = qint64(caption.screenHeight) - caption.imageHeight() - crop;
    // Not a qBound, because lowest can be smaller than crop when the image is tall. The final
    // onScreenY then still keeps the position on the screen as far as it can.
    if (y < crop)
        y = crop;
    else if (y > lowest)
        y = lowest;
    return onScreenY(y);
}

void EditDialog::moveTo(int x, int y)
{
    if (x != caption.x || y != caption.y) {
        caption.x = x;
        caption.y = y;
        setDirty(true);
    }
    // Runs even when nothing moved, to replace refused text and its red colour with the position
    // in use.
    showPosition();
}

void EditDialog::showPosition()
{
    {
        const QSignalBlocker blockH(ui->horizontalSlider);
        const QSignalBlocker blockV(ui->verticalSlider);
        // The maximum comes first, since a slider cuts a value down to the maximum it has at that
        // moment.
        ui->horizontalSlider->setMaximum(caption.screenWidth);
        ui->horizontalSlider->setValue(caption.x);
        ui->verticalSlider->setMaximum(caption.screenHeight);
        // The slider grows upwards while y grows downwards: y 900 on a screen of 1080 is slider
        // value 180.
        ui->verticalSlider->setValue(caption.screenHeight - caption.y);
    }
    {
        const QSignalBlocker blockX(ui->xOffsetLineEdit);
        const QSignalBlocker blockY(ui->yOffsetLineEdit);
        ui->xOffsetLineEdit->setText(QString::number(caption.x));
        ui->xOffsetLineEdit->setPalette(okPalette);
        ui->yOffsetLineEdit->setText(QString::number(caption.y));
        ui->yOffsetLineEdit->setPalette(okPalette);
    }
    ui->subtitleImage->setOffsets(caption.x, caption.y);
    ui->subtitleImage->update();
}

// Brings the other control into line with the one the user moved. The one in use is left alone, so
// text being typed is not rewritten.
void EditDialog::followPosition(bool horizontal, int v, bool fromField)
{
    int& position = horizontal ? caption.x : caption.y;
    if (v == position)
        return;
    position = v;
    if (fromField) {
        QSlider* slider = horizontal ? ui->horizontalSlider : ui->verticalSlider;
        // Without the blocker the slider's slot would send back a clamped position and undo what
        // is being typed.
        const QSignalBlocker block(slider);
        slider->setValue(horizontal ? v : caption.screenHeight - v);
    } else {
        QLineEdit* edit = horizontal ? ui->xOffsetLineEdit : ui->yOffsetLineEdit;
        const QSignalBlocker block(edit);
        edit->setText(QString::number(v));
        edit->setPalette(okPalette);
    }
    ui->subtitleImage->setOffsets(caption.x, caption.y);
    ui->subtitleImage->update();
    setDirty(true);
}

void EditDialog::on_xOffsetLineEdit_textChanged(const QString& text)
{
    if (!ready)
        return;
    int v = 0;
    if (!DialogFields::toInt(text, &v) || qint64(v) > qint64(caption.screenWidth) - caption.imageWidth()) {
        ui->xOffsetLineEdit->setPalette(errorPalette);
        return;
    }
    // A negative value stands until editing finishes.
    followPosition(true, v, true);
    ui->xOffsetLineEdit->setPalette(okPalette);
}

void EditDialog::on_yOffsetLineEdit_textChanged(const QString& text)
{
    if (!ready)
        return;
    const int crop = processor->cropOffsetY;
    int v = 0;
    // The same limits as in clampedY, but while typing a value outside them is refused with red
    // instead of being moved.
    if (!DialogFields::toInt(text, &v) || v < crop
        || qint64(v) > qint64(caption.screenHeight) - caption.imageHeight() - crop) {
        ui->yOffsetLineEdit->setPalette(errorPalette);
        return;
    }
    followPosition(false, v, true);
    ui->yOffsetLineEdit->setPalette(okPalette);
}

void EditDialog::on_xOffsetLineEdit_editingFinished()
{
    int v = caption.x;
    // Text that is no number stands for the present position, so moveTo only restores the field.
    if (!DialogFields::toInt(ui->xOffsetLineEdit->text(), &v))
        v = caption.x;
    moveTo(clampedX(v), caption.y);
}

void EditDialog::on_yOffsetLineEdit_editingFinished()
{
    int v = caption.y;
    if (!DialogFields::toInt(ui->yOffsetLineEdit->text(), &v))
        v = caption.y;
    moveTo(caption.x, clampedY(v));
}

void EditDialog::on_horizontalSlider_valueChanged(int value)
{
    // The slider runs to the full screen width, so its value is clamped to leave room for the
    // image.
    if (ready)
        followPosition(true, clampedX(value), false);
}

void EditDialog::on_verticalSlider_valueChanged(int value)
{
    // The slider grows upwards.
    if (ready)
        followPosition(false, clampedY(qint64(caption.screenHeight) - value), false);
}

void EditDialog::on_centerButton_clicked()
{
    // An image 400 wide on a screen of 1920 lands at 760.
    moveTo(clampedX((qint64(caption.screenWidth) - caption.imageWidth()) / 2), caption.y);
}

void EditDialog::on_topButton_clicked()
{
    // The bars of a 21:9 picture on a 16:9 screen.
    const int bar = int(5 * qint64(caption.screenHeight) / 42);
    // Puts the lower edge of the image on the lower edge of the bar. A screen of 1080 has a bar of
    // 128, so an image 100 high goes to 28; one 125 high would go to 3 and is moved down to 10.
    qint64 y = qint64(bar) - caption.imageHeight();
    y = qMax<qint64>(y, 10);
    y = qMax<qint64>(y, processor->cropOffsetY);
    moveTo(caption.x, onScreenY(y));
}

void EditDialog::on_bottomButton_clicked()
{
    const qint64 h = caption.imageHeight(), screen = caption.screenHeight;
    const qint64 bar = 5 * screen / 42;
    // Starts at the top of the lower bar, 952 on a screen of 1080. With no crop, an image 100 high
    // fits there; one 200 high would end at 1152 and goes to 870 instead, 10 above the edge.
    qint64 y = screen - bar;
    if (y + h > screen - processor->cropOffsetY)
        y = screen - h - 10;
    moveTo(caption.x, onScreenY(y));
}

// ---- flags --------------------------------------------------------------

void EditDialog::on_excludeCheckBox_toggled(bool checked)
{
    // Changes the copy only; the processor learns of it in storeChanges.
    caption.excluded = checked;
    ui->subtitleImage->setExcluded(checked);
    ui->subtitleImage->update();
    setDirty(true);
}

void EditDialog::on_forcedCaptionCheckBox_toggled(bool checked)
{
    caption.forced = checked;
    setDirty(true);
}

// ---- erase patches ------------------------------------------------------

void EditDialog::onSelectionPerformed(bool valid)
{
    ui->addErasePatchButton->setEnabled(valid);
}

// Builds the picture anew from the caption and its present list of patches, so the same function
// serves adding and undoing.
void EditDialog::showPatches()
{
    // Without a picture (its conversion failed) there is nothing to paint
    // the patches into.
    if (!previewImage.isNull())
        previewImage = processor->targetImageWithPatches(&caption);
    ui->subtitleImage->setImage(previewImage, caption.imageWidth(), caption.imageHeight());
    const bool any = !caption.erasePatches.isEmpty();
    ui->undoErasePatchButton->setEnabled(any);
    ui->undoAllErasePatchesButton->setEnabled(any);
}

void EditDialog::on_addErasePatchButton_clicked()
{
    const QVector<int> r = ui->subtitleImage->selectionRect();
    if (r.size() == 4) {
        // The selection gives two corners that both belong to it, hence the + 1: corners (10, 20)
        // and (19, 29) make a patch of 10 by 10.
        caption.erasePatches.append(ErasePatch(r[0], r[1], r[2] - r[0] + 1, r[3] - r[1] + 1));
        showPatches();
        setDirty(true);
    }
    // The selection is used up, so the button waits for the next valid one.
    ui->addErasePatchButton->setEnabled(false);
    ui->subtitleImage->clearSelection();
}

// Takes patches back in reverse order, including those the caption already had when it was loaded.
void EditDialog::on_undoErasePatchButton_clicked()
{
    if (!caption.erasePatches.isEmpty()) {
        caption.erasePatches.removeLast();
        setDirty(true);
    }
    showPatches();
}

void EditDialog::on_undoAllErasePatchesButton_clicked()
{
    if (!caption.erasePatches.isEmpty()) {
        caption.erasePatches.clear();
        setDirty(true);
    }
    showPatches();
}

// ---- closing and navigation ---------------------------------------------

void EditDialog::on_cancelButton_clicked()
{
    // Drops the changes since the last store; what Save or a storing move already handed over
    // stays.
    reject();
}

void EditDialog::on_saveButton_clicked()
{
    if (storeChanges())
        setDirty(false);
}

// An unchanged caption closes the dialog at once; a failed store keeps it open.
void EditDialog::on_okButton_clicked()
{
    if (!dirty || storeChanges())
        accept();
}

void EditDialog::on_storePreviousButton_clicked()
{
    if (currentIndex > 0)
        storeAndLoad(currentIndex - 1);
}

void EditDialog::on_storeNextButton_clicked()
{
    if (currentIndex < processor->frameCount() - 1)
        storeAndLoad(currentIndex + 1);
}

// Moves without storing: loadCaption replaces the copy, so unsaved edits are dropped. The same
// goes for on_nextButton_clicked.
void EditDialog::on_previousButton_clicked()
{
    if (currentIndex > 0)
        loadCaption(currentIndex - 1);
}

void EditDialog::on_nextButton_clicked()
{
    if (currentIndex < processor->frameCount() - 1)
        loadCaption(currentIndex + 1);
}
