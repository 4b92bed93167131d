/*
 * Lets the user try out a move on a preview copy of one caption before it is applied. The
 * constructor takes working copies of the processor's modes, offsets and crop lines; the field and
 * mode slots change these copies, and on_moveAllButton_clicked writes them back. loadCaption has
 * to run before the fields are used, because the accepted ranges come from the loaded caption's
 * size and position. A changed setting goes through refresh, which moves the copy again from its
 * loaded position and repaints it. While typing, a value out of range only colours its field;
 * finishing the edit clamps it.
 */
#include "MoveDialog.h"

#include "DialogFields.h"
#include "EmbeddedResources.h"
#include "EditPane.h"

#include "ui_MoveDialog.h"

#include <QButtonGroup>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalBlocker>

namespace {

// Sets no range on purpose of the callers: the limits depend on the mode and the loaded caption,
// so the textChanged and editingFinished slots check them. The parent owns the validator.
QIntValidator* intValidator(QObject* parent)
{
    auto* validator = new QIntValidator(parent);
    validator->setLocale(DialogFields::numberLocale());
    return validator;
}

} // namespace

MoveDialog::MoveDialog(QWidget* parent, SubtitleProcessor* processor_)
    : QDialog(parent),
      ui(std::make_unique<Ui::MoveDialog>()),
      processor(processor_),
      moveModeX(processor_->moveModeX),
      moveModeY(processor_->moveModeY),
      moveXOffset(processor_->moveXOffset),
      moveYOffset(processor_->moveYOffset),
      cropOffsetY(processor_->cropOffsetY)
{
    // The window icon lives in the resources of a static library.
    registerEmbeddedResources();
    // Also connects the on_<widget>_<signal> slots by name, so renaming a widget or a slot breaks
    // the connection without a compile error.
    ui->setupUi(this);
    // A title bar and nothing else: no system menu, no close button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    errorPalette = DialogFields::paletteWithBase(DialogFields::errorBase);
    // Taken before any field has been coloured, and used to reset all four fields.
    okPalette = ui->aspectRatioLineEdit->palette();

    xModeGroup = new QButtonGroup(this);
    // The button ids are the enum values, which lets the saved mode find its button below.
    xModeGroup->addButton(ui->keepXPositionRadioButton, int(MoveModeX::Keep));
    xModeGroup->addButton(ui->moveFromXPositionRadioButton, int(MoveModeX::Offset));
    xModeGroup->addButton(ui->moveToCenterRadioButton, int(MoveModeX::Center));
    xModeGroup->addButton(ui->moveLeftRadioButton, int(MoveModeX::Left));
    xModeGroup->addButton(ui->moveRightRadioButton, int(MoveModeX::Right));
    yModeGroup = new QButtonGroup(this);
    yModeGroup->addButton(ui->keepYPositionRadioButton, int(MoveModeY::Keep));
    yModeGroup->addButton(ui->moveFromYPositionRadioButton, int(MoveModeY::Offset));
    yModeGroup->addButton(ui->moveInsideBoundsRadioButton, int(MoveModeY::Inside));
    yModeGroup->addButton(ui->moveOutsideBoundsRadioButton, int(MoveModeY::Outside));

    xOffsetValidator = intValidator(this);
    ui->xOffsetLineEdit->setValidator(xOffsetValidator);
    yOffsetValidator = intValidator(this);
    ui->yOffsetLineEdit->setValidator(yOffsetValidator);
    cropOffsetValidator = intValidator(this);
    ui->cropOffsetYLineEdit->setValidator(cropOffsetValidator);
    ratioValidator = new QDoubleValidator(this);
    ratioValidator->setLocale(DialogFields::numberLocale());
    ui->aspectRatioLineEdit->setValidator(ratioValidator);

    // A mode without a button of its own checks none.
    if (QAbstractButton* b = xModeGroup->button(int(moveModeX)))
        b->setChecked(true);
    if (QAbstractButton* b = yModeGroup->button(int(moveModeY)))
        b->setChecked(true);

    {
        // setText would emit textChanged, and the slots would check the values against a caption
        // that is not loaded yet.
        const QSignalBlocker blockRatio(ui->aspectRatioLineEdit);
        const QSignalBlocker blockX(ui->xOffsetLineEdit);
        const QSignalBlocker blockY(ui->yOffsetLineEdit);
        const QSignalBlocker blockCrop(ui->cropOffsetYLineEdit);
        ui->aspectRatioLineEdit->setText(QString::number(ratio, 'g', 6));
        ui->xOffsetLineEdit->setText(QString::number(moveXOffset));
        ui->yOffsetLineEdit->setText(QString::number(moveYOffset));
        ui->cropOffsetYLineEdit->setText(QString::number(cropOffsetY));
    }

    DialogFields::fitFixedWidth(ui->aspectRatioLineEdit, QStringLiteral("1.77778"));
    for (QLineEdit* edit : {ui->xOffsetLineEdit, ui->yOffsetLineEdit})
        DialogFields::fitFixedWidth(edit, QStringLiteral("-0000"));
    DialogFields::fitFixedWidth(ui->cropOffsetYLineEdit, QStringLiteral("0000"));
}

