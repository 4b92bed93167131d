/*
 * Takes a subtitle file through loading, editing and export. A load picks a reader from the file's
 * first bytes and its name, and makes it the current substream only after it has parsed, passed
 * the screen check and decoded a caption. buildTargetCaptions() then derives a parallel list in
 * which entry i holds the times, screen, position and flags for source caption i. convertCaption()
 * leaves its result in the shared targetBitmap, targetPalette and dvdTargetPicture, which the
 * export reads before it converts the next caption, so the two steps must alternate. Failures are
 * thrown as QString; the job methods catch them and pass the text on in their finished signal.
 */
#include "SubtitleProcessor.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QSettings>
#include <QStringEncoder>
#include <QVariant>

#include <cmath>
#include <cstdio>
#include <limits>

#include "Bitmap.h"
#include "DvdSubpicture.h"
#include "FrameRates.h"
#include "Palette.h"
#include "PaletteBitmap.h"
#include "PngWriteQueue.h"
#include "ScalingKernel.h"
#include "StagedFileSet.h"
#include "SubDVD.h"
#include "Subpicture.h"
#include "SupBD.h"
#include "SupDVD.h"
#include "SupHD.h"
#include "SupXML.h"
#include "TimeCodes.h"
#include "XmlSubpicture.h"


namespace {

// The limits of int held in 64 bits, so that a sum can be compared with them before it is
// narrowed. Times count 90 ticks to the millisecond, which puts the upper limit at about 6 hours
// 37 minutes.
constexpr qint64 tickMax = std::numeric_limits<int>::max();
constexpr qint64 tickMin = std::numeric_limits<int>::min();

// A UTF-8 text file may begin with this byte-order mark.
constexpr char utf8ByteOrderMark[] = "\xef\xbb\xbf";
// How much white space after the mark is read in search of an XML file's
// first "<".
constexpr qint64 maxWhiteSpaceAfterMark = 1024;

// The byte-order mark, white space, then the "<" that begins an XML file.
bool isMarkedXml(const QByteArray& start)
{
    if (!start.startsWith(utf8ByteOrderMark))
        return false;
    // sizeof also counts the terminating zero of the array, so one is taken off and the scan
    // starts at index 3, the first byte after the mark.
    for (qsizetype i = qsizetype(sizeof(utf8ByteOrderMark) - 1); i < start.size(); ++i) {
        const char c = start[i];
        if (c == '<')
            return true;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    // Nothing but white space up to the end of start is not enough to call it XML. A "<" that lies
    // beyond the bytes readFileStart() fetched is therefore not seen.
    return false;
}

// A result computed in doubles brought into the 32-bit tick range.
int clampTicks(double v)
{
    // An infinity goes to the limit on its own side. NaN compares false with 0 and so ends at
    // tickMax.
    if (!std::isfinite(v))
        return v < 0 ? int(tickMin) : int(tickMax);
    // The bounds are applied while the value is still a double, because converting a double that
    // int cannot hold is undefined behaviour.
    return int(qBound(double(tickMin), v, double(tickMax)));
}

// (int)(v + 0.5), truncating toward zero, kept inside the int range.
int roundHalf(double v)
{
    // Halves move up and the cut goes toward zero, so the two signs differ: 2.5 becomes trunc(3.0)
    // = 3, while -2.5 becomes trunc(-2.0) = -2 and -0.7 becomes 0.
    return clampTicks(std::trunc(v + 0.5));
}

// The same for a time computed in doubles, in 64 bits: a result beyond the
// 32-bit tick range stays beyond it (and so is refused, not wrapped).
qint64 roundHalfTicks(double v)
{
    // Far outside the tick range, yet less than half of what 64 bits hold. A caller can add a
    // 32-bit delay to the result without overflow, and targetTime() still sees a value it refuses.
    constexpr double far = 4.0e18;
    const double r = std::trunc(v + 0.5);
    // NaN has no place on the time line; one tick past the maximum makes targetTime() throw for
    // it.
    if (std::isnan(r))
        return tickMax + 1;
    return qint64(qBound(-far, r, far));
}

QString hex8(qint64 v)
{
    // At least eight digits, filled up with zeros: 255 gives 000000ff. A negative value would turn
    // into sixteen digits through quint64, which is why convertCaption() passes its offset through
    // quint32 first.
    return QStringLiteral("%1").arg(quint64(v), 8, 16, QLatin1Char('0'));
}

// "dir/base.suffix" for a name; an existing file with the upper-case suffix is
// taken when the lower-case one does not exist.
QString companionName(const QString& fileName, const QString& suffix)
{
    // completeBaseName() drops only the last suffix, so "film.en.sup" looks for "film.en.idx" and
    // not "film.idx".
    const QFileInfo fi(fileName);
    const QString stem = fi.absolutePath() + QDir::separator() + fi.completeBaseName() + QLatin1Char('.');
    const QString lower = stem + suffix.toLower();
    if (QFileInfo::exists(lower))
        return lower;
    const QString upper = stem + suffix.toUpper();
    // With neither file present the lower-case name is returned, not an empty one. The caller
    // finds out by testing for the file or by failing to open it, and its message then holds a
    // usable name.
    return QFileInfo::exists(upper) ? upper : lower;
}

// The output name dir/base.suffix of an export target; the target itself
// when its own suffix is that one in another case ("out.SUP").
QString outputName(const QString& fileName, const char* suffix)
{
    // suffix must be given in lower case and with its dot, since the target's own suffix is
    // lowered before the comparison. With ".sup", "/a/Film.en.SUP" comes back as it is; with
    // ".idx" it gives "/a/Film.en.idx", and a name without a suffix simply gets one.
    const QFileInfo fi(fileName);
    if (QLatin1Char('.') + fi.suffix().toLower() == QLatin1String(suffix))
        return fi.absoluteFilePath();
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QLatin1String(suffix);
}

// Whether word occurs in text (case ignored) between two separators
// ('.', '_', '-', '/', a blank) or the ends of text.
bool containsWord(const QString& text, const QString& word)
{
    // The range tests come first, so a position before or after the text counts as a separator and
    // text[i] is not read there.
    auto separator = [&text](qsizetype i) {
        return i < 0 || i >= text.size() || QStringView(u"._-/ ").contains(text[i]);
    };
    // The search resumes one character after a hit, so a hit inside a longer word does not hide a
    // whole word further on: in "frenchman_french" the first hit fails on the "m" and the second
    // is accepted. An empty word would be found everywhere; it ends the loop at once.
    for (qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0 && !word.isEmpty();
         at = text.indexOf(word, at + 1, Qt::CaseInsensitive))
        if (separator(at - 1) && separator(at + word.size()))
            return true;
    return false;
}

// How a file name is compared with others: two files that both exist are the
// same when their canonical paths are (which sees through links), any other
// two when their absolute paths are.
struct FileIdentity
{
    // The paths are resolved once here, so comparing two identities costs no further file access.
    // canonical is filled for existing files only, because Qt has no canonical path for a missing
    // one; absolute is filled in either case and has "." and ".." removed.
    explicit FileIdentity(const QString& name)
    {
        const QFileInfo info(name);
        exists = info.exists();
        if (exists)
            canonical = info.canonicalFilePath();
        absolute = QDir::cleanPath(info.absoluteFilePath());
    }
    bool exists = false;
    QString canonical;
    QString absolute;
};

// QFile buffers what it is given, so a full disk may not show here but only when the buffer is
// flushed. A file written with this must therefore end with closeChecked().
void writeChecked(QFile& file, const QByteArray& bytes)
{
    if (file.write(bytes) != bytes.size())
        throw QStringLiteral("File: '%1' could not be written.").arg(file.fileName());
}

// close() returns nothing that could tell of a failed write, hence the explicit flush and the look
// at error() before it. The file is closed on the failing path too.
void closeChecked(QFile& file)
{
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        const QString name = file.fileName();
        file.close();
        throw QStringLiteral("File: '%1' could not be written.").arg(name);
    }
    file.close();
}

// A DVD subpicture that never sets its display area has no image.
bool hasDisplayArea(const Subpicture* caption)
{
    return caption->imageWidth() >= 1 && caption->imageHeight() >= 1;
}

} // namespace

// ---- free functions -----------------------------------------------------

QByteArray readFileStart(const QString& fileName, int minimumSize)
{
    QFile file(fileName);
    // A file that cannot be opened and one that is too short both give an empty array.
    // detectStreamType() turns that into Unsupported, so a caller needs no separate test.
    if (!file.open(QIODevice::ReadOnly) || file.size() < minimumSize)
        return QByteArray();
    // Four bytes cover each signature that detectStreamType() compares, apart from XML behind a
    // byte-order mark. With a smaller minimumSize the array may hold fewer than four.
    QByteArray start = file.read(4);
    // Past a byte-order mark, as far as the first byte that is no white space.
    if (start.startsWith(utf8ByteOrderMark))
        start += file.read(maxWhiteSpaceAfterMark);
    return start;
}

StreamType detectStreamType(const QByteArray& start)
{
    // A missing byte gives -1, which equals no byte value, so a short array falls through the
    // tests. The cast to quint8 matters where char is signed: 0xBA would otherwise read as -70 and
    // not match.
    auto at = [&start](int i) { return i < start.size() ? int(quint8(start[i])) : -1; };
    if (at(0) == 'P' && at(1) == 'G')
        return StreamType::BluRaySup;
    if (at(0) == 'S' && at(1) == 'P')
        return StreamType::SpSup;
    if (at(0) == 0x00 && at(1) == 0x00 && at(2) == 0x01 && at(3) == 0xBA)
        return StreamType::Sub;
    if (start.startsWith("# Vo"))
        return StreamType::Idx;
    if (start.startsWith("<?xm") || isMarkedXml(start))
        return StreamType::Xml;
    if (start.startsWith("DVDV"))
        return StreamType::Ifo;
    return StreamType::Unsupported;
}

// ---- construction -------------------------------------------------------

SubtitleProcessor::SubtitleProcessor(QObject* parentWidget_, QSettings* settings_)
    : QObject(nullptr), parentWidget(parentWidget_), settings(settings_)
{
    // The default and the current palette are two objects built from the same table. Changing the
    // current one leaves the default intact, which finishDvdLoad() copies when a stream brings no
    // palette of its own.
    const QVector<QByteArray>& d = defaultDVDPalette;
    defaultDvdPalette = QSharedPointer<Palette>::create(d[0], d[1], d[2], d[3], true);
    currentDvdPalette = QSharedPointer<Palette>::create(d[0], d[1], d[2], d[3], true);
    dvdTargetPicture = QSharedPointer<DvdSubpicture>::create();
    // Comes last because the stored values are laid over the members' initial ones, which serve as
    // fallbacks. Without a settings object the initial values stay.
    if (settings)
        readConversionSettings();
}

SubtitleProcessor::~SubtitleProcessor()
{
    // The readers were given a pointer to this processor, so they are released here while its
    // members still exist.
    closeStreams();
}

// Collects the settings that a load and the rebuild of the target list may overwrite, so that a
// caller can put them back after a failed attempt. Streams, palettes and the caption list are not
// part of it. A field added here needs its line in restoreSettings() as well.
SubtitleProcessor::SettingsSnapshot SubtitleProcessor::saveSettings() const
{
    SettingsSnapshot s;
    s.languageIndex = languageIndex;
    s.loadedIdxLanguage = loadedIdxLanguage;
    s.luminanceThreshold = luminanceThreshold;
    s.fpsSrc = fpsSrc;
    s.fpsTrg = fpsTrg;
    s.delayPTS = delayPTS;
    s.minTimePTS = minTimePTS;
    s.fpsSrcKnown = fpsSrcKnown;
    s.bdPaletteBT601 = bdPaletteBT601;
    s.resolutionTrg = resolutionTrg;
    s.inputMode = inputMode;
    return s;
}

void SubtitleProcessor::restoreSettings(const SettingsSnapshot& s)
{
    // The members are assigned directly. Going through setFpsTrg() would snap delayPTS and
    // minTimePTS to the frame grid again instead of returning the saved values.
    languageIndex = s.languageIndex;
    loadedIdxLanguage = s.loadedIdxLanguage;
    luminanceThreshold = s.luminanceThreshold;
    fpsSrc = s.fpsSrc;
    fpsTrg = s.fpsTrg;
    delayPTS = s.delayPTS;
    minTimePTS = s.minTimePTS;
    fpsSrcKnown = s.fpsSrcKnown;
    bdPaletteBT601 = s.bdPaletteBT601;
    resolutionTrg = s.resolutionTrg;
    inputMode = s.inputMode;
}

void SubtitleProcessor::closeStreams()
{
    // substream is a second reference to one of the five readers below, so a reader goes away only
    // when both pointers have let go. The readers that exportStream() created merely as writers
    // are dropped here too.
    substream.reset();
    subDVD.reset();
    supDVD.reset();
    supXML.reset();
    supHD.reset();
    supBD.reset();
}

// ---- logging ------------------------------------------------------------

