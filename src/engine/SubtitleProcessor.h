#pragma once

// The conversion engine: holds the loaded source stream, the target caption
// list, the palettes and every conversion setting; it is the log and progress
// hub that the stream classes, the dialogs and the command line write through.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstdio>
#include <memory>

#include "Constants.h"

class QSettings;
class QFile;
class Substream;
class SubstreamDVD;
class SubDVD;
class SupDVD;
class SupXML;
class SupHD;
class SupBD;
class Subpicture;
class DvdSubpicture;
class Bitmap;
class Palette;
class StagedFileSet;

// Result of detecting a file by its first bytes.
enum class StreamType : int {
    BluRaySup = 0,
    SpSup = 1,
    Sub = 2,
    Xml = 3,
    Ifo = 4,
    Idx = 5,
    Unsupported = 6
};

// Kind of the loaded source stream.
enum class InputMode : int {
    VobSub = 0,
    BluRaySup = 1,
    Xml = 2,
    HdDvdSup = 3,
    SupIfo = 4
};

// Horizontal move: keep, offset from own x, centre, left, right.
enum class MoveModeX : int {
    Keep = 0,
    Offset = 1,
    Center = 2,
    Left = 3,
    Right = 4
};

// Vertical move: keep, offset from own y, inside the bars, outside the bars.
enum class MoveModeY : int {
    Keep = 0,
    Offset = 1,
    Inside = 2,
    Outside = 3
};

// Forced-flag override: keep, set on all captions, clear on all captions.
enum class ForceAllMode : int {
    Keep = 0,
    Set = 1,
    Clear = 2
};

// The first 4 bytes of a file (fewer when it is shorter) when the file holds at
// least minimumSize bytes and can be opened; otherwise an empty array. A file
// that starts with the UTF-8 byte-order mark gives up to 1024 bytes more, so
// that the white space after the mark and the byte after it are seen.
QByteArray readFileStart(const QString& fileName, int minimumSize);
// Stream type from the first bytes of a file.
StreamType detectStreamType(const QByteArray& start);

class SubtitleProcessor : public QObject
{
    Q_OBJECT

public:
    // parentWidget only decides where log text goes: with an object, log text
    // is emitted as printText; without one it goes to standard output.
    // Neither pointer is owned.
    explicit SubtitleProcessor(QObject* parentWidget = nullptr, QSettings* settings = nullptr);
    ~SubtitleProcessor() override;

    SubtitleProcessor(const SubtitleProcessor&) = delete;
    SubtitleProcessor& operator=(const SubtitleProcessor&) = delete;

    // ---- members, in declaration order ----------------------------------
    double minFreeScale = 0.5;
    double maxFreeScale = 2.0;
    QObject* parentWidget = nullptr;
    QSettings* settings = nullptr;

    // The loaded source through the common interface; it shares the count of
    // the typed reference that holds the same object.
    QSharedPointer<Substream> substream;
    QSharedPointer<SubDVD> subDVD;
    QSharedPointer<SupDVD> supDVD;
    QSharedPointer<SupXML> supXML;
    QSharedPointer<SupHD> supHD;
    QSharedPointer<SupBD> supBD;

    // Caption record handed to the DVD writers; made by every loader.
    QSharedPointer<DvdSubpicture> dvdTargetPicture;
    // Converted image of the caption converted last, erase patches applied.
    // Always the processor's own bitmap, never the stream's decode buffer.
    QSharedPointer<Bitmap> targetBitmap;
    // The same image before the erase patches (the same object without patches).
    QSharedPointer<Bitmap> targetBitmapUnpatched;
    // 16-colour palette of a loaded DVD stream (shared with the stream).
    QSharedPointer<Palette> dvdSourcePalette;
    // Copy of dvdSourcePalette made at load; edited by the colour dialog.
    QSharedPointer<Palette> importedDvdPalette;
    // Palette of targetBitmap (the processor's own copy).
    QSharedPointer<Palette> targetPalette;
    QSharedPointer<Palette> defaultDvdPalette;
    QSharedPointer<Palette> currentDvdPalette;