// Defined here because the unique_ptr needs the complete Ui::MoveDialog, which the header only
// declares.
MoveDialog::~MoveDialog() = default;

// ---- preview ------------------------------------------------------------

void MoveDialog::loadCaption(int index)
{
    const int n = processor->frameCount();
    currentIndex = index;
    try {
        // Converts just this one caption; the target is looked up afterwards. A QString thrown
        // here or below ends up in reportError.
        processor->convertSup(index, index + 1, n);
        const Subpicture* target = processor->targetCaption(index);
        if (!target)
            throw QStringLiteral("Index: %1 out of bounds.\n").arg(index);
        caption = target->copy();
        // Rendered once per load. Later changes of mode, offset or ratio only move the picture, so
        // refresh does not build it again.
        previewImage = processor->targetImageWithPatches(&caption);
        // Kept before the first move: these are the base for moveCurrentCaption and for the ranges
        // in Offset mode.
        originalX = caption.x;
        originalY = caption.y;
        ui->infoLabel->setText(tr("Frame %1 of %2").arg(index + 1).arg(n));
        moveCurrentCaption();
        EditPane* pane = ui->subtitleImage;
        pane->setOffsets(caption.x, caption.y);
        pane->setScreenDimension(caption.screenWidth, caption.screenHeight);
        pane->setImage(previewImage, caption.imageWidth(), caption.imageHeight());
        pane->setScreenRatio(ratio);
        pane->setCropOffsetY(cropOffsetY);
        pane->setExcluded(caption.excluded);
        pane->update();
    } catch (const QString& message) {
        reportError(message);
    }
}

void MoveDialog::reportError(const QString& message)
{
    processor->printError(message);
    QMessageBox::warning(this, tr("Error!"), message);
}

void MoveDialog::moveCurrentCaption()
{
    // Always from where the caption was loaded, so that repeated previews
    // never add an offset twice.
    caption.x = originalX;
    caption.y = originalY;
    // Passes the caption number counted from 1. barFactor is used as it stands, so refresh updates
    // it before calling this.
    processor->moveCaptionToBounds(&caption, currentIndex + 1, barFactor, moveXOffset, moveYOffset, moveModeX,
                                   moveModeY, cropOffsetY);
}

// Takes the value without a range check; the limits of 1.7777777777777777 and 4 are applied by the
// slots of the ratio field.
void MoveDialog::setScreenRatio(double value)
{
    const QString text = QString::number(value, 'g', 6);
    if (ui->aspectRatioLineEdit->text() != text) {
        // Without the blocker the textChanged slot would first take the rounded text, such as
        // 2.33333 for 2.3333333333333335, and refresh once more for it.
        const QSignalBlocker block(ui->aspectRatioLineEdit);
        ui->aspectRatioLineEdit->setText(text);
        ui->aspectRatioLineEdit->setPalette(okPalette);
    }
    ratio = value;
    refresh();
}

void MoveDialog::refresh()
{
    // Has to come before the move, which uses the new bar height; the pane then gets the position
    // that results from the move.
    barFactor = SubtitleProcessor::barFactorForRatio(ratio);
    moveCurrentCaption();
    ui->subtitleImage->setScreenRatio(ratio);
    ui->subtitleImage->setOffsets(caption.x, caption.y);
    ui->subtitleImage->update();
}