void SubtitleProcessor::deliver(const QString& text, FILE* stream)
{
    // parentWidget tells here whether there is a window to show the text. With one, the stream
    // argument has no effect and errors take the same signal as all other text.
    if (parentWidget) {
        emit printText(text);
        return;
    }
    // Written as it is, never through a format string, in the locale's
    // encoding, and flushed so that the order with the command line's own
    // lines holds.
    QStringEncoder encoder(QStringConverter::System);
    const QByteArray bytes = encoder.encode(text);
    if (!bytes.isEmpty())
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// For details the user can switch off with verbatim; printX(), printWarning() and printError()
// deliver in either case.
void SubtitleProcessor::print(const QString& text)
{
    if (verbatim)
        deliver(text);
}

void SubtitleProcessor::printX(const QString& text)
{
    deliver(text);
}

void SubtitleProcessor::printError(const QString& text)
{
    // startLoad() and writeExportFiles() set both counters back to zero, so after a load or an
    // export they tell how many messages were reported since that point.
    ++errorCount;
    // Errors go where scripts look for them.
    deliver(QStringLiteral("ERROR: ") + text, stderr);
}

void SubtitleProcessor::printWarning(const QString& text)
{
    ++warningCount;
    deliver(QStringLiteral("WARNING: ") + text);
}

void SubtitleProcessor::onLanguageRead(const QString& language)
{
    emit addLanguage(language);
}

// ---- progress -----------------------------------------------------------

void SubtitleProcessor::setMaxProgress(int value)
{
    // In batch mode the readers' own maximum is ignored, as setCurrentProgress() shows nothing
    // there.
    if (!batchMode)
        progressMax = value;
}

void SubtitleProcessor::setCurrentProgress(int value)
{
    // A maximum of 0, as for an empty file, would divide by zero below.
    if (batchMode || progressMax == 0)
        return;
    // The product is formed in 64 bits: a file position above about 21 million times 100 no longer
    // fits an int.
    const qint64 percent = qint64(value) * 100 / progressMax;
    // A signal goes out only when the whole percentage has risen. With a maximum of 500, the
    // values 5 to 9 all give 1 and only the first of them is reported; a value that falls back is
    // not reported.
    if (percent > progressLastPercent) {
        progressLastPercent = int(qMin<qint64>(percent, 100));
        emit progressDialogValueChanged(progressLastPercent);
    }
}

void SubtitleProcessor::cancelLoading()
{
    cancelRequested.store(false);
}

// Clears a cancel request left by an earlier job, which would otherwise stop this one at its first
// test. max is the file size for a load and the number of captions for an export or a move; a
// reader may replace it through setMaxProgress().
void SubtitleProcessor::beginJob(qint64 max, const QString& title, const QString& text)
{
    cancelRequested.store(false);
    progressMax = max;
    progressLastPercent = 0;
    emit progressDialogTitleChanged(title);
    emit progressDialogTextChanged(text);
    emit progressDialogVisibilityChanged(true);
}

// A job run in a worker thread hands the processor back to the application's
// thread before it reports, so the window never has to pull it across.
void SubtitleProcessor::endJob()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Qt lets an object be moved only by code running in the thread the object lives in, hence the
    // last test. A job that already runs in the application's thread changes nothing.
    if (app && thread() != app->thread() && thread() == QThread::currentThread())
        moveToThread(app->thread());
}

// ---- detection and loading ----------------------------------------------

void SubtitleProcessor::startLoad()
{
    printX(QStringLiteral("Loading ") + fileName + QLatin1Char('\n'));
    errorCount = 0;
    warningCount = 0;
}

// A screen outside 1..4096 in either direction makes the stream unusable:
// every size and position of its captions is relative to it.
void SubtitleProcessor::checkScreenSizes(Substream* stream)
{
    // The loaders call this after parsing and before the first decode. At that point the new
    // reader is still a local variable, so a throw leaves the previously loaded stream in place.
    const int n = stream->frameCount();
    for (int i = 0; i < n; ++i) {
        const Subpicture* pic = stream->subpicture(i);
        if (pic->screenWidth < 1 || pic->screenHeight < 1 || pic->screenWidth > Bitmap::maxDimension
            || pic->screenHeight > Bitmap::maxDimension)
            throw QStringLiteral("Invalid screen size %1x%2 of caption %3")
                .arg(pic->screenWidth).arg(pic->screenHeight).arg(i + 1);
    }
}

// Derives the two luminance limits, the higher one first, that convertCaption() uses when it
// reduces an image to DVD colours. The loaders decode a caption before they call it, because
// palette and primary colour are those of the decoded caption. With no palette, or a primary
// colour too dark to divide, the fixed pair is returned.
QVector<int> SubtitleProcessor::thresholdsFromPrimary(Substream* stream, bool dvd) const
{
    const Palette* pal = stream->palette();
    if (!pal)
        return {210, 160};
    const int y = pal->lumaAt(stream->primaryColorIndex());
    if (dvd) {
        if (y <= 10)
            return {210, 160};
        // low starts at the primary luminance and can only fall, so d is not negative. Entries at
        // or below alphaThreshold are ignored as invisible. With a primary of 200 and a darkest
        // visible entry of 50, d is 150 and the limits are 50 + 135 = 185 and 50 + 45 = 95.
        int low = y;
        for (int i = 0; i < 4; ++i)
            if (pal->alphaAt(i) > alphaThreshold && pal->lumaAt(i) < low)
                low = pal->lumaAt(i);
        const int d = y - low;
        return {low + 9 * d / 10, low + 3 * d / 10};
    }
    // Here the limits are two thirds and one third of the primary luminance: 235 gives 156 and 78.
    if (y > 30)
        return {2 * y / 3, y / 3};
    return {210, 160};
}

void SubtitleProcessor::finishDvdLoad(SubstreamDVD* dvd)
{
    // The first caption that has a display area decides the thresholds (a
    // subpicture without one has no image; the export skips it).
    int first = 0;
    // Stops at the last caption at the latest, so first is a valid index even when no caption has
    // a display area.
    while (first + 1 < dvd->frameCount() && !hasDisplayArea(dvd->subpicture(first)))
        ++first;
    // Must precede thresholdsFromPrimary(), which reads the palette and the primary colour of the
    // caption decoded last.
    dvd->decode(first);
    const QVector<int> thresholds = thresholdsFromPrimary(dvd, true);
    const QSharedPointer<Palette> source = dvd->sourcePalette();

    dvdTargetPicture = QSharedPointer<DvdSubpicture>::create();
    dvdSourcePalette = source;
    // A copy, so that changes to the imported palette do not reach the stream's own, which
    // dvdSourcePalette keeps. targetDvdPalette() and the export read the imported one when colours
    // are kept.
    importedDvdPalette = source ? QSharedPointer<Palette>::create(*source)
                                : QSharedPointer<Palette>::create(*defaultDvdPalette);
    luminanceThreshold = thresholds;
    languageIndex = dvd->languageIndex();
    if (!fpsSrcFixed) {
        const int h = dvd->subpicture(0)->screenHeight;
        if (h == 480) {
            fpsSrc = 30000.0 / 1001.0;
            fpsSrcKnown = bdPaletteBT601 = true;
        } else if (h == 576) {
            fpsSrc = 25.0;
            fpsSrcKnown = bdPaletteBT601 = true;
        } else {
            fpsSrc = 24000.0 / 1001.0;
            fpsSrcKnown = bdPaletteBT601 = false;
        }
    }
}

void SubtitleProcessor::loadDvdStream(StreamType type, bool vobSub)
{
    // The chosen IFO file and the requested language belong to this load only.
    struct ClearInputs {
        // The clearing sits in a destructor so that it also happens when a reader throws, not just
        // on the two regular ways out.
        SubtitleProcessor* p;
        ~ClearInputs()
        {
            p->ifoFileName.clear();
            p->requestedIdxLanguage = -1;
        }
    } clearInputs{this};
    startLoad();
    if (vobSub) {
        QString subName, idxName;
        // The content decides which of the pair was chosen. A file that came here by its ".idx"
        // suffix without a recognised signature counts as the index, and the stream is looked for
        // beside it.
        if (type == StreamType::Sub) {
            subName = fileName;
            idxName = companionName(fileName, QStringLiteral("idx"));
        } else {
            idxName = fileName;
            subName = companionName(fileName, QStringLiteral("sub"));
        }
        auto stream = QSharedPointer<SubDVD>::create(subName, idxName, this);
        connect(stream.data(), &SubDVD::maxProgressChanged, this, &SubtitleProcessor::setMaxProgress);
        connect(stream.data(), &SubDVD::currentProgressChanged, this, &SubtitleProcessor::setCurrentProgress);
        connect(stream.data(), &SubDVD::addLanguage, this, &SubtitleProcessor::onLanguageRead);
        stream->readIdxFile(requestedIdxLanguage);
        stream->parseAllSpus();
        checkScreenSizes(stream.data());
        finishDvdLoad(stream.data());
        loadedIdxLanguage = stream->loadedLanguageIndex;
        // The members change only now. Parsing, the screen check and the first decode can all
        // throw, and until then the earlier stream remains the current one.
        subDVD = stream;
        substream = stream;
        inputMode = InputMode::VobSub;
        // Both names are remembered so that checkTargetIsNoSource() can refuse an export that
        // would overwrite either of them.
        sourceFiles = QStringList{subName, idxName};
        return;
    }

    QString supName, ifoName;
    if (QFileInfo(fileName).suffix().compare(QLatin1String("sup"), Qt::CaseInsensitive) == 0) {
        supName = fileName;
        // An IFO the user chose goes before one found beside the stream.
        ifoName = ifoFileName.isEmpty() ? companionName(fileName, QStringLiteral("ifo")) : ifoFileName;
        if (!QFileInfo::exists(ifoName)) {
            printWarning(QStringLiteral("No IFO file specified.  Assuming 720x576 and 25fps.\n"));
            // Equal names stand for "no IFO" from here on: the comparison below then skips
            // readIfo(), and the reader keeps the screen and rate named in the warning.
            ifoName = supName;
        }
    } else {
        ifoName = fileName;
        supName = companionName(fileName, QStringLiteral("sup"));
    }
    auto stream = QSharedPointer<SupDVD>::create(supName, ifoName, this);
    connect(stream.data(), &SupDVD::maxProgressChanged, this, &SubtitleProcessor::setMaxProgress);
    connect(stream.data(), &SupDVD::currentProgressChanged, this, &SubtitleProcessor::setCurrentProgress);
    if (ifoName != supName)
        stream->readIfo();
    stream->readAllPackets();
    checkScreenSizes(stream.data());
    finishDvdLoad(stream.data());
    supDVD = stream;
    substream = stream;
    inputMode = InputMode::SupIfo;
    sourceFiles = QStringList{supName, ifoName};
}

void SubtitleProcessor::loadSupStream()
{
    startLoad();
    // Only whole words of the file's name and of its folder's name count:
    // "Twilight" names no language, a folder "french" does.
    const QFileInfo file(fileName);
    const QString words = file.absoluteDir().dirName() + QLatin1Char('/') + file.fileName();
    int language = -1;
    // The table's order decides, not the position in the text: if two languages occur in the
    // names, the one listed first is taken. The index is held back until the load has succeeded.
    for (int i = 0; i < languageTable.size(); ++i) {
        if (containsWord(words, languageTable[i][0])) {
            language = i;
            printX(QStringLiteral("Selected language '") + languageTable[i][0] + QStringLiteral(" (")
                   + languageTable[i][1] + QStringLiteral(")' by filename\n"));
            break;
        }
    }
    // The signature is tested again because this method is also the second attempt after a failed
    // DVD load. Whatever does not begin with "PG" is read as HD DVD.
    const QByteArray start = readFileStart(fileName, 2);
    if (start.startsWith("PG")) {
        auto stream = QSharedPointer<SupBD>::create(fileName, this);
        connect(stream.data(), &SupBD::maxProgressChanged, this, &SubtitleProcessor::setMaxProgress);
        connect(stream.data(), &SupBD::currentProgressChanged, this, &SubtitleProcessor::setCurrentProgress);
        stream->readAllSegments();
        checkScreenSizes(stream.data());
        stream->decode(0);
        const QVector<int> thresholds = thresholdsFromPrimary(stream.data(), false);
        dvdTargetPicture = QSharedPointer<DvdSubpicture>::create();
        luminanceThreshold = thresholds;
        if (!fpsSrcFixed) {
            const double fps = stream->captionFps(0);
            // A rate that is not finite or not positive would spoil the time factor and the frame
            // grid, so 24000/1001 replaces it.
            fpsSrc = std::isfinite(fps) && fps > 0 ? fps : 24000.0 / 1001.0;
            fpsSrcKnown = true;
            // Goes through setFpsTrg() rather than a plain assignment, so that the delay and the
            // minimum duration are brought onto the new rate's grid as well.
            if (fpsTrgFollowsSrc)
                setFpsTrg(fpsSrc);
        }
        supBD = stream;
        substream = stream;
        inputMode = InputMode::BluRaySup;
    } else {
        auto stream = QSharedPointer<SupHD>::create(fileName, this);
        connect(stream.data(), &SupHD::maxProgressChanged, this, &SubtitleProcessor::setMaxProgress);
        connect(stream.data(), &SupHD::currentProgressChanged, this, &SubtitleProcessor::setCurrentProgress);
        stream->readAllPackets();
        checkScreenSizes(stream.data());
        stream->decode(0);
        const QVector<int> thresholds = thresholdsFromPrimary(stream.data(), false);
        dvdTargetPicture = QSharedPointer<DvdSubpicture>::create();
        luminanceThreshold = thresholds;
        if (!fpsSrcFixed) {
            // No rate is taken from this format. The assumed one is marked as unknown, so a stored
            // rate may replace it later.
            fpsSrc = 24000.0 / 1001.0;
            fpsSrcKnown = false;
            bdPaletteBT601 = false;
        }
        supHD = stream;
        substream = stream;
        inputMode = InputMode::HdDvdSup;
    }
    // Without a language word in the names, languageIndex keeps the value it had before the load.
    if (language >= 0)
        languageIndex = language;
    sourceFiles = QStringList{fileName};
}

