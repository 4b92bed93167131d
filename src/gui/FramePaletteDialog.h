#pragma once

#include <QDialog>
#include <QIcon>
#include <QStringList>
#include <QVector>

#include <memory>

class QComboBox;
class SubtitleProcessor;

namespace Ui {
class FramePaletteDialog;
}

// Edits the frame palette of DVD captions: the four palette indices and the
// four alpha values each caption carries. Everything it writes goes straight
// into the loaded stream's caption records: OK into the shown caption, Set
// All into every caption, Reset and Reset All back to the file's values.
class FramePaletteDialog : public QDialog
{
    Q_OBJECT

public:
    // The processor is not owned.
    FramePaletteDialog(QWidget* parent, SubtitleProcessor* processor);
    ~FramePaletteDialog() override;

    // Shows the frame palette of caption index.
    void loadCaption(int index);

private slots:
    void on_color1ComboBox_currentIndexChanged(int index);
    void on_color2ComboBox_currentIndexChanged(int index);
    void on_color3ComboBox_currentIndexChanged(int index);
    void on_color4ComboBox_currentIndexChanged(int index);
    void on_alpha1ComboBox_currentIndexChanged(int index);
    void on_alpha2ComboBox_currentIndexChanged(int index);
    void on_alpha3ComboBox_currentIndexChanged(int index);
    void on_alpha4ComboBox_currentIndexChanged(int index);
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_resetButton_clicked();
    void on_setAllButton_clicked();
    void on_resetAllButton_clicked();

private:
    QVector<QComboBox*> colorCombos() const;
    QVector<QComboBox*> alphaCombos() const;
    // Writes the dialog's values into caption i.
    void writeCaption(int i) const;
    // Gives caption i its values as read from the file again.
    void restoreCaption(int i) const;

    std::unique_ptr<Ui::FramePaletteDialog> ui;
    SubtitleProcessor* processor;
    QStringList indexNames;
    QVector<QIcon> icons;
    int captionIndex = 0;
    QVector<int> frameAlpha{0, 0, 0, 0};
    QVector<int> framePalette{0, 0, 0, 0};
};