void MoveDialog::keyPressEvent(QKeyEvent* event)
{
    // QLineEdit reports a finished edit on Enter only when its validator accepts the text. Calling
    // the slot here also settles an empty field or a lone minus sign before QDialog handles the
    // key. If the slot has already run, the second call finds nothing to change.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (ui->xOffsetLineEdit->hasFocus())
            on_xOffsetLineEdit_editingFinished();
        else if (ui->yOffsetLineEdit->hasFocus())
            on_yOffsetLineEdit_editingFinished();
        else if (ui->aspectRatioLineEdit->hasFocus())
            on_aspectRatioLineEdit_editingFinished();
        else if (ui->cropOffsetYLineEdit->hasFocus())
            on_cropOffsetYLineEdit_editingFinished();
    }
    QDialog::keyPressEvent(event);
}

// ---- navigation and closing ---------------------------------------------

void MoveDialog::on_previousButton_clicked()
{
    if (currentIndex > 0)
        loadCaption(currentIndex - 1);
}

void MoveDialog::on_nextButton_clicked()
{
    // With 5 frames the last index is 4, and a click there does nothing.
    if (currentIndex < processor->frameCount() - 1)
        loadCaption(currentIndex + 1);
}

void MoveDialog::on_cancelButton_clicked()
{
    reject();
}

void MoveDialog::on_moveAllButton_clicked()
{
    processor->cropOffsetY = cropOffsetY;
    processor->moveModeX = moveModeX;
    processor->moveModeY = moveModeY;
    // False only when both axes are on Keep. The crop offset is handed over in either case, but
    // does not set the flag by itself.
    processor->applyMoveAllSettings = moveModeY != MoveModeY::Keep || moveModeX != MoveModeX::Keep;
    processor->moveXOffset = moveXOffset;
    // The processor gets the bar height as a fraction of the screen height, not the ratio it was
    // derived from.
    processor->cinemascopeBarFactor = barFactor;
    processor->moveYOffset = moveYOffset;
    accept();
}

// ---- screen ratio -------------------------------------------------------

void MoveDialog::on_aspectRatio1Button_clicked()
{
    setScreenRatio(2.3333333333333335);
}

void MoveDialog::on_aspectRatio2Button_clicked()
{
    setScreenRatio(2.35);
}

void MoveDialog::on_aspectRatio3Button_clicked()
{
    setScreenRatio(2.4);
}

// Takes a typed ratio as soon as it is in range: on the way to 2.4 the text "2" is already
// applied. Text that is no number or out of range leaves the last good ratio in force.
void MoveDialog::on_aspectRatioLineEdit_textChanged(const QString& text)
{
    double r = 0.0;
    if (!DialogFields::toFiniteDouble(text, &r) || r < minScreenRatio || r > 4.0) {
        ui->aspectRatioLineEdit->setPalette(errorPalette);
        return;
    }
    // The field keeps what is being typed.
    if (QString::number(r, 'g', 6) != QString::number(ratio, 'g', 6)) {
        ratio = r;
        refresh();
    }
    ui->aspectRatioLineEdit->setPalette(okPalette);
}

// Unlike the offset fields, unreadable text does not bring back the old value: it counts as 0 and
// is raised to the minimum, shown as 1.77778. A 5 becomes 4.
void MoveDialog::on_aspectRatioLineEdit_editingFinished()
{
    double r = ratio;
    if (!DialogFields::toFiniteDouble(ui->aspectRatioLineEdit->text(), &r))
        r = 0.0;
    r = qBound(minScreenRatio, r, 4.0);
    // Compared as shown, so that finishing the shown text again keeps the
    // exact ratio it stands for.
    if (QString::number(r, 'g', 6) != QString::number(ratio, 'g', 6)) {
        ratio = r;
        refresh();
    }
    const QSignalBlocker block(ui->aspectRatioLineEdit);
    ui->aspectRatioLineEdit->setText(QString::number(ratio, 'g', 6));
    ui->aspectRatioLineEdit->setPalette(okPalette);
}