void SubtitleProcessor::loadBdnXmlStream()
{
    startLoad();
    auto stream = QSharedPointer<SupXML>::create(fileName, this);
    connect(stream.data(), &SupXML::maxProgressChanged, this, &SubtitleProcessor::setMaxProgress);
    connect(stream.data(), &SupXML::currentProgressChanged, this, &SubtitleProcessor::setCurrentProgress);
    stream->parseBdnIndex();
    checkScreenSizes(stream.data());
    stream->decode(0);
    const QVector<int> thresholds = thresholdsFromPrimary(stream.data(), false);
    dvdTargetPicture = QSharedPointer<DvdSubpicture>::create();
    luminanceThreshold = thresholds;
    // Column 2 of the table is compared with the language given in the XML, unlike column 0, which
    // loadSupStream() looks for in file names. If nothing matches, the former language stays.
    for (int i = 0; i < languageTable.size(); ++i) {
        if (languageTable[i][2].compare(stream->language, Qt::CaseInsensitive) == 0) {
            languageIndex = i;
            break;
        }
    }
    if (!fpsSrcFixed) {
        double fps = stream->fps;
        // The lower bound of 1.0 also catches zero and negative rates. Both would make the time
        // factor or the frame length useless.
        if (!std::isfinite(fps) || fps < 1.0) {
            printWarning(QStringLiteral("Invalid frame rate in BDN XML file - assuming 23.976fps\n"));
            fps = 24000.0 / 1001.0;
        }
        fpsSrc = fps;
        fpsSrcKnown = true;
        if (fpsTrgFollowsSrc)
            setFpsTrg(fpsSrc);
    }
    supXML = stream;
    substream = stream;
    inputMode = InputMode::Xml;
    sourceFiles = QStringList{fileName};
}

// Runs a whole load as a job. A message thrown by any of the loaders ends up in result, which
// stays unset after a success, and loadingSubtitleFinished carries it to the receiver. fileName,
// and where wanted ifoFileName and requestedIdxLanguage, must be set before the call.
void SubtitleProcessor::readSubtitleStream()
{
    QString result;
    emit windowTitleChanged(programTitle + QStringLiteral(" - ") + QDir::toNativeSeparators(fileName));
    const QFileInfo info(fileName);
    const QString suffix = info.suffix().toLower();
    const bool isXml = suffix == QLatin1String("xml");
    const bool isIdx = suffix == QLatin1String("idx");
    const bool isIfo = suffix == QLatin1String("ifo");
    StreamType type = StreamType::Unsupported;
    // Four bytes are the least for a complete signature. A shorter or unreadable file keeps the
    // type Unsupported, and its suffix alone then chooses the branch.
    const QByteArray start = readFileStart(fileName, 4);
    if (!start.isEmpty())
        type = detectStreamType(start);

    beginJob(info.size(), QStringLiteral("Loading"), QStringLiteral("Loading subtitle stream"));
    try {
        // The order of the tests matters. XML and VobSub are settled first; an IFO chosen by the
        // user then outranks the "PG" signature, and an IFO that merely lies beside the file is
        // considered only after that signature has failed. What remains is tried as DVD and then
        // as HD DVD.
        if (type == StreamType::Xml || isXml) {
            loadBdnXmlStream();
        } else if (type == StreamType::Sub || isIdx || type == StreamType::Idx) {
            loadDvdStream(type, true);
        } else if (type == StreamType::Ifo || isIfo || !ifoFileName.isEmpty()) {
            loadDvdStream(type, false);
        } else if (type == StreamType::BluRaySup) {
            loadSupStream();
        } else if (QFileInfo::exists(info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".ifo"))
                   || QFileInfo::exists(info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".IFO"))) {
            loadDvdStream(StreamType::Ifo, false);
        } else {
            // The second attempt starts outside the catch block, so the first exception is
            // finished by then. Its message is dropped: if both attempts fail, the user reads the
            // one from loadSupStream().
            bool retry = false;
            try {
                loadDvdStream(type, false);
            } catch (const QString&) {
                retry = true;
            }
            if (retry) {
                printX(QStringLiteral("SUP file was not a valid DVD SUP file. Attempting to load as HD DVD SUP.\n"));
                loadSupStream();
            }
        }
    } catch (const QString& message) {
        result = message;
    }
    // loadDvdStream() has already cleared these, but the XML and SUP loaders do not. Left over, an
    // IFO name would steer the next load into the DVD branch.
    ifoFileName.clear();
    requestedIdxLanguage = -1;
    endJob();
    emit progressDialogVisibilityChanged(false);
    emit loadingSubtitleFinished(result);
}

// ---- frame rates and time repair ----------------------------------------

void SubtitleProcessor::setFpsTrg(double fps)
{
    // The delay and the minimum duration are kept as whole frames of the target rate (3600 ticks
    // each at 25 fps), so they have to be snapped again whenever that rate changes. fpsTrg is set
    // first because both calls use it.
    fpsTrg = fps;
    delayPTS = snapToFrameGrid(delayPTS, fpsTrg);
    minTimePTS = snapToFrameGrid(minTimePTS, fpsTrg);
}

// Repairs one caption against its neighbours, either of which may be null. The start is corrected
// first, then the end against the next start, then the minimum duration, because each step builds
// on the one before. previous must already be repaired, and index serves only the messages.
void SubtitleProcessor::repairTimestamps(int index, Subpicture* caption, Subpicture* next, Subpicture* previous)
{
    const QString n = QString::number(qint64(index) + 1);
    // The work is done on 64-bit copies, since adding the default duration near the end of the
    // tick range would overflow an int. targetTime() checks the range on the way back.
    qint64 s = caption->startTime;
    qint64 e = caption->endTime;

    if (previous && s < previous->endTime) {
        printWarning(QStringLiteral("start time of frame ") + n + QStringLiteral(" < end of last frame -> fixed\n"));
        s = previous->endTime;
    }
    // The next start limits the end only when it lies after this start;
    // otherwise it would turn the caption upside down.
    const bool haveLimit = next && next->startTime != 0 && next->startTime > s;
    const qint64 limit = haveLimit ? next->startTime : 0;

    if (e <= s) {
        if (e == 0)
            printWarning(QStringLiteral("missing end time of frame ") + n + QStringLiteral(" -> fixed\n"));
        else
            printWarning(QStringLiteral("end time of frame ") + n + QStringLiteral(" <= start time -> fixed\n"));
        // A caption without a usable end gets five seconds, 450000 ticks, but not past the next
        // start. Starting at 900000 it would end at 1350000; with the next caption at 1080000 it
        // ends there.
        e = s + 450000;
        if (haveLimit && limit < e)
            e = limit;
    } else if (haveLimit && e > limit) {
        printWarning(QStringLiteral("end time of frame ") + n + QStringLiteral(" > start time of next frame -> fixed\n"));
        e = limit;
    }
    // A caption that the next picture state continues at once stays on the
    // screen, changed: it is not a short caption.
    const bool continued = haveLimit && e == limit && next->continuesPrevious;
    if (e - s < minTimePTS && !continued) {
        const QString ms = QString::number(minTimePTS / 90.0, 'g', 6);
        if (fixShortFrames) {
            printWarning(QStringLiteral("duration of frame ") + n + QStringLiteral(" was shorter than ") + ms
                         + QStringLiteral("ms -> fixed\n"));
            // The next start wins over the minimum duration, so a caption in a tight sequence may
            // still be shorter than minTimePTS afterwards.
            e = s + minTimePTS;
            if (haveLimit && limit < e)
                e = limit;
        } else {
            printWarning(QStringLiteral("duration of frame ") + n + QStringLiteral(" is shorter than ") + ms
                         + QStringLiteral("ms\n"));
        }
    }
    // The callers have already put both times on the frame grid, so only a value changed here is
    // checked and snapped again.
    if (s != caption->startTime)
        caption->startTime = snapToFrameGrid(targetTime(s, index), fpsTrg);
    if (e != caption->endTime)
        caption->endTime = snapToFrameGrid(targetTime(e, index), fpsTrg);
}

int SubtitleProcessor::targetTime(qint64 ticks, int index)
{
    // The gate between 64-bit arithmetic and the int fields of a caption. A time outside the range
    // is refused by name and number, because a silent cast would wrap it to the other end of the
    // time line.
    if (ticks > tickMax || ticks < tickMin)
        throw QStringLiteral("Caption %1: the time %2 lies outside the times a stream can hold (%3 to %4).")
            .arg(QString::number(qint64(index) + 1), formatLongTime(ticks), formatLongTime(tickMin),
                 formatLongTime(tickMax));
    return int(ticks);
}

// ---- target caption list ------------------------------------------------

QVector<int> SubtitleProcessor::resolutionSize(Resolution r)
{
    // A value without an entry in the table gets the size of Hd1080.
    return resolutionSizes.value(int(r), resolutionSizes.value(int(Hd1080)));
}

QVector<int> SubtitleProcessor::clampedResolutionSize(int r)
{
    // Accepts the numbers 0 to 3 only; a higher one gives the Hd1080 size even if the table has an
    // entry for it, which is where this differs from resolutionSize().
    return resolutionSizes.value(r >= 0 && r <= 3 ? r : int(Hd1080));
}

Resolution SubtitleProcessor::resolutionForSize(int width, int height)
{
    // Takes the first entry, in the order of the enum, that holds the screen in both directions.
    // The result therefore depends on that order, and a screen that fits none of them counts as
    // Hd1080.
    for (int r = Ntsc; r <= Hd1440x1080; ++r)
        if (resolutionSizes[r][0] >= width && resolutionSizes[r][1] >= height)
            return Resolution(r);
    return Hd1080;
}

Resolution SubtitleProcessor::resolutionFromXmlName(const QString& name)
{
    if (name == QLatin1String("480i"))
        return Ntsc;
    if (name == QLatin1String("576i"))
        return Pal;
    if (name == QLatin1String("720p"))
        return Hd720;
    if (name == QLatin1String("1440x1080"))
        return Hd1440x1080;
    // The names are compared exactly; anything not listed above, a misspelt name included, is
    // taken as 1080.
    return Hd1080;
}

// The image size a target caption gets: scaled by the screen factors and
// the free scale when the source image and the scaled image are at least
// minScaleDimension in both directions (limited to the screen), otherwise
// the source size. This is the size the caption's bitmap will have.
QSize SubtitleProcessor::scaledSize(const Subpicture* src, int screenW, int screenH,
                                    double fx, double fy, double sx, double sy) const
{
    // An image of 800x60 going from 1920x1080 to 720x576 has the factors 0.375 and 0.5333 and
    // becomes 300x32, provided the sizes reach minScaleDimension. convertCaption() tests the same
    // minimum before it scales, so the two conditions have to stay alike.
    const int ws = src->imageWidth(), hs = src->imageHeight();
    const int w = roundHalf(fx * ws * sx);
    const int h = roundHalf(fy * hs * sy);
    if (w < minScaleDimension || h < minScaleDimension || ws < minScaleDimension || hs < minScaleDimension)
        return QSize(ws, hs);
    // The sides are limited independently, so an image cut to the screen's width does not keep its
    // proportions.
    return QSize(qMin(w, screenW), qMin(h, screenH));
}

QSize SubtitleProcessor::sourceScreen(const Subpicture* src) const
{
    // The result is used as a divisor by the callers, so a missing dimension is replaced by 1920
    // or 1080.
    const int w = src->screenWidth > 0 ? src->screenWidth : 1920;
    const int h = src->screenHeight > 0 ? src->screenHeight : 1080;
    return QSize(w, h);
}

int SubtitleProcessor::centredPosition(double f, int srcPos, int screen, int size, int srcScreen, int srcSize)
{
    // The scaled position is corrected by half the difference between the new free space and the
    // scaled old one, so a centred caption stays centred. Example: f = 0.375, position 560, width
    // 800 of 1920, target 360 of 720: 210 + (360 - 420) / 2 = 180, and 180 is free on either side.
    const int p = roundHalf(f * srcPos) + ((screen - size) - roundHalf(f * (srcScreen - srcSize))) / 2;
    // The inner qMax keeps the bounds in order when the image is larger than the screen; the
    // position is then 0.
    return qBound(0, p, qMax(0, screen - size));
}

