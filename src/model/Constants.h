#pragma once

// Program-wide constant tables. The position of an entry in a list is the
// enumeration value or the index stored in settings, stream files and
// dialogs, so no list may ever be reordered.
//
// The variables are C++17 inline variables: each is initialised before any
// global of a translation unit that includes this header and defines that
// global after the include, so start-up code elsewhere may read them.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

enum ScalingFilter : int {
    Bilinear = 0,
    Triangle = 1,
    Bicubic = 2,
    Bell = 3,
    BSpline = 4,
    Hermite = 5,
    Lanczos3 = 6,
    Mitchell = 7
};

enum PaletteMode : int {
    KeepExisting = 0,
    CreateNew = 1,
    CreateDithered = 2
};

enum OutputMode : int {
    SubIdx = 0,
    SupIfo = 1,
    BluRaySup = 2,
    XmlPng = 3
};

enum Resolution : int {
    Ntsc = 0,
    Pal = 1,
    Hd720 = 2,
    Hd1440x1080 = 3,
    Hd1080 = 4
};

namespace ConstantTables {
QStringList makeScalingFilterNames();
QStringList makePaletteModeNames();
QStringList makeOutputModeNames();
QVector<QVector<int>> makeResolutionSizes();
QStringList makeXmlResolutionNames();
QStringList makeResolutionDisplayNames();
QVector<QByteArray> makeDefaultDVDPalette();
QStringList makeDefaultDVDPaletteNames();
QVector<QStringList> makeLanguageTable();
QRegularExpression makeTimeCodeRegex();
} // namespace ConstantTables

inline const QString programName = QStringLiteral("Karvel++");
inline const QString programTitle = programName + QStringLiteral(" 1.0.0b10");
// One-line credit printed after the title by the usage text and the banner.
inline const QString programCredit = QStringLiteral("- a converter and editor for bitmap subtitle streams");
inline const QString legacySettingsFileName = QStringLiteral("karvel.ini");
inline const QString settingsFileName = QStringLiteral("karvel++.ini");

// Indexed by ScalingFilter: "Bilinear", "Triangle", "Bicubic", "Bell",
// "B-Spline", "Hermite", "Lanczos3", "Mitchell".
inline const QStringList scalingFilterNames = ConstantTables::makeScalingFilterNames();
// Indexed by PaletteMode: "keep existing", "create new", "dithered".
inline const QStringList paletteModeNames = ConstantTables::makePaletteModeNames();
// Indexed by OutputMode: "SUB/IDX", "SUP/IFO", "SUP(BD)", "XML/PNG".
inline const QStringList outputModeNames = ConstantTables::makeOutputModeNames();

// Three parallel tables indexed by Resolution. resolutionSizes[r] is
// {width, height}.
inline const QVector<QVector<int>> resolutionSizes = ConstantTables::makeResolutionSizes();
inline const QStringList xmlResolutionNames = ConstantTables::makeXmlResolutionNames();
inline const QStringList resolutionDisplayNames = ConstantTables::makeResolutionDisplayNames();

// Four arrays of 16 bytes each: red, green, blue, alpha (every alpha 0).
// Build the palette with Palette(red, green, blue, alpha, ...).
inline const QVector<QByteArray> defaultDVDPalette = ConstantTables::makeDefaultDVDPalette();
// Labels of the sixteen entries ("black", "white", ..., "Color 6 dark").
inline const QStringList defaultDVDPaletteNames = ConstantTables::makeDefaultDVDPaletteNames();

// 180 entries {English name, ISO 639-1, ISO 639-2/T}; index 0 ("German")
// is the default language.
inline const QVector<QStringList> languageTable = ConstantTables::makeLanguageTable();

// "hh:mm:ss:ms" or "hh:mm:ss.ms": four groups of ASCII digits, the last one
// after a colon or a full stop. The pattern is anchored, so a match is
// always the whole text; captured(1..4) are the four groups.
inline const QRegularExpression timeCodeRegex = ConstantTables::makeTimeCodeRegex();

// Checked lookups for indices that come from files or settings: an index
// outside the table gives an empty result (or -1 for the reverse lookups).
inline bool isValidLanguageIndex(int index) { return index >= 0 && index < languageTable.size(); }
inline QString languageName(int index) { return isValidLanguageIndex(index) ? languageTable[index][0] : QString(); }
inline QString languageCode2(int index) { return isValidLanguageIndex(index) ? languageTable[index][1] : QString(); }
inline QString languageCode3(int index) { return isValidLanguageIndex(index) ? languageTable[index][2] : QString(); }
inline bool isValidResolution(int r) { return r >= 0 && r < resolutionSizes.size(); }