    QStringList recentFiles;
    // One record per source caption.
    QVector<QSharedPointer<Subpicture>> targetCaptions;

    int loadedIdxLanguage = 0;
    qint64 progressMax = 0;
    int progressLastPercent = 0;
    int errorCount = 0;
    int warningCount = 0;
    int languageIndex = 0;
    int alphaCrop = 14;
    int alphaThreshold = 80;
    int cropOffsetY = 0;
    int delayPTS = 0;
    int minTimePTS = 45000;
    int minScaleDimension = 8;
    int moveYOffset = 10;
    int moveXOffset = 10;
    int mergePTSdiff = 18000;
    int requestedIdxLanguage = -1;
    double fpsSrc = 24000.0 / 1001.0;
    double fpsTrg = 25.0;
    double freeScaleX = 1.0;
    double freeScaleY = 1.0;
    double cinemascopeBarFactor = 5.0 / 42.0;
    // The height of each cinemascope bar, as a part of the screen height,
    // for a picture of the given aspect ratio on a 16:9 screen.
    static double barFactorForRatio(double ratio) { return (1.0 - (16.0 / 9.0) / ratio) * 0.5; }
    bool swapCrCb = false;
    bool fpsSrcKnown = false;
    bool fpsSrcFixed = false;
    bool bdPaletteBT601 = false;
    bool fixZeroAlpha = false;
    bool applyMoveAllSettings = false;
    bool batchMode = false;
    bool exportForcedOnly = false;
    bool verbatim = false;
    bool applyFreeScale = false;
    bool convertFPS = false;
    bool convertResolution = false;
    bool fixShortFrames = false;
    bool fpsTrgFollowsSrc = true;
    bool writePGCEditPal = false;
    PaletteMode paletteMode = CreateNew;
    OutputMode outputMode = SubIdx;
    InputMode inputMode = InputMode::VobSub;
    Resolution resolutionTrg = Pal;
    ForceAllMode forceAllMode = ForceAllMode::Keep;
    MoveModeY moveModeY = MoveModeY::Keep;
    MoveModeX moveModeX = MoveModeX::Keep;
    ScalingFilter scalingFilter = Bilinear;
    // Cancel flag of the running job: set from any thread (requestCancel),
    // cleared when a job starts.
    std::atomic<bool> cancelRequested{false};
    QString fileName;
    QString ifoFileName;
    QVector<int> luminanceThreshold{210, 160};
    QVector<int> dvdTargetAlpha{0, 15, 15, 15};

    // ---- streams ----------------------------------------------------------
    void closeStreams();

    // The members a load derives from its stream (language, luminance
    // thresholds, frame rates with the delay and minimum time snapped to
    // them, the BT.601 choice, the target resolution, the input mode). A
    // batch saves them once its options are set and restores them before
    // each file, so that no file inherits them from the one before.
    struct SettingsSnapshot {
        int languageIndex = 0;
        int loadedIdxLanguage = 0;
        QVector<int> luminanceThreshold;
        double fpsSrc = 0.0;
        double fpsTrg = 0.0;
        int delayPTS = 0;
        int minTimePTS = 0;
        bool fpsSrcKnown = false;
        bool bdPaletteBT601 = false;
        Resolution resolutionTrg = Pal;
        InputMode inputMode = InputMode::VobSub;
    };
    SettingsSnapshot saveSettings() const;
    void restoreSettings(const SettingsSnapshot& saved);
    // Thread-safe: asks the running job to stop at its next test point.
    void requestCancel() { cancelRequested.store(true); }

    // ---- detection and loading ---------------------------------------------
    void loadDvdStream(StreamType type, bool vobSub);
    void loadSupStream();
    void loadBdnXmlStream();

    // ---- frame rates and time repair ---------------------------------------
    // Throws when a repaired time does not fit in 32-bit ticks.
    void repairTimestamps(int index, Subpicture* caption, Subpicture* next, Subpicture* previous);
    // Stores fpsTrg and moves delayPTS and minTimePTS onto the new frame grid.
    void setFpsTrg(double fps);

