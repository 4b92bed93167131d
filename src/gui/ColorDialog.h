#pragma once

#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QStandardItemModel;

namespace Ui {
class ColorDialog;
}

// Edits a list of named colours: each shown as a swatch with its name,
// changed one at a time with the standard colour chooser, brought back to
// the defaults, saved to or loaded from a palette file. The caller reads
// colors() and colorPath() after OK; Cancel leaves nothing to read.
class ColorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ColorDialog(QWidget* parent = nullptr);
    ~ColorDialog() override;

    // Equally long lists; the colours are kept opaque.
    void setColors(const QStringList& names, const QVector<QColor>& colors, const QVector<QColor>& defaults);
    QVector<QColor> colors() const { return currentColors; }
    // The palette file saved or loaded last.
    QString colorPath() const { return paletteFileName; }
    void setColorPath(const QString& path) { paletteFileName = path; }
    // Opens the colour chooser on the colour of the index's row.
    void editColor(const QModelIndex& index);

private slots:
    void on_colorList_doubleClicked(const QModelIndex& index);
    void on_changeColorButton_clicked();
    void on_restoreDefaultColorsButton_clicked();
    void on_savePaletteButton_clicked();
    void on_loadPaletteButton_clicked();
    void on_cancelButton_clicked();
    void on_okButton_clicked();

private:
    // New swatches for every colour, a new model, row 0 current.
    void showAllColors();
    QString startDirectory() const;

    std::unique_ptr<Ui::ColorDialog> ui;
    QVector<QIcon> icons;
    QVector<QColor> currentColors;
    QVector<QColor> defaultColors;
    QStringList colorNames;
    QString paletteFileName;
    QString allFilesFilter;
    QString iniFilter;
    std::unique_ptr<QStandardItemModel> model;
};