// Builds the target list anew from the source, which discards moves, patches and times edited
// before. To keep such edits across a change of settings, rebuildTargetCaptions() is used instead.
// A stream must be loaded for the list to get any entries.
void SubtitleProcessor::buildTargetCaptions()
{
    const int n = frameCount();
    QVector<QSharedPointer<Subpicture>> list;
    list.reserve(n);
    // The factor that stretches source times to the target rate. From 24000/1001 to 25 fps it is
    // about 0.95904, so a caption at 10 seconds, 900000 ticks, moves to 863137 before the delay is
    // added.
    const double k = convertFPS ? fpsSrc / fpsTrg : 1.0;
    // Without conversion the target resolution just follows the screen of the first caption. It is
    // derived here so that the setting agrees with what the captions get below.
    if (!convertResolution && n > 0) {
        const QSize screen = sourceScreen(substream->subpicture(0));
        resolutionTrg = resolutionForSize(screen.width(), screen.height());
    }
    const double sx = applyFreeScale ? freeScaleX : 1.0;
    const double sy = applyFreeScale ? freeScaleY : 1.0;

    for (int i = 0; i < n; ++i) {
        const Subpicture* src = substream->subpicture(i);
        auto t = QSharedPointer<Subpicture>::create(src->copy());
        if (convertFPS) {
            // The delay is added after the scaling because it is given in target time; scaled
            // along with the start it would shrink or grow.
            t->startTime = targetTime(roundHalfTicks(k * src->startTime) + delayPTS, i);
            t->endTime = targetTime(roundHalfTicks(k * src->endTime) + delayPTS, i);
        } else {
            t->startTime = targetTime(qint64(src->startTime) + delayPTS, i);
            t->endTime = targetTime(qint64(src->endTime) + delayPTS, i);
        }
        t->startTime = snapToFrameGrid(t->startTime, fpsTrg);
        t->endTime = snapToFrameGrid(t->endTime, fpsTrg);
        if (forceAllMode == ForceAllMode::Set)
            t->forced = true;
        else if (forceAllMode == ForceAllMode::Clear)
            t->forced = false;

        const QSize srcScreen = sourceScreen(src);
        double fx = 1.0, fy = 1.0;
        if (convertResolution) {
            const QVector<int> size = resolutionSize(resolutionTrg);
            t->screenWidth = size[0];
            t->screenHeight = size[1];
            fx = double(t->screenWidth) / srcScreen.width();
            fy = double(t->screenHeight) / srcScreen.height();
        } else {
            t->screenWidth = srcScreen.width();
            t->screenHeight = srcScreen.height();
        }
        const QSize size = scaledSize(src, t->screenWidth, t->screenHeight, fx, fy, sx, sy);
        t->width = size.width();
        t->height = size.height();
        t->x = centredPosition(fx, src->xOffset(), t->screenWidth, t->width, srcScreen.width(), src->imageWidth());
        t->y = centredPosition(fy, src->yOffset(), t->screenHeight, t->height, srcScreen.height(), src->imageHeight());
        list.append(t);
    }
    // The list is repaired while still local. If a time falls out of range and throws,
    // targetCaptions keeps its earlier contents.
    repairAll(list);
    targetCaptions = list;
}

void SubtitleProcessor::repairAll(QVector<QSharedPointer<Subpicture>>& list)
{
    const int n = list.size();
    // Picture states of a run that the frame grid reduced to nothing are
    // dropped: excluded from export, they take no part in the repair.
    QVector<int> kept;
    kept.reserve(n);
    for (int i = 0; i < n; ++i) {
        Subpicture* t = list[i].data();
        const bool inRun = t->continuesPrevious || (i + 1 < n && list[i + 1]->continuesPrevious);
        // Only a member of a run is dropped for having no duration. A single caption whose start
        // and end fell on the same frame is kept, and repairTimestamps() gives it a new end.
        if (inRun && t->startTime == t->endTime)
            t->excluded = true;
        else
            kept.append(i);
    }
    // The neighbours are the nearest kept captions, not the adjacent list entries. Going upward
    // through the list means that the previous caption is already repaired when its end limits
    // this one.
    for (int k = 0; k < kept.size(); ++k)
        repairTimestamps(kept[k], list[kept[k]].data(), k + 1 < kept.size() ? list[kept[k + 1]].data() : nullptr,
                         k > 0 ? list[kept[k - 1]].data() : nullptr);
}

// Carries the edited list over to changed settings. It starts from the present target captions,
// takes the old conversion out and applies the new one, so positions and patches set by the user
// survive. The members must already hold the new settings, and the arguments the ones under which
// the list was made.
void SubtitleProcessor::rebuildTargetCaptions(Resolution oldResolution, double oldFpsTrg, int oldDelayPTS,
                                              bool oldConvertFPS, double oldScaleX, double oldScaleY,
                                              double oldFpsSrc)
{
    const int n = qMin(frameCount(), int(targetCaptions.size()));
    const double sx0 = applyFreeScale ? freeScaleX : 1.0;
    const double sy0 = applyFreeScale ? freeScaleY : 1.0;
    // Written as a negated comparison so that NaN is caught too. These values become divisors
    // below.
    if (!(oldFpsSrc > 0) || !std::isfinite(oldFpsSrc))
        oldFpsSrc = fpsSrc;
    if (!(oldScaleX > 0) || !std::isfinite(oldScaleX))
        oldScaleX = 1.0;
    if (!(oldScaleY > 0) || !std::isfinite(oldScaleY))
        oldScaleY = 1.0;
    // Time factor from the old to the new conversion; the factors of both
    // rates (source and target) take part.
    const double kNew = convertFPS ? fpsSrc / fpsTrg : 1.0;
    const double kOld = oldConvertFPS ? oldFpsSrc / oldFpsTrg : 1.0;
    // A factor of exactly 1.0 selects the integer path in the loop, which shifts times by the
    // change of delay without going through doubles.
    const double k = kNew == kOld ? 1.0 : kNew / kOld;

    if (!convertResolution && frameCount() > 0) {
        const QSize screen = sourceScreen(substream->subpicture(0));
        resolutionTrg = resolutionForSize(screen.width(), screen.height());
    }
    double rx = 1.0, ry = 1.0;
    // rx and ry turn old screen coordinates into new ones; as long as the resolution stays the
    // same they remain 1.
    if (resolutionTrg != oldResolution) {
        const QVector<int> nw = resolutionSize(resolutionTrg), od = resolutionSize(oldResolution);
        rx = double(nw[0]) / od[0];
        ry = double(nw[1]) / od[1];
    }

    // Built aside, so that a time out of range leaves the list as it was.
    QVector<QSharedPointer<Subpicture>> rebuilt = targetCaptions;
    for (int i = 0; i < n; ++i) {
        const Subpicture* src = substream->subpicture(i);
        const Subpicture* old = targetCaptions[i].data();
        // The copied list still shares its caption objects with targetCaptions. A new object is
        // made for each caption, since writing through the shared one would alter the current list
        // before the rebuild has succeeded.
        auto t = QSharedPointer<Subpicture>::create(old->copy());
        if (k == 1.0) {
            t->startTime = targetTime(qint64(old->startTime) - oldDelayPTS + delayPTS, i);
            t->endTime = targetTime(qint64(old->endTime) - oldDelayPTS + delayPTS, i);
        } else {
            // The old delay comes off before scaling and the new one goes on after it. A start of
            // 909000 with an old delay of 9000 goes back to 900000; changing from no conversion to
            // 24000/1001 into 25 fps makes it 863137 plus the new delay.
            t->startTime = targetTime(roundHalfTicks(k * (double(old->startTime) - oldDelayPTS)) + delayPTS, i);
            t->endTime = targetTime(roundHalfTicks(k * (double(old->endTime) - oldDelayPTS)) + delayPTS, i);
        }
        t->startTime = snapToFrameGrid(t->startTime, fpsTrg);
        t->endTime = snapToFrameGrid(t->endTime, fpsTrg);
        if (forceAllMode == ForceAllMode::Set)
            t->forced = true;
        else if (forceAllMode == ForceAllMode::Clear)
            t->forced = false;

        const QSize srcScreen = sourceScreen(src);
        if (convertResolution) {
            const QVector<int> size = resolutionSize(resolutionTrg);
            t->screenWidth = size[0];
            t->screenHeight = size[1];
        } else {
            t->screenWidth = srcScreen.width();
            t->screenHeight = srcScreen.height();
        }
        const double fx = double(t->screenWidth) / srcScreen.width();
        const double fy = double(t->screenHeight) / srcScreen.height();
        double sx = sx0, sy = sy0;
        const QSize size = scaledSize(src, t->screenWidth, t->screenHeight, fx, fy, sx, sy);
        const int wFull = roundHalf(fx * src->imageWidth() * sx);
        const int hFull = roundHalf(fy * src->imageHeight() * sy);
        // When the screen cut the image, the scale really in effect is worked out from the final
        // size. An image 1800 wide with fx = 0.375 and sx = 2 would be 1350 wide, is cut to 720,
        // and so has sx = 720 / 1800 / 0.375, about 1.067. The patches below need this value to
        // stay over the same part of the image.
        if (size.width() < wFull && src->imageWidth() > 0)
            sx = double(size.width()) / src->imageWidth() / fx;
        if (size.height() < hFull && src->imageHeight() > 0)
            sy = double(size.height()) / src->imageHeight() / fy;
        t->width = size.width();
        t->height = size.height();

        // Starts from the caption's present position rather than the source's, which keeps a move
        // made by the user. The centring correction is added only when the scale in this direction
        // changed.
        int x = roundHalf(rx * old->xOffset());
        if (sx != oldScaleX)
            x += ((t->screenWidth - t->width) - roundHalf(rx * (old->screenWidth - old->imageWidth()))) / 2;
        t->x = qBound(0, x, qMax(0, t->screenWidth - t->width));
        int y = roundHalf(ry * old->yOffset());
        if (sy != oldScaleY)
            y += ((t->screenHeight - t->height) - roundHalf(ry * (old->screenHeight - old->imageHeight()))) / 2;
        t->y = qBound(0, y, qMax(0, t->screenHeight - t->height));

        // Patches are given in image coordinates, so they follow the ratio of the new image size
        // to the old. With rx = 0.5, sx = 1.5 and an old scale of 1, px is 0.75, and a patch at 40
        // with width 20 goes to 30 with width 15.
        const double px = rx * sx / oldScaleX;
        const double py = ry * sy / oldScaleY;
        for (ErasePatch& p : t->erasePatches) {
            p.x = roundHalf(p.x * px);
            p.width = roundHalf(p.width * px);
            p.y = roundHalf(p.y * py);
            p.height = roundHalf(p.height * py);
        }
        rebuilt[i] = t;
    }
    repairAll(rebuilt);
    targetCaptions = rebuilt;
}

// Brings the size of a target caption up to date with the source image, and returns whether it
// changed. The position is recomputed from the source only in a direction whose size changed, so a
// caption of unchanged size keeps the place it was moved to. Both lists must have an entry for
// index, otherwise it throws.
bool SubtitleProcessor::scaleTargetCaption(int index)
{
    const Subpicture* src = sourceCaptionChecked(index);
    Subpicture* t = targetCaptionChecked(index);
    const QSize srcScreen = sourceScreen(src);
    if (t->screenWidth <= 0 || t->screenHeight <= 0) {
        t->screenWidth = srcScreen.width();
        t->screenHeight = srcScreen.height();
    }
    const double fx = double(t->screenWidth) / srcScreen.width();
    const double fy = double(t->screenHeight) / srcScreen.height();
    const double sx = applyFreeScale ? freeScaleX : 1.0;
    const double sy = applyFreeScale ? freeScaleY : 1.0;
    const int oldW = t->width, oldH = t->height;
    const QSize size = scaledSize(src, t->screenWidth, t->screenHeight, fx, fy, sx, sy);
    t->width = size.width();
    t->height = size.height();
    if (t->width != oldW)
        t->x = centredPosition(fx, src->xOffset(), t->screenWidth, t->width, srcScreen.width(), src->imageWidth());
    if (t->height != oldH)
        t->y = centredPosition(fy, src->yOffset(), t->screenHeight, t->height, srcScreen.height(), src->imageHeight());
    // Whatever moved it before, the caption stays on the screen.
    t->x = qBound(0, t->x, qMax(0, t->screenWidth - t->width));
    t->y = qBound(0, t->y, qMax(0, t->screenHeight - t->height));
    return t->width != oldW || t->height != oldH;
}

// ---- caption conversion -------------------------------------------------

void SubtitleProcessor::convertSup(int index, int displayNumber, int displayTotal)
{
    convertCaption(index, displayNumber, displayTotal, false);
}

bool SubtitleProcessor::isDvdOutput(OutputMode mode)
{
    return mode == SubIdx || mode == SupIfo;
}

bool SubtitleProcessor::isDvdSource() const
{
    return inputMode == InputMode::VobSub || inputMode == InputMode::SupIfo;
}

// inputMode is asked, not the pointers: exportStream() also creates subDVD and supDVD as writers,
// and such an object holds no source captions.
SubstreamDVD* SubtitleProcessor::dvdSource() const
{
    if (inputMode == InputMode::VobSub)
        return subDVD.data();
    if (inputMode == InputMode::SupIfo)
        return supDVD.data();
    return nullptr;
}

