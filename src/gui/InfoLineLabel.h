#pragma once

#include <QLabel>
#include <QSize>
#include <QStringList>

class QPaintEvent;

// A label for a line of fields set apart by runs of two or more blanks,
// such as a caption's info line. Where the label is too narrow for the
// whole line, the line breaks between two fields, never inside one, and the
// label asks its layout for the height of the lines it needs; text() stays
// the line as it was set. The label has no indent.
class InfoLineLabel : public QLabel
{
    Q_OBJECT

public:
    explicit InfoLineLabel(QWidget* parent = nullptr);

    // The lines that a text area of the given width shows, and those shown
    // at the label's present width.
    QStringList wrappedLines(int textWidth) const;
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Room taken by the frame, the contents margins and the margin.
    QSize chrome() const;
    int linesHeight(int lines) const;
};