    // ---- target caption list -----------------------------------------------
    // Both throw when a caption's time does not fit in 32-bit ticks; the
    // list is then left as it was.
    void buildTargetCaptions();
    // The arguments are the values before the change. oldFpsSrc below 0 means
    // the source rate did not change.
    void rebuildTargetCaptions(Resolution oldResolution, double oldFpsTrg, int oldDelayPTS,
                               bool oldConvertFPS, double oldScaleX, double oldScaleY,
                               double oldFpsSrc = -1.0);
    bool scaleTargetCaption(int index);
    static QVector<int> resolutionSize(Resolution r);
    static QVector<int> clampedResolutionSize(int r);
    static Resolution resolutionForSize(int width, int height);
    static Resolution resolutionFromXmlName(const QString& name);

    // ---- caption conversion ------------------------------------------------
    void convertSup(int index, int displayNumber, int displayTotal);
    void convertCaption(int index, int displayNumber, int displayTotal, bool decodeOnly);
    void determineTargetPalette(int index);
    // The unpatched target image with the caption's erase patches painted in
    // the most transparent colour; the image owns its pixels.
    QImage targetImageWithPatches(const Subpicture* caption) const;

    // ---- moving ------------------------------------------------------------
    void moveCaptionToBounds(Subpicture* caption, int captionNumber, double barFactor,
                             int xOffset, int yOffset, MoveModeX modeX, MoveModeY modeY,
                             int cropOffsetY);
    void moveAllCaptions();

    // ---- editing -----------------------------------------------------------
    // Stores what the edit dialog changed in target caption index: start and
    // end time, position, forced and excluded flags, erase patches. The
    // caption's screen and image size stay. x and y are clamped onto the
    // screen; each patch is clipped to the image and empty ones are dropped.
    // Throws "Index: %1 out of bounds.\n" for a bad index and
    // "Caption %1: start time not before end time." when start >= end.
    void updateTargetCaption(int index, const Subpicture& edited);

    // ---- export ------------------------------------------------------------
    // Writes every file of exportFileNames(fileName) under a temporary name
    // and puts them in place only when all are complete; on a failure or a
    // cancel nothing of the targets has changed.
    void exportStream(const QString& fileName);
    // Every file an export to target writes with the current output mode, in
    // the order they are put in place (the index file last): the stream file,
    // for XML/PNG one image per caption the export writes, the PGCEdit
    // palette text of a DVD target when writePGCEditPal is set, the index.
    QStringList exportFileNames(const QString& target) const;
    // Throws when one of outputs is a file of the loaded source (its stream,
    // its companion or, for BDN XML, one of its images).
    void checkTargetIsNoSource(const QStringList& outputs) const;
    int exportedForcedCount() const;
    void writePgcEditPalette(const QString& fileName, const Palette* palette);
    // A DVD subpicture holds a display time of at most 65535 * 1024 ticks;
    // a longer one (an end snapped past that limit) is cut with a warning.
    static constexpr qint64 maxDvdDisplayTicks = qint64(0xFFFF) * 1024;
    void limitDvdDisplayTime(int index);

    // ---- settings ----------------------------------------------------------
    void readConversionSettings();
    bool loadConvertResolution() const;
    Resolution loadResolutionTrg() const;
    bool loadConvertFPS() const;
    double loadFpsSrc() const;
    double loadFpsTrg() const;
    int loadDelayPTS() const;
    bool loadFixShortFrames() const;
    int loadMinTimePTS() const;
    bool loadApplyFreeScale() const;
    double loadFreeScaleX() const;
    double loadFreeScaleY() const;
    void setVerbatim(bool value);
    void setOutputMode(OutputMode mode);
    void setPaletteMode(PaletteMode mode);
    void setFixZeroAlpha(bool value);
    void setScalingFilter(ScalingFilter filter);
    void setWritePGCEditPal(bool value);
    void storeFreeScaleFactors(double x, double y);
    void addRecentFile(const QString& name);
    void removeRecentFile(const QString& name);
    void syncSettings();
    void flushSettings();