// Works out the four colours of a DVD caption and returns their alpha values and palette positions
// through the two references. It changes no member, so convertCaption() can call it before the
// image exists and store the values afterwards. Unless a DVD source keeps its colours, the caption
// must have been decoded first, since the primary colour is read from the decoded palette.
Palette SubtitleProcessor::targetDvdPalette(int index, QVector<int>& alpha, QVector<int>& paletteIndices) const
{
    SubstreamDVD* dvd = dvdSource();
    if (dvd && paletteMode == KeepExisting) {
        const QVector<int>* a = dvd->frameAlpha(index);
        const QVector<int>* p = dvd->framePalette(index);
        // A caption without values of its own gets a transparent first colour, three opaque ones
        // and the palette positions in order.
        alpha = a ? *a : QVector<int>{0, 15, 15, 15};
        paletteIndices = p ? *p : QVector<int>{0, 1, 2, 3};
        Palette pal(4, true);
        for (int i = 0; i < 4; ++i) {
            // DVD alpha runs from 0 to 15, and the factor 17 spreads it over 0 to 255: 8 gives 136
            // and 15 gives 255. A colour below alphaCrop becomes fully transparent black.
            const int av = alpha.value(i) * 17;
            if (av >= alphaCrop) {
                const QRgb rgb = importedDvdPalette ? importedDvdPalette->argbAt(paletteIndices.value(i)) : 0u;
                pal.setEntryRgb(i, rgb);
                pal.setEntryAlpha(i, av);
            } else {
                pal.setEntryArgb(i, 0u);
            }
        }
        return pal;
    }
    const Palette* decoded = substream->palette();
    const QRgb c = decoded ? decoded->argbAt(substream->primaryColorIndex()) : 0u;
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    static const int candidates[] = {1, 2, 4, 6, 8, 10, 12, 14};
    int best = 1;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    // Looks for the entry nearest to the primary colour by squared distance in red, green and
    // blue. Differences of 10, 0 and 5 give 125. The comparison is strict, so of two equally near
    // entries the earlier candidate is taken, and an exact match ends the search.
    for (int idx : candidates) {
        const QRgb e = currentDvdPalette->argbAt(idx);
        const qint64 dr = r - qRed(e), dg = g - qGreen(e), db = b - qBlue(e);
        const qint64 d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = idx;
            if (d == 0)
                break;
        }
    }
    // The entry after the chosen one supplies the second visible colour, so 14 uses 14 and 15, the
    // last of sixteen. Entry 1 is paired with 3 instead. The first and last of the four positions
    // point to entry 0.
    paletteIndices = best == 1 ? QVector<int>{0, 1, 3, 0} : QVector<int>{0, best, best + 1, 0};
    alpha = dvdTargetAlpha;
    // A temporary picture carries the values into decodePalette(), which leaves dvdTargetPicture
    // untouched.
    DvdSubpicture probe;
    probe.alpha = alpha;
    probe.palette = paletteIndices;
    return SubstreamDVD::decodePalette(&probe, currentDvdPalette.data(), alphaCrop);
}

void SubtitleProcessor::determineTargetPalette(int index)
{
    QVector<int> alpha, indices;
    // Stores the palette for index without converting its image. The bitmap in targetBitmap is not
    // touched, so it should be that of the same caption.
    const Palette pal = targetDvdPalette(index, alpha, indices);
    dvdTargetPicture->alpha = alpha;
    dvdTargetPicture->palette = indices;
    targetPalette = QSharedPointer<Palette>::create(pal);
}

// Converts one caption from source to target. The order is fixed: decoding supplies the image and
// palette, the DVD colours are chosen from them, the target size is settled, and then the bitmap
// is made. With decodeOnly the bitmap is skipped but size and position are still updated, which is
// all moveAllCaptions() needs. The results stay valid until the next call; displayNumber and
// displayTotal serve only the messages.
void SubtitleProcessor::convertCaption(int index, int displayNumber, int displayTotal, bool decodeOnly)
{
    if (!substream)
        throw QStringLiteral("No subtitle stream loaded.");
    Subpicture* t = targetCaptionChecked(index);
    QString line = QStringLiteral("Decoding frame ") + QString::number(displayNumber) + QLatin1Char('/')
        + QString::number(displayTotal);
    if (inputMode == InputMode::Xml)
        line += QLatin1Char('\n');
    else
        line += QStringLiteral(" at offset ") + hex8(quint32(substream->startOffset(index))) + QLatin1Char('\n');
    printX(line);

    // All that follows reads the image size, bitmap, palette or primary colour of the caption
    // decoded here.
    substream->decode(index);
    const Subpicture* src = substream->subpicture(index);
    const int ws = src->imageWidth(), hs = src->imageHeight();

    const bool dvdTarget = isDvdOutput(outputMode);
    // The DVD values wait in local variables until the bitmap is finished. If the conversion
    // throws, dvdTargetPicture still belongs to the bitmap made before.
    QVector<int> dvdAlpha, dvdIndices;
    Palette dvdPalette;
    if (dvdTarget)
        dvdPalette = targetDvdPalette(index, dvdAlpha, dvdIndices);

    scaleTargetCaption(index);
    t->wasDecoded = true;
    const int wt = t->width, ht = t->height;
    const bool scale = (wt != ws || ht != hs) && wt >= minScaleDimension && ht >= minScaleDimension
        && ws >= minScaleDimension && hs >= minScaleDimension;

    if (!decodeOnly) {
        const Bitmap* bmp = substream->bitmap();
        const Palette* pal = substream->palette();
        if (!bmp || !pal)
            throw QStringLiteral("Caption %1 could not be decoded.").arg(index + 1);
        // A null kernel means that the filter has no kernel of its own; the bilinear methods do
        // the scaling then.
        const ScalingKernel* kernel = kernelForFilter(int(scalingFilter));
        Bitmap result;
        Palette resultPalette;
        if (dvdTarget) {
            resultPalette = dvdPalette;
            // A DVD source that keeps its colours already has matching indices, so these are
            // carried over. Any other source is sorted into the DVD colours by luminance, even
            // when its size does not change.
            if (isDvdSource() && paletteMode == KeepExisting) {
                if (!scale)
                    result = *bmp;
                else if (kernel)
                    result = bmp->resampleIndexed(wt, ht, *pal, kernel);
                else
                    result = bmp->scaleBilinearIndexed(wt, ht, *pal);
            } else {
                if (!scale)
                    result = bmp->convertLuminance(*pal, alphaThreshold, luminanceThreshold);
                else if (kernel)
                    result = bmp->resampleLuminance(wt, ht, *pal, alphaThreshold, luminanceThreshold, kernel);
                else
                    result = bmp->scaleBilinearLuminance(wt, ht, *pal, alphaThreshold, luminanceThreshold);
            }
        } else {
            resultPalette = *pal;
            if (!scale) {
                result = *bmp;
            } else if (paletteMode == KeepExisting) {
                if (kernel)
                    result = bmp->resampleIndexed(wt, ht, *pal, kernel);
                else
                    result = bmp->scaleBilinearIndexed(wt, ht, *pal);
            } else {
                // Scaling blends colours that the source palette does not have, so bitmap and
                // palette are made together. The indices mean nothing with the old palette, hence
                // both are replaced.
                const bool dither = paletteMode == CreateDithered;
                if (kernel) {
                    auto made = bmp->resampleNewPalette(wt, ht, *pal, kernel, dither);
                    result = std::move(made.bitmap);
                    resultPalette = std::move(made.palette);
                } else
                {
                    auto made = bmp->scaleBilinearNewPalette(wt, ht, *pal, dither);
                    result = std::move(made.bitmap);
                    resultPalette = std::move(made.palette);
                }
            }
        }
        // The version without patches is kept so that targetImageWithPatches() can show other
        // patches without converting again. Without patches both pointers share one bitmap; with
        // them the filling is done on a copy.
        auto unpatched = QSharedPointer<Bitmap>::create(std::move(result));
        QSharedPointer<Bitmap> patched = unpatched;
        if (!t->erasePatches.isEmpty()) {
            patched = QSharedPointer<Bitmap>::create(*unpatched);
            const int fill = resultPalette.mostTransparentIndex();
            for (const ErasePatch& p : t->erasePatches)
                patched->fillRect(p.x, p.y, p.width, p.height, fill);
        }
        if (dvdTarget) {
            dvdTargetPicture->alpha = dvdAlpha;
            dvdTargetPicture->palette = dvdIndices;
        }
        // The record always describes the bitmap the writers get.
        if (t->width != unpatched->width || t->height != unpatched->height) {
            t->width = unpatched->width;
            t->height = unpatched->height;
            t->x = qBound(0, t->x, qMax(0, t->screenWidth - t->width));
            t->y = qBound(0, t->y, qMax(0, t->screenHeight - t->height));
        }
        // The three members are replaced together, after the last step that can fail for the
        // image, so bitmap and palette match each other.
        targetBitmapUnpatched = unpatched;
        targetBitmap = patched;
        targetPalette = QSharedPointer<Palette>::create(resultPalette);
    } else if (dvdTarget) {
        dvdTargetPicture->alpha = dvdAlpha;
        dvdTargetPicture->palette = dvdIndices;
    }

    // moveAllCaptions() moves nothing in batch mode; each caption is moved here instead, once its
    // final size is known.
    if (batchMode)
        moveCaptionToBounds(t, displayNumber, cinemascopeBarFactor, moveXOffset, moveYOffset, moveModeX, moveModeY,
                            cropOffsetY);
}

// Draws the patches of the caption passed in, which may be an edited copy that has not been stored
// yet. The bitmap and palette are those of the last conversion, so caption has to describe the
// same one. Before the first conversion the image is null.
QImage SubtitleProcessor::targetImageWithPatches(const Subpicture* caption) const
{
    if (!targetBitmapUnpatched || !targetPalette)
        return QImage();
    if (!caption || caption->erasePatches.isEmpty())
        return targetBitmapUnpatched->captionImage(*targetPalette);
    Bitmap copy(*targetBitmapUnpatched);
    const int fill = targetPalette->mostTransparentIndex();
    for (const ErasePatch& p : caption->erasePatches)
        copy.fillRect(p.x, p.y, p.width, p.height, fill);
    return copy.captionImage(*targetPalette);
}

// ---- moving -------------------------------------------------------------

void SubtitleProcessor::moveCaptionToBounds(Subpicture* caption, int captionNumber, double barFactor, int xOffset,
                                            int yOffset, MoveModeX modeX, MoveModeY modeY, int cropOffsetY_)
{
    if (!caption)
        return;
    const int W = caption->screenWidth, H = caption->screenHeight;
    const int w = caption->imageWidth(), h = caption->imageHeight();
    // Position and offsets are added in 64 bits and bounded before they go back into the int
    // fields.
    qint64 x = caption->xOffset();
    qint64 y = caption->yOffset();

    if (modeY != MoveModeY::Keep) {
        const int half = H / 2;
        const qint64 bar = roundHalf(barFactor * H);
        bool moved = true;
        // A caption is moved only if it lies wholly in one half of the screen. With a height of
        // 1080 the middle is 540: a caption at 500 with height 60 reaches 560, so it belongs to
        // neither half and gets the warning.
        if (y < half && y + h < half) {
            if (modeY == MoveModeY::Inside)
                y = bar + yOffset;
            else if (modeY == MoveModeY::Outside)
                y = yOffset;
            else
                y = y + yOffset;
        } else if (y > half && y + h > half) {
            // Measured from the bottom up. With H = 1080, a bar of 135, an offset of 10 and an
            // image height of 60, Inside gives 1080 - 135 - 10 - 60 = 875; Outside leaves the bar
            // out and gives 1010.
            if (modeY == MoveModeY::Inside)
                y = qint64(H) - bar - yOffset - h;
            else if (modeY == MoveModeY::Outside)
                y = qint64(H) - yOffset - h;
            else
                y = y + yOffset;
        } else {
            printWarning(QStringLiteral("Caption ") + QString::number(captionNumber)
                         + QStringLiteral(" not moved (too large)\n"));
            moved = false;
        }
        if (moved)
            print(QStringLiteral("Caption ") + QString::number(captionNumber) + QStringLiteral(" moved to y position ")
                  + QString::number(y) + QLatin1Char('\n'));
        // The crop limits apply to a caption left in place as well. With H = 1080, an image height
        // of 60 and a crop of 100, y ends between 100 and 920.
        if (y < cropOffsetY_)
            y = cropOffsetY_;
        else if (y > qint64(H) - h - cropOffsetY_)
            y = qint64(H) - h - cropOffsetY_;
        // Never off the screen, whatever the offsets and the crop.
        y = qBound<qint64>(0, y, qint64(qMax(0, H - h)));
    }

    const int free = W - w;
    switch (modeX) {
    case MoveModeX::Offset: {
        const qint64 v = x + xOffset;
        if (v < 0)
            x = 0;
        else if (v + w > W)
            x = free;
        else
            x = v;
        break;
    }
    case MoveModeX::Center:
        x = free / 2;
        break;
    // The offset is the distance from the edge, and a caption with less free space than that is
    // centred. With an offset of 50, free space of 400 gives 50 on the left and 350 on the right;
    // free space of 40 gives 20 for both.
    case MoveModeX::Left:
        x = free < xOffset ? free / 2 : xOffset;
        break;
    case MoveModeX::Right:
        x = free < xOffset ? free / 2 : qint64(free) - xOffset;
        break;
    case MoveModeX::Keep:
        break;
    }
    // A negative offset could still lead off the screen, and an image wider than the screen has
    // negative free space; both end within the bounds. With Keep, x goes back unchanged.
    if (modeX != MoveModeX::Keep)
        x = qBound<qint64>(0, x, qint64(qMax(0, free)));
    caption->x = int(x);
    caption->y = int(y);
}

