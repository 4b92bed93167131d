#pragma once

#include <QDialog>
#include <QImage>
#include <QPalette>
#include <QString>

#include <memory>

#include "Subpicture.h"

class QDoubleValidator;
class QIntValidator;
class QKeyEvent;
class QLineEdit;
class QRegularExpressionValidator;
class SubtitleProcessor;

namespace Ui {
class EditDialog;
}

// Edits one target caption: its start and end time (or its duration), its
// position, its forced and excluded flags and its erase patches. Every edit
// changes a working copy; the copy reaches the target list only when it is
// stored (Save, Ok while dirty, or the red navigation buttons).
class EditDialog : public QDialog
{
    Q_OBJECT

public:
    // The processor is not owned; the caption is loaded with loadCaption.
    EditDialog(QWidget* parent, SubtitleProcessor* processor);
    ~EditDialog() override;

    // Converts target caption index and edits a fresh copy of it.
    void loadCaption(int index);
    int captionIndex() const { return currentIndex; }
    // Save is enabled exactly when the copy holds changes not yet stored.
    void setDirty(bool value);
    // Writes the copy into the target caption; false (after telling the
    // user) when the processor refused it.
    bool storeChanges();

    // The copy as the dialog shows it.
    const Subpicture& workingCopy() const { return caption; }
    // One frame of the target rate in 90 kHz ticks.
    int frameDuration() const { return frameTime; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_minButton_clicked();
    void on_maxButton_clicked();
    void on_centerButton_clicked();
    void on_topButton_clicked();
    void on_bottomButton_clicked();
    void on_addErasePatchButton_clicked();
    void on_undoErasePatchButton_clicked();
    void on_undoAllErasePatchesButton_clicked();
    void on_cancelButton_clicked();
    void on_saveButton_clicked();
    void on_okButton_clicked();
    void on_excludeCheckBox_toggled(bool checked);
    void on_forcedCaptionCheckBox_toggled(bool checked);
    void on_verticalSlider_valueChanged(int value);
    void on_horizontalSlider_valueChanged(int value);
    void on_startTimeLineEdit_textChanged(const QString& text);
    void on_endTimeLineEdit_textChanged(const QString& text);
    void on_durationLineEdit_textChanged(const QString& text);
    void on_xOffsetLineEdit_textChanged(const QString& text);
    void on_yOffsetLineEdit_textChanged(const QString& text);
    void on_startTimeLineEdit_editingFinished();
    void on_endTimeLineEdit_editingFinished();
    void on_durationLineEdit_editingFinished();
    void on_xOffsetLineEdit_editingFinished();
    void on_yOffsetLineEdit_editingFinished();
    void onSelectionPerformed(bool valid);
    void on_storePreviousButton_clicked();
    void on_storeNextButton_clicked();
    void on_previousButton_clicked();
    void on_nextButton_clicked();

private:
    // A time on the target frame grid.
    int snap(qint64 t) const;
    // Whether a start (end) time can be stored: inside the caption's own
    // time and clear of its neighbours.
    bool validStart(qint64 t) const;
    bool validEnd(qint64 t) const;
    // Takes t, on the frame grid, as the copy's start (end) time when it can
    // be stored; dirty when it changed.
    void setTime(bool start, qint64 t);
    // An end time lowered to the next caption's start.
    qint64 endBeforeNext(qint64 end) const;
    void timeTextChanged(bool start, const QString& text);
    void showTimes();
    void showDuration();
    // Moves the copy and shows the position in the fields, the sliders
    // and the pane; dirty when it changed.
    void moveTo(int x, int y);
    void showPosition();
    // Moves the copy along one axis while the user types or drags: the
    // slider (or the field) that was not touched follows.
    void followPosition(bool horizontal, int v, bool fromField);
    // x and y kept on the screen; y also clear of the cropped lines.
    int clampedX(qint64 x) const;
    int onScreenY(qint64 y) const;
    int clampedY(qint64 y) const;
    // The preview with the copy's patches, and the undo buttons to match.
    void showPatches();
    void clearSelection();
    // The message to the log and in an "Error!" box.
    void reportError(const QString& message);
    // Stores a dirty copy, then loads caption index; stays when storing failed.
    void storeAndLoad(int index);

    std::unique_ptr<Ui::EditDialog> ui;
    QImage previewImage;
    SubtitleProcessor* processor;
    Subpicture caption;
    // Observers into the processor's list, null at the ends.
    const Subpicture* nextCaption = nullptr;
    const Subpicture* previousCaption = nullptr;
    QDoubleValidator* durationValidator = nullptr;
    QIntValidator* xOffsetValidator = nullptr;
    QIntValidator* yOffsetValidator = nullptr;
    QRegularExpressionValidator* startTimeValidator = nullptr;
    QRegularExpressionValidator* endTimeValidator = nullptr;
    QPalette errorPalette;
    QPalette warnPalette;
    QPalette okPalette;
    double fps = 25.0;
    int frameTime = 3600;
    int currentIndex = 0;
    int previewWidth = 768;
    int previewHeight = 432;
    bool dirty = false;
    bool ready = false;
};
