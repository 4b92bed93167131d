#pragma once

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleOptionFrame>

#include <climits>
#include <cmath>

// What the editing dialogs share about their line edits: the palettes that
// tell the user how the typed text was taken, the reading of typed numbers
// and the width a field needs to show its text whole.
namespace DialogFields {

// Invalid input: light red.
constexpr QRgb errorBase = 0xFFE1ACAC;
// Valid input that was moved to the frame grid: light yellow.
constexpr QRgb warnBase = 0xFFFFFFC0;

// The default palette with the given Base colour in every colour group.
inline QPalette paletteWithBase(QRgb base)
{
    QPalette palette;
    palette.setBrush(QPalette::All, QPalette::Base, QBrush(QColor::fromRgba(base)));
    return palette;
}

// Numbers are typed and read in the C locale, whatever the user's locale.
// A group separator is refused, so "25,5" is not read as 255. The
// validators of the fields use it too.
inline QLocale numberLocale()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    return c;
}

// A whole number; false for text that is none or does not fit in an int.
inline bool toInt(const QString& text, int* value)
{
    bool ok = false;
    const qlonglong v = numberLocale().toLongLong(text, &ok);
    if (!ok || v < INT_MIN || v > INT_MAX)
        return false;
    *value = int(v);
    return true;
}

// A finite number; false for text that is none, "inf" or "nan".
inline bool toFiniteDouble(const QString& text, double* value)
{
    bool ok = false;
    const double v = numberLocale().toDouble(text, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Ends the editing of a field: it shows the value in force, in the normal
// colour, whatever was typed into it.
inline void showValueInForce(QLineEdit* field, const QString& value, const QPalette& normal)
{
    field->setText(value);
    field->setPalette(normal);
}

inline void showValueInForce(QComboBox* field, const QString& value, const QPalette& normal)
{
    field->setEditText(value);
    field->setPalette(normal);
}

// Widens a field laid out at a fixed width when its font needs more room
// for the widest text it shows (the forms were laid out for a narrower font
// than most systems have).
inline void fitFixedWidth(QLineEdit* edit, const QString& widestText)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QMargins margins = edit->textMargins();
    // 2 pixels on each side inside the frame, as the line edit draws its text,
    // and one for the cursor.
    const int text = edit->fontMetrics().horizontalAdvance(widestText) + 4 + 1 + margins.left() + margins.right();
    const int needed = edit->style()
                           ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text, edit->sizeHint().height()), edit)
                           .width();
    if (needed > edit->minimumWidth())
        edit->setFixedWidth(needed);
}

} // namespace DialogFields