void SubtitleProcessor::moveAllCaptions()
{
    QString vertical, horizontal;
    switch (moveModeY) {
    case MoveModeY::Inside: vertical = QStringLiteral("inside cinemascope bars"); break;
    case MoveModeY::Outside: vertical = QStringLiteral("outside cinemascope bars"); break;
    case MoveModeY::Offset: vertical = QStringLiteral("from the original Y position"); break;
    case MoveModeY::Keep: break;
    }
    switch (moveModeX) {
    case MoveModeX::Offset: horizontal = QStringLiteral("from the original X position"); break;
    case MoveModeX::Center: horizontal = QStringLiteral("to the center vertically"); break;
    case MoveModeX::Left: horizontal = QStringLiteral("to the left"); break;
    case MoveModeX::Right: horizontal = QStringLiteral("to the right"); break;
    case MoveModeX::Keep: break;
    }
    if (!vertical.isEmpty() || !horizontal.isEmpty()) {
        QString text = vertical;
        if (!vertical.isEmpty() && !horizontal.isEmpty())
            text += QStringLiteral(" and ");
        text += horizontal;
        print(QStringLiteral("Moving captions ") + text + QStringLiteral(".\n"));
    }
    // Batch mode stops after the announcement, since convertCaption() moves each caption while it
    // is being exported.
    if (batchMode)
        return;
    const int n = qMin(int(targetCaptions.size()), frameCount());
    for (int i = 0; i < n; ++i) {
        setCurrentProgress(i);
        Subpicture* t = targetCaptions[i].data();
        if (captionExport(i) == CaptionExport::NoDisplayArea)
            continue;   // nothing to move, and never written
        // The bounds need the final image size, which is settled when a caption is converted for
        // the first time. decodeOnly spares the making of the bitmap.
        if (!t->wasDecoded)
            convertCaption(i, i + 1, n, true);
        moveCaptionToBounds(t, i + 1, cinemascopeBarFactor, moveXOffset, moveYOffset, moveModeX, moveModeY,
                            cropOffsetY);
    }
}

// ---- export -------------------------------------------------------------

int SubtitleProcessor::exportedForcedCount() const
{
    int n = 0;
    for (const auto& t : targetCaptions)
        n += (!t->excluded && t->forced) ? 1 : 0;
    return n;
}

namespace {

// A DVD subpicture counts its display time in units of 1024 ticks, cut
// down. A caption that the next exported picture state continues at once
// would leave the screen empty for up to 11 ms between the two: its end
// goes up to the next unit instead, and the next subpicture replaces it.
void closeDvdGap(DvdSubpicture& caption, const QVector<QSharedPointer<Subpicture>>& captions, int index,
                 bool forcedOnly)
{
    // Looks for the next caption that will be exported; those left out would not follow on the
    // disc and are passed over. The first one found decides, and the method returns there.
    for (int j = index + 1; j < captions.size(); ++j) {
        const Subpicture* next = captions[j].data();
        if (next->excluded || (forcedOnly && !next->forced))
            continue;
        if (next->startTime != caption.endTime || !next->continuesPrevious)
            return;
        const qint64 duration = qint64(caption.endTime) - caption.startTime;
        // Rounds the duration up to a whole unit. 3600 ticks give (3600 + 1023) / 1024 = 4 units,
        // so the end rises by 496 ticks to 4096, about 5.5 ms; 2048 stays as it is.
        const qint64 end = caption.startTime + (duration + 1023) / 1024 * 1024;
        // A duration that is not positive, or an end beyond the int range, leaves the caption
        // unchanged.
        if (duration > 0 && end <= std::numeric_limits<int>::max())
            caption.endTime = int(end);
        return;
    }
}

} // namespace

// Must run after closeDvdGap(), which can lengthen the caption. Only the picture handed to the
// writer is cut; the entry in targetCaptions keeps its end. The difference is taken in 64 bits
// because start and end may lie far apart.
void SubtitleProcessor::limitDvdDisplayTime(int index)
{
    const qint64 start = dvdTargetPicture->startTime;
    if (qint64(dvdTargetPicture->endTime) - start <= maxDvdDisplayTicks)
        return;
    dvdTargetPicture->endTime = int(qMin<qint64>(start + maxDvdDisplayTicks, INT_MAX));
    printWarning(QStringLiteral("Display time of caption %1 cut to %2 ms, the longest a DVD subpicture holds.\n")
                     .arg(QString::number(index + 1), QString::number(maxDvdDisplayTicks / 90)));
}

void SubtitleProcessor::checkFitsCroppedScreen(const Subpicture& caption) const
{
    // The crop is taken off at the top and at the bottom: with a height of 1080 and a crop of 100,
    // 880 lines remain. The message names this reduced height, not the full screen.
    const qint64 height = qint64(caption.screenHeight) - 2 * qint64(cropOffsetY);
    if (caption.imageHeight() > height)
        throw QStringLiteral("Caption at %1: image of %2x%3 does not fit the screen of %4x%5")
            .arg(formatTime(caption.startTime))
            .arg(caption.imageWidth())
            .arg(caption.imageHeight())
            .arg(caption.screenWidth)
            .arg(height);
}

void SubtitleProcessor::writePgcEditPalette(const QString& name, const Palette* palette)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw QStringLiteral("PGCEdit Palette file can not be opened for writing.");
    QByteArray text("# Palette file for PGCEdit - colors given as R,G,B components (0..255)\n");
    // Without a palette the file holds just its heading line.
    const int n = palette ? palette->size : 0;
    for (int i = 0; i < n; ++i) {
        const QRgb c = palette->argbAt(i);
        text += "Color " + QByteArray::number(i) + '=' + QByteArray::number(qRed(c)) + ", "
            + QByteArray::number(qGreen(c)) + ", " + QByteArray::number(qBlue(c)) + '\n';
    }
    writeChecked(file, text);
    closeChecked(file);
}

// Compares the output names with the files the loaded stream came from and throws at the first
// match. It runs before any file is staged, because the source may still be read while the
// captions are being converted.
void SubtitleProcessor::checkTargetIsNoSource(const QStringList& outputs) const
{
    QStringList sources = sourceFiles;
    // The images an XML index refers to are sources as well, and an export to XML/PNG in the same
    // folder could hit one of them.
    if (inputMode == InputMode::Xml && supXML) {
        const int n = supXML->frameCount();
        for (int i = 0; i < n; ++i)
            if (const auto* x = dynamic_cast<const XmlSubpicture*>(supXML->subpicture(i)))
                sources << x->fileName;
    }
    // Each name is resolved once. An existing target can only equal an
    // existing source (a missing one has another path), any other target
    // only by its absolute path; the first source it equals is named.
    QHash<QString, int> existingByCanonical, byAbsolute;
    for (int i = 0; i < sources.size(); ++i) {
        if (sources[i].isEmpty())
            continue;
        const FileIdentity id(sources[i]);
        // value() returns the number already stored for this path, or i if there is none.
        // Inserting it again keeps the first source when the same file is listed twice.
        if (id.exists)
            existingByCanonical.insert(id.canonical, existingByCanonical.value(id.canonical, i));
        byAbsolute.insert(id.absolute, byAbsolute.value(id.absolute, i));
    }
    // One past the last source, so a lookup that finds nothing can be told from a real index by
    // one comparison.
    const int none = int(sources.size());
    for (const QString& out : outputs) {
        if (out.isEmpty())
            continue;
        const FileIdentity id(out);
        const int first = id.exists ? existingByCanonical.value(id.canonical, none) : byAbsolute.value(id.absolute, none);
        if (first < none)
            throw QStringLiteral("Target file '%1' is the same as the source file '%2'.")
                .arg(QDir::toNativeSeparators(out), QDir::toNativeSeparators(sources[first]));
    }
}

// The one place that decides what happens to a caption. The count, the file names, the export
// loop, the moving and the XML index all ask here and so agree. Captions the user left out are
// sorted out first, without a warning; the other two reasons are reported by the export loop.
// Converting a caption must not change the answer, as it is asked again afterwards.
SubtitleProcessor::CaptionExport SubtitleProcessor::captionExport(int i) const
{
    const Subpicture* t = targetCaption(i);
    if (!t || i >= frameCount() || t->excluded || (exportForcedOnly && !t->forced))
        return CaptionExport::LeftOut;
    if (isDvdSource() && !hasDisplayArea(substream->subpicture(i)))
        return CaptionExport::NoDisplayArea;
    if (t->endTime <= 0)
        return CaptionExport::EndsBeforeStart;
    return CaptionExport::Written;
}

// The order of the names has a meaning. exportStream() takes the first as the stream and the last
// as the index, and the set puts the files in place in the same order. A SUB/IDX export of "film"
// with a palette file gives film.sub, film.txt and film.idx.
QStringList SubtitleProcessor::exportFileNames(const QString& target) const
{
    QStringList names;
    switch (outputMode) {
    case SubIdx:
        names << outputName(target, ".sub");
        break;
    case SupIfo:
    case BluRaySup:
        names << outputName(target, ".sup");
        break;
    case XmlPng: {
        const QString xml = outputName(target, ".xml");
        const int n = qMin(frameCount(), int(targetCaptions.size()));
        // Images carry the number of the caption in the source. Those left out cause gaps in the
        // numbering, and the export loop uses the same i + 1 to find the staged file.
        for (int i = 0; i < n; ++i)
            if (captionExport(i) == CaptionExport::Written)
                names << SupXML::pngFileName(xml, i + 1);
        break;
    }
    }
    if (isDvdOutput(outputMode) && writePGCEditPal)
        names << outputName(target, ".txt");
    // A second switch, so that the index comes after the palette file.
    switch (outputMode) {
    case SubIdx: names << outputName(target, ".idx"); break;
    case SupIfo: names << outputName(target, ".ifo"); break;
    case XmlPng: names << outputName(target, ".xml"); break;
    case BluRaySup: break;
    }
    return names;
}

// Makes the checks that need no file first: a loaded stream, a matching caption list, at least one
// caption to write and no clash with a source. Only then is a writer prepared and the output
// staged, so a refused export has created nothing.
void SubtitleProcessor::exportStream(const QString& targetName)
{
    if (!substream)
        throw QStringLiteral("No subtitle stream loaded.");
    const int count = frameCount();
    // The export loop indexes targetCaptions up to count without a further test.
    if (targetCaptions.size() < count)
        throw QStringLiteral("The target caption list does not match the loaded stream.");
    int total = 0;
    for (int i = 0; i < count; ++i)
        total += captionExport(i) == CaptionExport::Written ? 1 : 0;
    if (total == 0)
        throw exportForcedOnly ? QStringLiteral("No forced captions to export.") : QStringLiteral("No captions to export.");
    const OutputMode mode = outputMode;
    const QStringList files = exportFileNames(targetName);
    checkTargetIsNoSource(files);

    // The writer of the target format (the loaded source when it is one).
    switch (mode) {
    case SubIdx:
        if (!subDVD)
            subDVD = QSharedPointer<SubDVD>::create(QString(), QString(), this);
        break;
    case SupIfo:
        if (!supDVD)
            supDVD = QSharedPointer<SupDVD>::create(QString(), QString(), this);
        break;
    case BluRaySup:
        if (!supBD)
            supBD = QSharedPointer<SupBD>::create(QString(), this);
        break;
    case XmlPng:
        if (!supXML)
            supXML = QSharedPointer<SupXML>::create(QString(), this);
        break;
    }

    // Every file is written under a temporary name and put in place only when
    // the whole export has succeeded; a failure or a cancel leaves the
    // targets as they were.
    StagedFileSet staged(files);
    try {
        // An XML export has no stream file and a Blu-ray export no index, so the name that does
        // not apply is passed as an unset string.
        writeExportFiles(staged, mode == XmlPng ? QString() : files.first(),
                         mode == BluRaySup ? QString() : files.last(), outputName(targetName, ".txt"), total);
        // A cancel that came while the last images and the index were being
        // written still leaves the targets as they were.
        if (cancelRequested.load())
            throw QStringLiteral("Cancelled by user!");
        // By now writeExportFiles() has returned, and with it the output file is closed and the
        // image queue is gone. Windows would not rename a file that is still open.
        staged.commit();
    } catch (const QString& message) {
        throw staged.withTargetNames(message);
    }
}