    // ---- queries -------------------------------------------------------------
    // The loaded source is VobSub or SUP/IFO: it has an imported palette and
    // frame palettes.
    bool isDvdSource() const;
    // SUB/IDX and SUP/IFO: the four-colour DVD targets.
    static bool isDvdOutput(OutputMode mode);
    int frameCount() const;
    int forcedFrameCount() const;
    Subpicture* sourceCaption(int i) const;
    // Image of the source caption decoded last; owns its pixels.
    QImage sourceImage() const;
    QVector<int>* dvdFrameAlpha(int i) const;
    QVector<int>* dvdOriginalFrameAlpha(int i) const;
    QVector<int>* dvdFramePalette(int i) const;
    QVector<int>* dvdOriginalFramePalette(int i) const;
    Subpicture* targetCaption(int i) const;
    int targetScreenWidth(int i) const;
    int targetScreenHeight(int i) const;
    int targetXOffset(int i) const;
    int targetYOffset(int i) const;
    int targetImageWidth(int i) const;
    int targetImageHeight(int i) const;
    bool isTargetExcluded(int i) const;
    // Image of the caption converted last, erase patches painted; owns its pixels.
    QImage targetImage() const;
    QVector<int> luminanceThresholdCopy() const { return luminanceThreshold; }
    QString sourceInfoText(int i) const;
    QString targetInfoText(int i) const;

signals:
    void windowTitleChanged(QString title);
    void progressDialogTitleChanged(QString title);
    void progressDialogTextChanged(QString text);
    void progressDialogValueChanged(int percent);
    void progressDialogVisibilityChanged(bool visible);
    void loadingSubtitleFinished(QString result);
    void writingSubtitleFinished(QString result);
    void moveAllFinished(QString result);
    void printText(QString text);
    void addLanguage(QString language);

public slots:
    void setMaxProgress(int value);
    void setCurrentProgress(int value);
    void readSubtitleStream();
    void createSubtitleStream();
    void moveAll();
    void cancelLoading();
    void print(const QString& text);
    void printX(const QString& text);
    void printError(const QString& text);
    void printWarning(const QString& text);
    void onLanguageRead(const QString& language);

private:
    // Without a parent widget the text goes to stream (standard output or error).
    void deliver(const QString& text, FILE* stream = stdout);
    void writeSetting(const QString& key, const QVariant& value);
    void beginJob(qint64 max, const QString& title, const QString& text);
    void endJob();
    void startLoad();
    void checkScreenSizes(Substream* stream);
    QVector<int> thresholdsFromPrimary(Substream* stream, bool dvd) const;
    void finishDvdLoad(SubstreamDVD* dvd);
    QSize scaledSize(const Subpicture* src, int screenW, int screenH, double fx, double fy, double sx,
                     double sy) const;
    QSize sourceScreen(const Subpicture* src) const;
    static int centredPosition(double f, int srcPos, int screen, int size, int srcScreen, int srcSize);
    void repairAll(QVector<QSharedPointer<Subpicture>>& list);
    // A target time computed in 64 bits; one beyond the 32-bit tick range
    // stops the conversion with a message naming caption index.
    static int targetTime(qint64 ticks, int index);
    SubstreamDVD* dvdSource() const;
    Palette targetDvdPalette(int index, QVector<int>& alpha, QVector<int>& paletteIndices) const;
    Subpicture* sourceCaptionChecked(int i) const;
    Subpicture* targetCaptionChecked(int i) const;
    static QString infoText(const Subpicture* p);
    // What the export does with a target caption.
    enum class CaptionExport { Written, LeftOut, NoDisplayArea, EndsBeforeStart };
    CaptionExport captionExport(int i) const;
    // Every writer's limit: the caption within the screen less the cropped lines.
    void checkFitsCroppedScreen(const Subpicture& caption) const;
    void writeExportFiles(StagedFileSet& staged, const QString& streamName, const QString& indexName,
                          const QString& txtName, int total);

    // Files of the loaded source (stream and companion), never overwritten by an export.
    QStringList sourceFiles;
};
