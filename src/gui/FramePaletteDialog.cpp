/*
 * Shows one caption's four colour indices and four alpha values in combo boxes and moves them
 * between three places: the dialog's two arrays, the caption's current lists and the lists as
 * first read. loadCaption() fills the arrays and combos, the combo slots keep the arrays current,
 * and the buttons copy arrays or original lists into the captions. The processor may be null; the
 * combos then work on the arrays alone.
 */
#include "FramePaletteDialog.h"

#include "ColorSwatch.h"
#include "EmbeddedResources.h"
#include "Palette.h"
#include "SubtitleProcessor.h"

#include "ui_FramePaletteDialog.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <algorithm>

namespace {

constexpr int frameColours = 4;
constexpr int paletteEntries = 16;

// Copies the first four values of a caption's list, each kept to what a
// combo offers.
void copyValues(const QVector<int>* from, QVector<int>& to)
{
    // A null list leaves the target as it was: the initial zeros or the values shown last.
    if (!from)
        return;
    // A stored 20 becomes 15 and a -1 becomes 0, so the value is always a valid combo index. A
    // list shorter than four fills just its own entries.
    for (int k = 0; k < frameColours && k < from->size(); ++k)
        to[k] = std::clamp(from->at(k), 0, paletteEntries - 1);
}

// Overwrites existing entries only: the caption's list is never lengthened, and entries past the
// fourth stay.
void writeValues(const QVector<int>& from, QVector<int>* to)
{
    if (!to)
        return;
    for (int k = 0; k < frameColours && k < to->size(); ++k)
        (*to)[k] = from[k];
}

} // namespace

FramePaletteDialog::FramePaletteDialog(QWidget* parent, SubtitleProcessor* processor)
    : QDialog(parent), ui(std::make_unique<Ui::FramePaletteDialog>()), processor(processor)
{
    registerEmbeddedResources();
    ui->setupUi(this);
    // A title bar and nothing else: no system menu, no close button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    // Two digits with a leading zero: 7 becomes "07". An item's position is its value, so the
    // slots can store the combo index directly.
    for (int i = 0; i < paletteEntries; ++i)
        indexNames.append(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));

    // The indices point into the palette read with the DVD stream; without
    // one, into the DVD palette the conversion uses.
    const Palette* palette = nullptr;
    if (processor)
        palette = processor->importedDvdPalette ? processor->importedDvdPalette.data()
                                                : processor->currentDvdPalette.data();
    // fromRgb() ignores the alpha byte, so a transparent palette entry still gets an opaque
    // swatch. Without a palette the swatches are black.
    for (int i = 0; i < paletteEntries; ++i)
        icons.append(ColorSwatch::icon(palette ? QColor::fromRgb(palette->argbAt(i)) : QColor(Qt::black)));

    const QVector<QComboBox*> colours = colorCombos();
    const QVector<QComboBox*> alphas = alphaCombos();
    for (int k = 0; k < frameColours; ++k) {
        // Filling an empty combo selects its first item; the blockers keep that from reaching the
        // slots.
        const QSignalBlocker colourBlocker(colours[k]);
        const QSignalBlocker alphaBlocker(alphas[k]);
        for (int i = 0; i < paletteEntries; ++i) {
            colours[k]->addItem(icons[i], indexNames[i]);
            alphas[k]->addItem(indexNames[i]);
        }
    }
}

FramePaletteDialog::~FramePaletteDialog() = default;

QVector<QComboBox*> FramePaletteDialog::colorCombos() const
{
    return {ui->color1ComboBox, ui->color2ComboBox, ui->color3ComboBox, ui->color4ComboBox};
}

QVector<QComboBox*> FramePaletteDialog::alphaCombos() const
{
    return {ui->alpha1ComboBox, ui->alpha2ComboBox, ui->alpha3ComboBox, ui->alpha4ComboBox};
}

void FramePaletteDialog::loadCaption(int index)
{
    // Remembered for OK and Reset, which act on the caption loaded last.
    captionIndex = index;
    if (processor) {
        copyValues(processor->dvdFrameAlpha(index), frameAlpha);
        copyValues(processor->dvdFramePalette(index), framePalette);
    }
    const QVector<QComboBox*> colours = colorCombos();
    const QVector<QComboBox*> alphas = alphaCombos();
    for (int k = 0; k < frameColours; ++k) {
        // A changed index runs the combo's slot, which writes the same value back into its own
        // array entry, so no blocker is needed here.
        colours[k]->setCurrentIndex(framePalette[k]);
        alphas[k]->setCurrentIndex(frameAlpha[k]);
    }
}

// Uses the processor unchecked: callers test it for null first.
void FramePaletteDialog::writeCaption(int i) const
{
    writeValues(frameAlpha, processor->dvdFrameAlpha(i));
    writeValues(framePalette, processor->dvdFramePalette(i));
}

void FramePaletteDialog::restoreCaption(int i) const
{
    QVector<int>* alpha = processor->dvdFrameAlpha(i);
    const QVector<int>* originalAlpha = processor->dvdOriginalFrameAlpha(i);
    // Copies the whole list, beyond the four entries shown. QVector copies on write, so later
    // edits of the caption do not reach the original.
    if (alpha && originalAlpha)
        *alpha = *originalAlpha;
    QVector<int>* palette = processor->dvdFramePalette(i);
    const QVector<int>* originalPalette = processor->dvdOriginalFramePalette(i);
    if (palette && originalPalette)
        *palette = *originalPalette;
}

// Each slot stores its combo's index in the matching array entry; no caption changes until a
// button writes the arrays.
void FramePaletteDialog::on_color1ComboBox_currentIndexChanged(int index) { framePalette[0] = index; }
void FramePaletteDialog::on_color2ComboBox_currentIndexChanged(int index) { framePalette[1] = index; }
void FramePaletteDialog::on_color3ComboBox_currentIndexChanged(int index) { framePalette[2] = index; }
void FramePaletteDialog::on_color4ComboBox_currentIndexChanged(int index) { framePalette[3] = index; }
void FramePaletteDialog::on_alpha1ComboBox_currentIndexChanged(int index) { frameAlpha[0] = index; }
void FramePaletteDialog::on_alpha2ComboBox_currentIndexChanged(int index) { frameAlpha[1] = index; }
void FramePaletteDialog::on_alpha3ComboBox_currentIndexChanged(int index) { frameAlpha[2] = index; }
void FramePaletteDialog::on_alpha4ComboBox_currentIndexChanged(int index) { frameAlpha[3] = index; }

void FramePaletteDialog::on_okButton_clicked()
{
    if (processor)
        writeCaption(captionIndex);
    accept();
}

// Drops just the combo choices: what Set All, Reset or Reset All wrote before stays in the
// captions.
void FramePaletteDialog::on_cancelButton_clicked()
{
    reject();
}

void FramePaletteDialog::on_resetButton_clicked()
{
    if (!processor)
        return;
    // Restore first, then load: the other way round the combos would show the values being
    // replaced.
    restoreCaption(captionIndex);
    loadCaption(captionIndex);
}

void FramePaletteDialog::on_setAllButton_clicked()
{
    if (!processor)
        return;
    // Covers the shown caption too, and the dialog stays open.
    for (int i = 0; i < processor->frameCount(); ++i)
        writeCaption(i);
}

void FramePaletteDialog::on_resetAllButton_clicked()
{
    if (!processor)
        return;
    for (int i = 0; i < processor->frameCount(); ++i)
        restoreCaption(i);
}
