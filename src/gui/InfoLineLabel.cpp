/*
 * Splits the label's text into fields, packs them greedily into lines and paints those lines in
 * place of QLabel's own drawing. Size hints, height-for-width and painting share the same field
 * split, line height and chrome, so the height promised to a layout matches what paintEvent draws.
 * Nothing is cached: each call measures the current text and font again.
 */
#include "InfoLineLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QVector>

#include <algorithm>

namespace {

// Half-open range: end is the index just past the field's last character.
struct Field {
    int start;
    int end;
};

// The fields of the line: the stretches between runs of two or more blanks.
QVector<Field> fieldsOf(const QString& line)
{
    QVector<Field> fields;
    const int n = int(line.size());
    // A lone blank belongs to its field: "a b  c" gives {0, 3} and {5, 6}. A text that starts with
    // two blanks gets an empty first field {0, 0}.
    const auto separatorAt = [&line, n](int i) {
        return line[i] == QLatin1Char(' ') && i + 1 < n && line[i + 1] == QLatin1Char(' ');
    };
    int i = 0;
    while (i < n) {
        const int start = i;
        while (i < n && !separatorAt(i))
            ++i;
        fields.append({start, i});
        while (i < n && line[i] == QLatin1Char(' '))
            ++i;
    }
    return fields;
}

} // namespace

InfoLineLabel::InfoLineLabel(QWidget* parent)
    : QLabel(parent)
{
}

QStringList InfoLineLabel::wrappedLines(int textWidth) const
{
    const QString line = text();
    const QVector<Field> fields = fieldsOf(line);
    if (fields.isEmpty())
        return {};
    const QFontMetrics metrics = fontMetrics();
    // Cut from the original text, so fields sharing a line keep the blanks between them.
    const auto span = [&line, &fields](int first, int last) {
        return line.mid(fields[first].start, fields[last].end - fields[first].start);
    };
    QStringList lines;
    int first = 0;
    for (int f = 1; f < fields.size(); ++f) {
        // An exact fit stays on the line. A single field is never measured here, so one wider than
        // textWidth still gets its own line and overflows.
        if (metrics.horizontalAdvance(span(first, f)) > textWidth) {
            lines.append(span(first, f - 1));
            first = f;
        }
    }
    lines.append(span(first, int(fields.size()) - 1));
    return lines;
}

QStringList InfoLineLabel::shownLines() const
{
    return wrappedLines(width() - chrome().width());
}

QSize InfoLineLabel::chrome() const
{
    const QRect contents = contentsRect();
    return QSize(width() - contents.width() + 2 * margin(), height() - contents.height() + 2 * margin());
}

int InfoLineLabel::linesHeight(int lines) const
{
    const QFontMetrics metrics = fontMetrics();
    // Leading counts only between lines: with a line spacing of 16 and a leading of 1, three lines
    // take 47. No lines count as one, so an empty label keeps its height.
    return std::max(lines, 1) * metrics.lineSpacing() - metrics.leading();
}

QSize InfoLineLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(text()), linesHeight(1)) + chrome();
}

QSize InfoLineLabel::minimumSizeHint() const
{
    // The widest field on a line of its own.
    const QString line = text();
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (const Field& f : fieldsOf(line))
        widest = std::max(widest, metrics.horizontalAdvance(line.mid(f.start, f.end - f.start)));
    return QSize(widest, linesHeight(1)) + chrome();
}

bool InfoLineLabel::hasHeightForWidth() const
{
    return true;
}

int InfoLineLabel::heightForWidth(int width) const
{
    // The chrome is a difference of sizes, so the present geometry serves for the width asked
    // about.
    const QSize c = chrome();
    return linesHeight(int(wrappedLines(width - c.width()).size())) + c.height();
}

void InfoLineLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const int m = margin();
    const QRect area = contentsRect().adjusted(m, m, -m, -m);
    const QStringList lines = wrappedLines(area.width());
    const QFontMetrics metrics = fontMetrics();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    const int block = linesHeight(int(lines.size()));
    int y = area.top();
    // QRect::bottom() is the last row inside the area, hence the 1.
    if (align & Qt::AlignBottom)
        y = area.bottom() + 1 - block;
    else if (align & Qt::AlignVCenter)
        y = area.top() + (area.height() - block) / 2;
    const int flags = int(align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    for (const QString& line : lines) {
        style()->drawItemText(&painter, QRect(area.left(), y, area.width(), metrics.height()), flags, palette(),
                              isEnabled(), line, foregroundRole());
        y += metrics.lineSpacing();
    }
}
