#pragma once

#include <QDialog>
#include <QImage>
#include <QPalette>

#include <memory>

#include "Subpicture.h"
#include "SubtitleProcessor.h"

class QButtonGroup;
class QDoubleValidator;
class QIntValidator;
class QKeyEvent;
class QLineEdit;

namespace Ui {
class MoveDialog;
}

// Chooses how all captions are moved: a horizontal and a vertical mode
// with their offsets, the ratio of the picture between the cinemascope
// bars and the lines cropped at the top and bottom. It previews the move on
// one caption at a time; "Move all" hands the settings to the processor,
// which does the move.
class MoveDialog : public QDialog
{
    Q_OBJECT

public:
    // The processor is not owned; the caption is loaded with loadCaption.
    MoveDialog(QWidget* parent, SubtitleProcessor* processor);
    ~MoveDialog() override;

    // Previews target caption index with a fresh copy of it.
    void loadCaption(int index);
    int captionIndex() const { return currentIndex; }
    double screenRatio() const { return ratio; }
    // Shows the ratio, derives the bar height from it and moves the preview.
    void setScreenRatio(double ratio);
    // Moves the preview copy from its loaded position with the dialog's settings.
    void moveCurrentCaption();

    // The preview copy as moved last.
    const Subpicture& previewCaption() const { return caption; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_previousButton_clicked();
    void on_nextButton_clicked();
    void on_cropBarsButton_clicked();
    void on_cancelButton_clicked();
    void on_moveAllButton_clicked();
    void on_aspectRatio1Button_clicked();
    void on_aspectRatio2Button_clicked();
    void on_aspectRatio3Button_clicked();
    void on_keepXPositionRadioButton_clicked();
    void on_moveFromXPositionRadioButton_clicked();
    void on_moveLeftRadioButton_clicked();
    void on_moveRightRadioButton_clicked();
    void on_moveToCenterRadioButton_clicked();
    void on_keepYPositionRadioButton_clicked();
    void on_moveFromYPositionRadioButton_clicked();
    void on_moveInsideBoundsRadioButton_clicked();
    void on_moveOutsideBoundsRadioButton_clicked();
    void on_xOffsetLineEdit_textChanged(const QString& text);
    void on_yOffsetLineEdit_textChanged(const QString& text);
    void on_aspectRatioLineEdit_textChanged(const QString& text);
    void on_cropOffsetYLineEdit_textChanged(const QString& text);
    void on_xOffsetLineEdit_editingFinished();
    void on_yOffsetLineEdit_editingFinished();
    void on_aspectRatioLineEdit_editingFinished();
    void on_cropOffsetYLineEdit_editingFinished();

private:
    // Moves the preview again with the current settings and repaints it.
    void refresh();
    // The offsets each field accepts in the current modes.
    bool validXOffset(qint64 v) const;
    bool validYOffset(qint64 v) const;
    int clampedXOffset(qint64 v) const;
    int clampedYOffset(qint64 v) const;
    // A typed offset is taken when the mode accepts it; a finished one is
    // brought into the mode's range.
    void offsetTextChanged(bool horizontal, const QString& text);
    void offsetEditingFinished(bool horizontal);
    void showNumber(QLineEdit* edit, int value);
    void setCropOffset(int lines);
    void setModeX(MoveModeX mode);
    void setModeY(MoveModeY mode);
    void reportError(const QString& message);

    std::unique_ptr<Ui::MoveDialog> ui;
    SubtitleProcessor* processor;
    Subpicture caption;
    QButtonGroup* xModeGroup = nullptr;
    QButtonGroup* yModeGroup = nullptr;
    QImage previewImage;
    QIntValidator* xOffsetValidator = nullptr;
    QIntValidator* yOffsetValidator = nullptr;
    QIntValidator* cropOffsetValidator = nullptr;
    QDoubleValidator* ratioValidator = nullptr;
    MoveModeX moveModeX;
    MoveModeY moveModeY;
    int currentIndex = 0;
    int originalX = 0;
    int originalY = 0;
    int moveXOffset;
    int moveYOffset;
    int cropOffsetY;
    // The ratio of the picture between the bars; the dialog always starts at 21:9.
    double ratio = 2.3333333333333335;
    const double minScreenRatio = 1.7777777777777777;
    double barFactor = 0.11904761904761904;
    QPalette errorPalette;
    QPalette okPalette;
};
