#pragma once

#include <QString>
#include <QVector>

// Conversions between 90 kHz tick counts and their two text forms:
// the editing form "[-]hh:mm:ss.mmm" and the BDN form "hh:mm:ss:ff".

// Editing form to ticks; -1 with *ok false when the text does not match
// or the time does not fit in 32 bits.
int parseTimeString(const QString& text, bool* ok = nullptr);

// BDN form to ticks at the given frame rate; -1 when the text does not match,
// the time does not fit, or fps is not a finite positive number.
int parseBdnTimecode(const QString& text, double fps);

// {hours, minutes, seconds, milliseconds}; parts of a negative input are <= 0.
QVector<int> splitMilliseconds(int ms);

// Ticks to "[-]hh:mm:ss.mmm" (milliseconds rounded half up).
QString formatTime(int ticks);
// The same for any 64-bit count of ticks, also one that no stream can hold
// (the hours then take more than two digits).
QString formatLongTime(qint64 ticks);

// Ticks to "hh:mm:ss:ff"; the frame number is 0 when fps is not a finite positive number.
QString formatBdnTimecode(int ticks, double fps);