// Writes everything into the staged files: the captions one by one, then the index, then the
// palette file. exportStream() must have created the writer for the current mode and checked the
// caption list. total is the number of captions to be written and appears only in the progress
// lines.
void SubtitleProcessor::writeExportFiles(StagedFileSet& staged, const QString& streamName, const QString& indexName,
                                         const QString& txtName, int total)
{
    const OutputMode mode = outputMode;
    const int count = frameCount();
    std::unique_ptr<QFile> out;
    if (mode != XmlPng) {
        out = std::make_unique<QFile>(staged.stage(streamName));
        if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw QStringLiteral("File: '%1' can not be opened for writing.").arg(streamName);
    }
    printX(QStringLiteral("\nWriting ") + (mode == XmlPng ? indexName : streamName) + QLatin1Char('\n'));
    errorCount = 0;
    warningCount = 0;

    // A forced Blu-ray caption shows only its forced objects when only
    // forced captions are exported.
    if (supBD && inputMode == InputMode::BluRaySup)
        supBD->forcedObjectsOnly = exportForcedOnly;
    // The reader stays loaded after the export and serves the display too, so the flag is set back
    // even when the export throws.
    const auto allObjects = qScopeGuard([this] {
        if (supBD)
            supBD->forcedObjectsOnly = false;
    });

    if (mode == BluRaySup)
        supBD->beginStream();
    // Starts with 0 and receives the end of each packet, so it holds one entry more than times.
    // Packets of 2048 and 4096 bytes give 0, 2048 and 6144, with two start times beside them.
    QVector<qint64> offsets{0};
    QVector<int> times;
    qint64 offset = 0;
    // Grows by two for each caption written, which numbers the Blu-ray compositions 0, 2, 4 and so
    // on. c / 2 + 1 is the caption's place in this export: at c = 4 the third is being written.
    int c = 0;
    // PNG files are compressed on worker threads while the next captions
    // convert. When the export fails or is cancelled, the queue's destructor
    // waits for the workers before the staged set removes their files.
    PngWriteQueue pngs;
    for (int i = 0; i < count; ++i) {
        if (cancelRequested.load())
            throw QStringLiteral("Cancelled by user!");
        setCurrentProgress(i);
        Subpicture* t = targetCaptions[i].data();
        const QString number = QString::number(i + 1);
        // continue inside the switch goes on with the next caption of the loop. A skipped caption
        // is neither converted nor counted in c.
        switch (captionExport(i)) {
        case CaptionExport::Written:
            break;
        case CaptionExport::LeftOut:
            continue;
        case CaptionExport::NoDisplayArea:
            printWarning(QStringLiteral("Caption %1 has no display area and is skipped.\n").arg(number));
            continue;
        case CaptionExport::EndsBeforeStart:
            printWarning(QStringLiteral("Caption %1 ends at %2, before the start of the stream, and is skipped.\n")
                             .arg(number, formatTime(t->endTime)));
            continue;
        }
        if (t->startTime < 0)
            printWarning(QStringLiteral("Caption %1 starts at %2, before the start of the stream; it is written to "
                                        "start at %3.\n")
                             .arg(number, formatTime(t->startTime), formatTime(0)));
        // Set before the copy for the writer is taken below, so that the number goes along with
        // it.
        if (mode == BluRaySup)
            t->compositionNumber = c;
        convertSup(i, c / 2 + 1, total);
        // What the writers get: a caption that starts before the stream is
        // shown from its start.
        Subpicture written(*t);
        // Only the copy is changed. The target list keeps the negative start, so a later change of
        // the delay can still bring back the full length.
        written.startTime = qMax(0, written.startTime);
        checkFitsCroppedScreen(written);
        switch (mode) {
        case SubIdx: {
            // The order counts: copyInfo() brings in the times of this caption, closeDvdGap() may
            // raise the end, and limitDvdDisplayTime() caps the raised one.
            dvdTargetPicture->copyInfo(written);
            closeDvdGap(*dvdTargetPicture, targetCaptions, i, exportForcedOnly);
            limitDvdDisplayTime(i);
            const QByteArray bytes = subDVD->encodeSubPackets(dvdTargetPicture.data(), targetBitmap.data());
            writeChecked(*out, bytes);
            offset += bytes.size();
            offsets.append(offset);
            times.append(dvdTargetPicture->startTime);
            break;
        }
        case SupIfo: {
            dvdTargetPicture->copyInfo(written);
            closeDvdGap(*dvdTargetPicture, targetCaptions, i, exportForcedOnly);
            limitDvdDisplayTime(i);
            writeChecked(*out, supDVD->encodeSpPacket(dvdTargetPicture.data(), targetBitmap.data()));
            break;
        }
        case BluRaySup:
            writeChecked(*out, supBD->streamCaption(written, *targetBitmap, *targetPalette));
            break;
        case XmlPng:
            pngs.save(targetBitmap->captionImage(*targetPalette),
                      staged.stage(SupXML::pngFileName(indexName, i + 1)));
            break;
        }
        c += 2;
    }
    // Comes before the index is written and the set committed: an image that a worker is still
    // writing must not be renamed.
    pngs.finish();
    if (mode == BluRaySup)
        writeChecked(*out, supBD->endStream());
    // The stream is flushed and closed before the index is written, so a full disk is reported at
    // this point.
    if (out)
        closeChecked(*out);

    // The palette written must be the one the captions' colour positions refer to. That is the
    // imported palette when a DVD source keeps its colours and the current one otherwise, the same
    // choice as in targetDvdPalette().
    const Palette* dvdPalette = (isDvdSource() && paletteMode == KeepExisting && importedDvdPalette)
        ? importedDvdPalette.data() : currentDvdPalette.data();
    const Subpicture* first = targetCaptions.isEmpty() ? dvdTargetPicture.data() : targetCaptions[0].data();
    switch (mode) {
    case SubIdx:
        printX(QStringLiteral("\nWriting ") + indexName + QLatin1Char('\n'));
        subDVD->writeIdxFile(staged.stage(indexName), first, offsets, times, dvdPalette);
        break;
    case SupIfo:
        printX(QStringLiteral("\nWriting ") + indexName + QLatin1Char('\n'));
        supDVD->writeIfo(staged.stage(indexName), first, dvdPalette);
        // An IFO can only describe a DVD screen: say so when the captions were
        // made for another one, since players would place them off the picture.
        if (first->screenWidth != 720 || (first->screenHeight != 576 && first->screenHeight != 480))
            printWarning(QStringLiteral("The IFO file describes a 720x%1 screen, but the captions were made for %2x%3; "
                                        "convert the resolution for a DVD target.\n")
                             .arg(QString::number(first->screenHeight == 480 ? 480 : 576),
                                  QString::number(first->screenWidth), QString::number(first->screenHeight)));
        break;
    case XmlPng: {
        printX(QStringLiteral("\nWriting ") + indexName + QLatin1Char('\n'));
        // The index lists the captions written, each as the export wrote it.
        QVector<Subpicture> listed;
        listed.reserve(targetCaptions.size());
        for (int i = 0; i < targetCaptions.size(); ++i) {
            listed.append(*targetCaptions[i]);
            // A caption that was skipped for its end time is not excluded in the list, yet it has
            // no image file. Marking the copy keeps it out of the index and leaves the user's list
            // alone.
            if (captionExport(i) != CaptionExport::Written)
                listed.back().excluded = true;
            listed.back().startTime = qMax(0, listed.back().startTime);
        }
        // The pointers are taken once listed is complete, because an append could move its
        // elements. listed has to outlive the call that uses them.
        QVector<Subpicture*> captions;
        captions.reserve(listed.size());
        for (Subpicture& c : listed)
            captions.append(&c);
        // Both names are handed over: the final one, from which the image names above were formed,
        // and the temporary one that exists so far.
        supXML->writeBdnXml(indexName, captions, staged.stage(indexName));
        break;
    }
    case BluRaySup:
        break;
    }
    if (isDvdOutput(mode) && writePGCEditPal) {
        printX(QStringLiteral("\nWriting ") + txtName + QLatin1Char('\n'));
        writePgcEditPalette(staged.stage(txtName), dvdPalette);
    }
}

// Runs an export as a job and reports its outcome by signal. fileName is the target here, while
// readSubtitleStream() takes it as the source, so it has to be set anew between a load and an
// export.
void SubtitleProcessor::createSubtitleStream()
{
    // The number of the output mode is the index into this list, so the texts must stand in the
    // order of the enum. The bound on the index keeps an unexpected number inside the array.
    static const char* const texts[] = {"Exporting SUB/IDX", "Exporting SUP/IFO", "Exporting SUP(BD)",
                                        "Exporting XML/PNG"};
    QString result;
    beginJob(frameCount(), QStringLiteral("Exporting"),
             QString::fromLatin1(texts[qBound(0, int(outputMode), 3)]));
    try {
        exportStream(fileName);
    } catch (const QString& message) {
        result = message;
    }
    endJob();
    emit progressDialogVisibilityChanged(false);
    emit writingSubtitleFinished(result);
}

// Works directly on the target list. If a caption throws, those before it keep their new positions
// and the message goes out with the signal.
void SubtitleProcessor::moveAll()
{
    QString result;
    beginJob(frameCount(), QStringLiteral("Moving"), QStringLiteral("Moving all captions"));
    try {
        moveAllCaptions();
    } catch (const QString& message) {
        result = message;
    }
    endJob();
    emit progressDialogVisibilityChanged(false);
    emit moveAllFinished(result);
}

// ---- queries ------------------------------------------------------------

int SubtitleProcessor::frameCount() const
{
    return substream ? substream->frameCount() : 0;
}

int SubtitleProcessor::forcedFrameCount() const
{
    return substream ? substream->forcedFrameCount() : 0;
}

// Gives null without a stream or for an index out of range, which suits queries from the display.
// sourceCaptionChecked() throws instead, for callers that cannot go on without the caption.
Subpicture* SubtitleProcessor::sourceCaption(int i) const
{
    return substream && i >= 0 && i < substream->frameCount() ? substream->subpicture(i) : nullptr;
}

Subpicture* SubtitleProcessor::sourceCaptionChecked(int i) const
{
    Subpicture* s = sourceCaption(i);
    if (!s)
        throw QStringLiteral("Index: %1 out of bounds.\n").arg(i);
    return s;
}

Subpicture* SubtitleProcessor::targetCaptionChecked(int i) const
{
    Subpicture* t = targetCaption(i);
    if (!t)
        throw QStringLiteral("Index: %1 out of bounds.\n").arg(i);
    return t;
}

QImage SubtitleProcessor::sourceImage() const
{
    return substream ? substream->image() : QImage();
}

// Like the three methods after it, gives null unless the loaded source is a DVD stream and i is in
// range. The pointer leads into the loaded stream, so it should not be kept across another load or
// closeStreams().
QVector<int>* SubtitleProcessor::dvdFrameAlpha(int i) const
{
    SubstreamDVD* d = dvdSource();
    return d && i >= 0 && i < d->frameCount() ? d->frameAlpha(i) : nullptr;
}

QVector<int>* SubtitleProcessor::dvdOriginalFrameAlpha(int i) const
{
    SubstreamDVD* d = dvdSource();
    return d && i >= 0 && i < d->frameCount() ? d->originalFrameAlpha(i) : nullptr;
}

QVector<int>* SubtitleProcessor::dvdFramePalette(int i) const
{
    SubstreamDVD* d = dvdSource();
    return d && i >= 0 && i < d->frameCount() ? d->framePalette(i) : nullptr;
}

QVector<int>* SubtitleProcessor::dvdOriginalFramePalette(int i) const
{
    SubstreamDVD* d = dvdSource();
    return d && i >= 0 && i < d->frameCount() ? d->originalFramePalette(i) : nullptr;
}

// The getters below rest on this one: a null pointer becomes 0 or false there, so the display can
// ask for any index.
Subpicture* SubtitleProcessor::targetCaption(int i) const
{
    return i >= 0 && i < targetCaptions.size() ? targetCaptions[i].data() : nullptr;
}

int SubtitleProcessor::targetScreenWidth(int i) const
{
    const Subpicture* t = targetCaption(i);
    return t ? t->screenWidth : 0;
}

int SubtitleProcessor::targetScreenHeight(int i) const
{
    const Subpicture* t = targetCaption(i);
    return t ? t->screenHeight : 0;
}

int SubtitleProcessor::targetXOffset(int i) const
{
    const Subpicture* t = targetCaption(i);
    return t ? t->xOffset() : 0;
}

int SubtitleProcessor::targetYOffset(int i) const
{
    const Subpicture* t = targetCaption(i);
    return t ? t->yOffset() : 0;
}

int SubtitleProcessor::targetImageWidth(int i) const
{
    const Subpicture* t = targetCaption(i);
    return t ? t->imageWidth() : 0;
}

int SubtitleProcessor::targetImageHeight(int i) const
{
    const Subpicture* t = targetCaption(i);
    return t ? t->imageHeight() : 0;
}

bool SubtitleProcessor::isTargetExcluded(int i) const
{
    const Subpicture* t = targetCaption(i);
    return t && t->excluded;
}

// Shows the caption converted last, with its stored patches, whichever one that was. Until a
// conversion has run it gives a null image.
QImage SubtitleProcessor::targetImage() const
{
    return targetBitmap && targetPalette ? targetBitmap->captionImage(*targetPalette) : QImage();
}

QString SubtitleProcessor::infoText(const Subpicture* p)
{
    if (!p)
        return QString();
    const QString gap = QStringLiteral("    ");
    // The second corner in the text is position plus size, so it lies just outside the image:
    // 300x32 at (210,500) reads (210,500) - (510,532). The sums are formed in 64 bits because a
    // source position may be close to the int limit.
    const int x = p->xOffset(), y = p->yOffset(), w = p->imageWidth(), h = p->imageHeight();
    return QStringLiteral("screen size: ") + QString::number(p->screenWidth) + QLatin1Char('x')
        + QString::number(p->screenHeight) + gap + QStringLiteral("image size: ") + QString::number(w)
        + QLatin1Char('x') + QString::number(h) + gap + QStringLiteral("pos: (") + QString::number(x)
        + QLatin1Char(',') + QString::number(y) + QStringLiteral(") - (") + QString::number(qint64(x) + w)
        + QLatin1Char(',') + QString::number(qint64(y) + h) + QLatin1Char(')') + gap + QStringLiteral("start: ")
        + formatTime(p->startTime) + gap + QStringLiteral("end: ") + formatTime(p->endTime) + gap
        + QStringLiteral("forced: ") + (p->forced ? QStringLiteral("yes") : QStringLiteral("no"));
}