// ---- crop ---------------------------------------------------------------

void MoveDialog::setCropOffset(int lines)
{
    cropOffsetY = lines;
    // refresh does not pass the crop offset to the pane, so it is set here before the repaint.
    ui->subtitleImage->setCropOffsetY(lines);
    refresh();
}

void MoveDialog::on_cropOffsetYLineEdit_textChanged(const QString& text)
{
    int v = 0;
    // At most a third of the screen height may be cropped at each edge: 360 lines of 1080.
    if (!DialogFields::toInt(text, &v) || v < 0 || v > caption.screenHeight / 3) {
        ui->cropOffsetYLineEdit->setPalette(errorPalette);
        return;
    }
    if (v != cropOffsetY)
        setCropOffset(v);
    ui->cropOffsetYLineEdit->setPalette(okPalette);
}

void MoveDialog::on_cropOffsetYLineEdit_editingFinished()
{
    int v = cropOffsetY;
    if (!DialogFields::toInt(ui->cropOffsetYLineEdit->text(), &v))
        v = cropOffsetY;
    // qBound needs a lower limit that is not above the upper one, which qMax guarantees.
    v = qBound(0, v, qMax(0, caption.screenHeight / 3));
    if (v != cropOffsetY)
        setCropOffset(v);
    showNumber(ui->cropOffsetYLineEdit, cropOffsetY);
}

void MoveDialog::on_cropBarsButton_clicked()
{
    // Crops as many lines as one bar is high, rounded to the nearest: 1080 lines at the initial
    // factor 0.11904761904761904 give 128.57, so 129.
    setCropOffset(int(caption.screenHeight * barFactor + 0.5));
    showNumber(ui->cropOffsetYLineEdit, cropOffsetY);
}

// ---- offsets ------------------------------------------------------------

bool MoveDialog::validXOffset(qint64 v) const
{
    // In Offset mode the value is added to the loaded position and may be negative, as long as the
    // image stays on the screen. An image 600 wide at x 660 on a 1920 screen accepts -660 to 660;
    // the other modes accept 0 to 640. The 64-bit argument keeps the sums from overflowing.
    if (moveModeX == MoveModeX::Offset)
        return v + originalX >= 0 && v + originalX + caption.imageWidth() <= caption.screenWidth;
    return v >= 0 && v <= caption.screenWidth / 3;
}

bool MoveDialog::validYOffset(qint64 v) const
{
    // The cropped lines at the top and bottom are out of bounds too. With 1080 lines, 100 cropped
    // and an image 80 high at y 900, the range is -800 to 0.
    if (moveModeY == MoveModeY::Offset)
        return v + originalY >= cropOffsetY
            && v + originalY + caption.imageHeight() <= qint64(caption.screenHeight) - cropOffsetY;
    return v >= 0 && v <= caption.screenHeight / 3;
}

int MoveDialog::clampedXOffset(qint64 v) const
{
    // Must keep to the same limits as validXOffset. For an image 600 wide at x 660 on a 1920
    // screen, 700 becomes 660 and -700 becomes -660.
    if (moveModeX == MoveModeX::Offset) {
        if (v + originalX < 0)
            return -originalX;
        if (v + originalX + caption.imageWidth() > caption.screenWidth)
            return int(qint64(caption.screenWidth) - caption.imageWidth() - originalX);
        return int(v);
    }
    return int(qBound(qint64(0), v, qint64(qMax(0, caption.screenWidth / 3))));
}

int MoveDialog::clampedYOffset(qint64 v) const
{
    if (moveModeY == MoveModeY::Offset) {
        // Offsets that keep the caption between the cropped lines.
        const qint64 lowest = qint64(cropOffsetY) - originalY;
        const qint64 highest = qint64(caption.screenHeight) - cropOffsetY - caption.imageHeight() - originalY;
        // The caption is taller than the space between the cropped lines, so no offset fits and
        // qBound would get reversed limits. 0 leaves it at its loaded height.
        if (lowest > highest)
            return 0;
        return int(qBound(lowest, v, highest));
    }
    return int(qBound(qint64(0), v, qint64(qMax(0, caption.screenHeight / 3))));
}

