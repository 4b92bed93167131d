/*
 * Lets the user edit a list of named colours, restore their defaults, and save or load them as a
 * palette file. setColors() fills the dialog and should come before it is shown; after that
 * currentColors holds the state, while the icons and model rows mirror it index by index. Changes
 * to the whole list rebuild the model, and a single edit replaces one row. The button and list
 * handlers are connected by setupUi() through their names, so renaming a slot or widget breaks the
 * link.
 */
#include "ColorDialog.h"

#include "ColorSwatch.h"
#include "PaletteFile.h"

#include "ui_ColorDialog.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardItemModel>

namespace {

QColor opaque(QColor colour)
{
    colour.setAlpha(255);
    return colour;
}

} // namespace

ColorDialog::ColorDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::ColorDialog>())
{
    ui->setupUi(this);
    // iniFilter must match one of the entries in this list to be preselected. The file dialogs
    // write the user's choice back into it, so saving and loading share the last filter.
    allFilesFilter = tr("All Files (*.*);;(*.ini)");
    iniFilter = tr("(*.ini)");
    // A title bar and nothing else: no system menu, no close button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
}

ColorDialog::~ColorDialog() = default;

void ColorDialog::setColors(const QStringList& names, const QVector<QColor>& colors, const QVector<QColor>& defaults)
{
    colorNames = names;
    defaultColors = defaults;
    currentColors.clear();
    for (const QColor& c : colors)
        currentColors.append(opaque(c));
    showAllColors();
}

// Rebuilds icons and rows from currentColors and moves the selection to the first row. A colour
// without a name gets an empty label.
void ColorDialog::showAllColors()
{
    icons.clear();
    auto next = std::make_unique<QStandardItemModel>();
    for (int i = 0; i < currentColors.size(); ++i) {
        icons.append(ColorSwatch::icon(currentColors[i]));
        next->appendRow(new QStandardItem(icons[i], colorNames.value(i)));
    }
    // The view lets go of the old model (and its selection model goes with
    // it) before the old model is released.
    ui->colorList->setModel(next.get());
    model = std::move(next);
    ui->colorList->setCurrentIndex(model->index(0, 0));
}

void ColorDialog::editColor(const QModelIndex& index)
{
    const int i = index.row();
    if (!index.isValid() || i < 0 || i >= currentColors.size())
        return;
    // A cancelled colour dialog returns an invalid colour, and the old one then stays.
    const QColor chosen = QColorDialog::getColor(currentColors[i], this);
    if (chosen.isValid())
        currentColors[i] = opaque(chosen);
    icons[i] = ColorSwatch::icon(currentColors[i]);
    // The model owns its items and deletes the one replaced here. The other rows and the selection
    // stay, unlike with showAllColors().
    model->setItem(i, new QStandardItem(icons[i], colorNames.value(i)));
    ui->colorList->update();
}

QString ColorDialog::startDirectory() const
{
    return paletteFileName.isEmpty() ? QDir::currentPath() : QFileInfo(paletteFileName).absolutePath();
}

void ColorDialog::on_colorList_doubleClicked(const QModelIndex& index)
{
    editColor(index);
}

void ColorDialog::on_changeColorButton_clicked()
{
    editColor(ui->colorList->currentIndex());
}

void ColorDialog::on_restoreDefaultColorsButton_clicked()
{
    // Stops at the shorter list, so colours without a default keep their value.
    for (int i = 0; i < currentColors.size() && i < defaultColors.size(); ++i)
        currentColors[i] = opaque(defaultColors[i]);
    showAllColors();
}

void ColorDialog::on_savePaletteButton_clicked()
{
    const QString name = QFileDialog::getSaveFileName(this, tr("Save"), startDirectory(), allFilesFilter, &iniFilter);
    if (name.isEmpty())
        return;
    // Remembered before writing, so the next file dialog opens in this directory even if the write
    // fails.
    paletteFileName = name;
    try {
        PaletteFile::write(name, currentColors);
    } catch (const QString& message) {
        QMessageBox::warning(this, tr("Error!"), message);
    }
}

void ColorDialog::on_loadPaletteButton_clicked()
{
    const QString name = QFileDialog::getOpenFileName(this, tr("Save"), startDirectory(), allFilesFilter, &iniFilter);
    if (name.isEmpty())
        return;
    paletteFileName = name;
    PaletteFile::read(name, currentColors);
    showAllColors();
}

void ColorDialog::on_cancelButton_clicked()
{
    // Edits are not rolled back in currentColors, so the caller must go by the dialog result.
    reject();
}

void ColorDialog::on_okButton_clicked()
{
    accept();
}