QString SubtitleProcessor::sourceInfoText(int i) const
{
    return infoText(sourceCaption(i));
}

QString SubtitleProcessor::targetInfoText(int i) const
{
    return infoText(targetCaption(i));
}

// ---- editing ------------------------------------------------------------

void SubtitleProcessor::updateTargetCaption(int index, const Subpicture& edited)
{
    // Both checks come before the first assignment, so a refused edit leaves the caption as it
    // was.
    Subpicture* t = targetCaptionChecked(index);
    if (edited.startTime >= edited.endTime)
        throw QStringLiteral("Caption %1: start time not before end time.").arg(index + 1);

    // The size is that of the stored caption; a size in edited is ignored, since only a conversion
    // decides it.
    const int w = t->imageWidth(), h = t->imageHeight();
    // Patches in 64 bits: a patch's far edge may lie past the int range.
    const qint64 imageW = qMax(0, w), imageH = qMax(0, h);
    QVector<ErasePatch> patches;
    for (const ErasePatch& p : edited.erasePatches) {
        // Each patch is cut to the image, and one that lies wholly outside is dropped. In an image
        // 300 wide, a patch at -5 with width 20 runs from 0 to 15 and is stored with width 15.
        const qint64 x0 = qMax<qint64>(p.x, 0), y0 = qMax<qint64>(p.y, 0);
        const qint64 x1 = qMin(qint64(p.x) + p.width, imageW), y1 = qMin(qint64(p.y) + p.height, imageH);
        if (x1 > x0 && y1 > y0)
            patches.append(ErasePatch(int(x0), int(y0), int(x1 - x0), int(y1 - y0)));
    }

    // The times are taken as entered, without snapping them to the frame grid or comparing them
    // with the neighbours.
    t->startTime = edited.startTime;
    t->endTime = edited.endTime;
    t->x = qBound(0, edited.xOffset(), qMax(0, t->screenWidth - w));
    t->y = qBound(0, edited.yOffset(), qMax(0, t->screenHeight - h));
    t->forced = edited.forced;
    t->excluded = edited.excluded;
    t->erasePatches = patches;
}

// ---- settings -----------------------------------------------------------

namespace {

bool readBool(const QSettings* s, const QString& key, bool fallback)
{
    const QVariant v = s->value(key);
    if (!v.isValid())
        return fallback;
    // The value is compared as text, because an INI file returns strings where other stores return
    // booleans. Text that is neither form gives the fallback, not false.
    const QString t = v.toString().trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    return fallback;
}

int readInt(const QSettings* s, const QString& key, int fallback, qint64 lo, qint64 hi)
{
    const QVariant v = s->value(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    // Parsed in 64 bits, so a number too large for int fails the range test instead of wrapping. A
    // value out of range is not pulled to the nearest limit but replaced by the fallback, as is
    // text such as "3.5".
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok && n >= lo && n <= hi ? int(n) : fallback;
}

double readDouble(const QSettings* s, const QString& key, double fallback, double lo, double hi)
{
    const QVariant v = s->value(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    // The C locale reads a point as the decimal sign whatever the user's language. It also accepts
    // "inf" and "nan", hence the test for a finite value.
    const double d = QLocale::c().toDouble(v.toString().trimmed(), &ok);
    return ok && std::isfinite(d) && d >= lo && d <= hi ? d : fallback;
}

// Index of the stored name in its list; a missing or unknown name gives fallback.
int readName(const QSettings* s, const QString& key, const QStringList& names, int fallback)
{
    const QVariant v = s->value(key);
    if (!v.isValid())
        return fallback;
    // The name must match exactly, including case.
    const int i = names.indexOf(v.toString());
    return i >= 0 ? i : fallback;
}

constexpr double fpsLowest = 1.0;
constexpr double fpsHighest = 1000.0;

// A stored frame rate: finite, within range, and taken as the exact standard
// rate when it lies within 0.001 of one (older files hold rounded fractions).
double readFps(const QSettings* s, const QString& key, double fallback)
{
    // NaN as the fallback marks a missing or unusable entry, which no rate within the limits can
    // be confused with.
    const double d = readDouble(s, key, std::numeric_limits<double>::quiet_NaN(), fpsLowest, fpsHighest);
    if (!std::isfinite(d))
        return fallback;
    // Seventeen digits reproduce a double exactly, so going through text loses nothing. If the
    // parser gives no usable rate, the stored number itself is returned.
    const double snapped = parseFrameRate(QString::number(d, 'g', 17));
    return std::isfinite(snapped) && snapped >= fpsLowest ? snapped : d;
}

} // namespace

// Lays the stored settings over the current members. For most of them a missing or invalid entry
// leaves the member as it is. The constructor calls this, and a value that depends on a switch is
// read only after the switch itself.
void SubtitleProcessor::readConversionSettings()
{
    if (!settings)
        return;
    const QSettings* s = settings;
    verbatim = readBool(s, QStringLiteral("verbatim"), verbatim);
    writePGCEditPal = readBool(s, QStringLiteral("writePGCEditPal"), writePGCEditPal);
    mergePTSdiff = readInt(s, QStringLiteral("mergePTSdiff"), mergePTSdiff, 0, tickMax);
    alphaCrop = readInt(s, QStringLiteral("alphaCrop"), alphaCrop, 0, 255);
    fixZeroAlpha = readBool(s, QStringLiteral("fixZeroAlpha"), fixZeroAlpha);

    // The fallback for these three is the first entry of the list, not the member's present value.
    scalingFilter = ScalingFilter(readName(s, QStringLiteral("filter"), scalingFilterNames, 0));
    paletteMode = PaletteMode(readName(s, QStringLiteral("paletteMode"), paletteModeNames, 0));
    outputMode = OutputMode(readName(s, QStringLiteral("outputMode"), outputModeNames, 0));

    recentFiles.clear();
    const QStringList keys = s->allKeys();
    // Matches any key that contains "recent", the same test removeRecentFile() uses to clear them.
    for (const QString& key : keys) {
        if (!key.contains(QLatin1String("recent")))
            continue;
        const QString name = s->value(key).toString();
        if (!name.isEmpty())
            recentFiles.append(name);
    }

    // The target resolution, the rates and the scale factors are taken over only while their
    // switch is on. The load...() methods below read them regardless, so a stored value can be
    // shown while it is not in use.
    convertResolution = readBool(s, QStringLiteral("convertResolution"), convertResolution);
    if (convertResolution)
        resolutionTrg = Resolution(readName(s, QStringLiteral("resolutionTrg"), resolutionDisplayNames, resolutionTrg));

    convertFPS = readBool(s, QStringLiteral("convertFPS"), convertFPS);
    if (convertFPS) {
        // A rate that came from the stream itself is not overwritten by a stored one.
        if (!fpsSrcKnown)
            fpsSrc = readFps(s, QStringLiteral("fpsSrc"), fpsSrc);
        fpsTrg = readFps(s, QStringLiteral("fpsTrg"), fpsTrg);
    }

    delayPTS = readInt(s, QStringLiteral("delayPTS"), delayPTS, tickMin, tickMax);
    fixShortFrames = readBool(s, QStringLiteral("fixShortFrames"), fixShortFrames);
    minTimePTS = readInt(s, QStringLiteral("minTimePTS"), minTimePTS, 0, tickMax);

    applyFreeScale = readBool(s, QStringLiteral("applyFreeScale"), applyFreeScale);
    if (applyFreeScale) {
        freeScaleX = readDouble(s, QStringLiteral("freeScaleX"), freeScaleX, minFreeScale, maxFreeScale);
        freeScaleY = readDouble(s, QStringLiteral("freeScaleY"), freeScaleY, minFreeScale, maxFreeScale);
    }
}

// This method and the load...() methods after it read the stored value without changing the
// member, which is the fallback and also the answer when there is no settings object. They use the
// same keys and limits as readConversionSettings(), so a change there belongs here too.
bool SubtitleProcessor::loadConvertResolution() const
{
    return settings ? readBool(settings, QStringLiteral("convertResolution"), convertResolution) : convertResolution;
}

Resolution SubtitleProcessor::loadResolutionTrg() const
{
    return settings ? Resolution(readName(settings, QStringLiteral("resolutionTrg"), resolutionDisplayNames, resolutionTrg))
                    : resolutionTrg;
}

bool SubtitleProcessor::loadConvertFPS() const
{
    return settings ? readBool(settings, QStringLiteral("convertFPS"), convertFPS) : convertFPS;
}

double SubtitleProcessor::loadFpsSrc() const
{
    return settings ? readFps(settings, QStringLiteral("fpsSrc"), fpsSrc) : fpsSrc;
}

double SubtitleProcessor::loadFpsTrg() const
{
    return settings ? readFps(settings, QStringLiteral("fpsTrg"), fpsTrg) : fpsTrg;
}

int SubtitleProcessor::loadDelayPTS() const
{
    return settings ? readInt(settings, QStringLiteral("delayPTS"), delayPTS, tickMin, tickMax) : delayPTS;
}

bool SubtitleProcessor::loadFixShortFrames() const
{
    return settings ? readBool(settings, QStringLiteral("fixShortFrames"), fixShortFrames) : fixShortFrames;
}

int SubtitleProcessor::loadMinTimePTS() const
{
    return settings ? readInt(settings, QStringLiteral("minTimePTS"), minTimePTS, 0, tickMax) : minTimePTS;
}

bool SubtitleProcessor::loadApplyFreeScale() const
{
    return settings ? readBool(settings, QStringLiteral("applyFreeScale"), applyFreeScale) : applyFreeScale;
}

double SubtitleProcessor::loadFreeScaleX() const
{
    return settings ? readDouble(settings, QStringLiteral("freeScaleX"), freeScaleX, minFreeScale, maxFreeScale) : freeScaleX;
}

double SubtitleProcessor::loadFreeScaleY() const
{
    return settings ? readDouble(settings, QStringLiteral("freeScaleY"), freeScaleY, minFreeScale, maxFreeScale) : freeScaleY;
}

// Writes one key at once, when the processor has a settings file.
void SubtitleProcessor::writeSetting(const QString& key, const QVariant& value)
{
    if (settings)
        settings->setValue(key, value);
}

void SubtitleProcessor::setVerbatim(bool value)
{
    verbatim = value;
    writeSetting(QStringLiteral("verbatim"), value);
}

void SubtitleProcessor::setOutputMode(OutputMode mode)
{
    outputMode = mode;
    // The mode is stored by name, as are the palette mode and the filter, so the file does not
    // depend on the numbering of the enum. The name lists must match what readConversionSettings()
    // looks up.
    writeSetting(QStringLiteral("outputMode"), outputModeNames.value(int(mode)));
}

void SubtitleProcessor::setPaletteMode(PaletteMode mode)
{
    paletteMode = mode;
    writeSetting(QStringLiteral("paletteMode"), paletteModeNames.value(int(mode)));
}

void SubtitleProcessor::setFixZeroAlpha(bool value)
{
    fixZeroAlpha = value;
    writeSetting(QStringLiteral("fixZeroAlpha"), value);
}

void SubtitleProcessor::setScalingFilter(ScalingFilter filter)
{
    scalingFilter = filter;
    writeSetting(QStringLiteral("filter"), scalingFilterNames.value(int(filter)));
}

void SubtitleProcessor::setWritePGCEditPal(bool value)
{
    writePGCEditPal = value;
    writeSetting(QStringLiteral("writePGCEditPal"), value);
}

// Changes the stored factors only; freeScaleX and freeScaleY keep their values. The factors are
// brought within the limits first, because readDouble() would reject one outside them and fall
// back.
void SubtitleProcessor::storeFreeScaleFactors(double x, double y)
{
    if (!settings)
        return;
    auto limit = [this](double v) {
        if (!std::isfinite(v))
            return 1.0;
        return qBound(minFreeScale, v, maxFreeScale);
    };
    settings->setValue(QStringLiteral("freeScaleX"), limit(x));
    settings->setValue(QStringLiteral("freeScaleY"), limit(y));
}

void SubtitleProcessor::addRecentFile(const QString& name)
{
    // A name already in the list keeps its place; it is not moved to the front.
    if (recentFiles.contains(name))
        return;
    recentFiles.prepend(name);
    while (recentFiles.size() > 5)
        recentFiles.removeLast();
    if (!settings)
        return;
    // A new name at the front shifts all the others, so each numbered key is written again. At
    // most five entries remain, recent_0 to recent_4.
    for (int i = 0; i < recentFiles.size(); ++i)
        settings->setValue(QStringLiteral("recent_%1").arg(i), recentFiles[i]);
}

void SubtitleProcessor::removeRecentFile(const QString& name)
{
    recentFiles.removeAll(name);
    if (!settings)
        return;
    const QStringList keys = settings->allKeys();
    // The old keys go first, because the shorter list no longer covers the last number. After
    // removing one of three names, recent_0 and recent_1 are rewritten, and a recent_2 left behind
    // would return at the next start.
    for (const QString& key : keys)
        if (key.contains(QLatin1String("recent")))
            settings->remove(key);
    for (int i = 0; i < recentFiles.size(); ++i)
        settings->setValue(QStringLiteral("recent_%1").arg(i), recentFiles[i]);
    settings->sync();
}

void SubtitleProcessor::syncSettings()
{
    if (settings)
        settings->sync();
}

void SubtitleProcessor::flushSettings()
{
    syncSettings();
}