void MoveDialog::offsetTextChanged(bool horizontal, const QString& text)
{
    QLineEdit* edit = horizontal ? ui->xOffsetLineEdit : ui->yOffsetLineEdit;
    int v = 0;
    // A lone minus sign fails here as well, so the field shows the error colour until a digit
    // follows, while the preview keeps the last good offset.
    if (!DialogFields::toInt(text, &v) || !(horizontal ? validXOffset(v) : validYOffset(v))) {
        edit->setPalette(errorPalette);
        return;
    }
    // A reference to the member, so the assignment below is what refresh reads.
    int& offset = horizontal ? moveXOffset : moveYOffset;
    if (v != offset) {
        offset = v;
        refresh();
    }
    edit->setPalette(okPalette);
}

void MoveDialog::offsetEditingFinished(bool horizontal)
{
    QLineEdit* edit = horizontal ? ui->xOffsetLineEdit : ui->yOffsetLineEdit;
    int& offset = horizontal ? moveXOffset : moveYOffset;
    int v = offset;
    if (!DialogFields::toInt(edit->text(), &v))
        v = offset;
    // Clamped even if the text was not edited, because setModeX and setModeY come here after the
    // range has changed.
    v = horizontal ? clampedXOffset(v) : clampedYOffset(v);
    if (v != offset) {
        offset = v;
        refresh();
    }
    showNumber(edit, offset);
}

void MoveDialog::showNumber(QLineEdit* edit, int value)
{
    // The value is already in force, so the textChanged slot must not handle it again.
    const QSignalBlocker block(edit);
    edit->setText(QString::number(value));
    edit->setPalette(okPalette);
}

void MoveDialog::on_xOffsetLineEdit_textChanged(const QString& text)
{
    offsetTextChanged(true, text);
}

void MoveDialog::on_yOffsetLineEdit_textChanged(const QString& text)
{
    offsetTextChanged(false, text);
}

void MoveDialog::on_xOffsetLineEdit_editingFinished()
{
    offsetEditingFinished(true);
}

void MoveDialog::on_yOffsetLineEdit_editingFinished()
{
    offsetEditingFinished(false);
}

// ---- modes --------------------------------------------------------------

void MoveDialog::setModeX(MoveModeX mode)
{
    // Set first, since the clamping reads the mode to choose the range.
    moveModeX = mode;
    // The offset is brought into the range of the new mode.
    on_xOffsetLineEdit_editingFinished();
    // Needed even after the call above, which refreshes only when the offset changed; a new mode
    // moves the caption with the same offset too.
    refresh();
}

void MoveDialog::setModeY(MoveModeY mode)
{
    moveModeY = mode;
    // An offset of 500 allowed in Offset mode becomes 360 on 1080 lines in the other modes.
    on_yOffsetLineEdit_editingFinished();
    refresh();
}

// The clicked signal comes from the user's click and not from setChecked, so preselecting the
// buttons in the constructor does not run these slots.
void MoveDialog::on_keepXPositionRadioButton_clicked()
{
    caption.x = originalX;
    setModeX(MoveModeX::Keep);
}

void MoveDialog::on_moveFromXPositionRadioButton_clicked()
{
    caption.x = originalX;
    setModeX(MoveModeX::Offset);
}

void MoveDialog::on_moveLeftRadioButton_clicked()
{
    setModeX(MoveModeX::Left);
}

void MoveDialog::on_moveRightRadioButton_clicked()
{
    setModeX(MoveModeX::Right);
}

void MoveDialog::on_moveToCenterRadioButton_clicked()
{
    setModeX(MoveModeX::Center);
}

void MoveDialog::on_keepYPositionRadioButton_clicked()
{
    caption.y = originalY;
    setModeY(MoveModeY::Keep);
}

void MoveDialog::on_moveFromYPositionRadioButton_clicked()
{
    caption.y = originalY;
    setModeY(MoveModeY::Offset);
}

void MoveDialog::on_moveInsideBoundsRadioButton_clicked()
{
    setModeY(MoveModeY::Inside);
}

void MoveDialog::on_moveOutsideBoundsRadioButton_clicked()
{
    setModeY(MoveModeY::Outside);
}
