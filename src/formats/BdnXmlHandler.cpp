/*
 * Turns the start tags, end tags and character data of a BDN XML file into captions and settings
 * on the owning SupXML. Each start tag selects a state, and its attributes are stored at once; the
 * image file name is element text, so it is stored only at the end tag of the graphic. Times and
 * screen sizes are computed from the frame rate and resolution held when an event opens, so the
 * format tag has to come before the events it applies to. Most bad input is logged and replaced by
 * a fallback value; only an invalid event count stops the parse.
 */
#include "BdnXmlHandler.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <memory>

#include "FrameRates.h"
#include "SubtitleProcessor.h"
#include "SupXML.h"
#include "TimeCodes.h"
#include "XmlSubpicture.h"

namespace {

// The first eight values are indexes into tagNames, so both must keep the same order; Other stands
// outside that list.
enum State { Bdn, Description, Name, Language, Format, Events, Event, Graphic, Other };

// A decimal integer ("-12", "640"); -1 for anything else, also when it
// does not fit in an int.
int decimalOrMinusOne(const QString& value)
{
    // The pattern rejects surrounding spaces, which toInt alone would accept.
    static const QRegularExpression decimal(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    if (!decimal.match(value).hasMatch())
        return -1;
    bool ok = false;
    const int v = value.toInt(&ok, 10);
    return ok ? v : -1;
}

// A missing attribute and an empty one both give an empty string, so callers treat them alike.
QString attr(const QXmlStreamAttributes& attributes, const char* name)
{
    return attributes.value(QLatin1String(name)).toString();
}

} // namespace

const QStringList BdnXmlHandler::tagNames = {
    QStringLiteral("bdn"),    QStringLiteral("description"), QStringLiteral("name"),  QStringLiteral("language"),
    QStringLiteral("format"), QStringLiteral("events"),      QStringLiteral("event"), QStringLiteral("graphic"),
};

BdnXmlHandler::BdnXmlHandler(SupXML* owner) : owner(owner) {}

// Expects a lower-case name, since the lookup is case-sensitive.
int BdnXmlHandler::stateForTag(const QString& name)
{
    const int i = tagNames.indexOf(name);
    return i < 0 ? Other : i;
}

bool BdnXmlHandler::startElement(const QString& qName, const QXmlStreamAttributes& attributes)
{
    SubtitleProcessor* p = owner->processor;
    state = stateForTag(qName.toLower());
    text.clear();

    // Reported for every tag that precedes the root, but parsing goes on.
    if (state != Bdn && !bdnSeen)
        p->printError(QStringLiteral("BDN tag missing\n"));

    switch (state) {
    case Bdn:
        if (bdnSeen)
            p->printError(QStringLiteral("BDN must be used only once\n"));
        else
            bdnSeen = true;
        break;
    case Description:
        break;
    case Name: {
        const QString v = attr(attributes, "Title");
        if (!v.isEmpty()) {
            owner->title = v;
            p->print(QStringLiteral("Title: %1\n").arg(v));
        }
        break;
    }
    case Language: {
        const QString v = attr(attributes, "Code");
        if (!v.isEmpty()) {
            owner->language = v;
            p->print(QStringLiteral("Language: %1\n").arg(v));
        }
        break;
    }
    case Format: {
        const QString rate = attr(attributes, "FrameRate");
        if (!rate.isEmpty()) {
            const double f = parseFrameRate(rate);
            // Every time code and every frame snap depends on this rate:
            // only a usable one replaces the current value.
            if (std::isfinite(f) && f >= 1.0)
                owner->fps = f;
            else
                p->printWarning(QStringLiteral("Invalid frame rate %1, keeping %2 fps\n")
                                    .arg(rate, QString::number(owner->fps, 'g', 6)));
            // Recomputed even after a rejected rate, so that the time code base always matches the
            // fps in use.
            owner->timecodeFps = SupXML::timecodeBase(owner->fps);
            p->print(QStringLiteral("fps: %1\n").arg(QString::number(owner->fps, 'g', 6)));
        }
        QString v = attr(attributes, "VideoFormat");
        if (!v.isEmpty()) {
            // Four-character names other than 7xx become interlaced: "576p" turns into "576i",
            // while "720p" and the five-character "1080p" stay.
            if (v.size() == 4 && !v.startsWith(QLatin1Char('7')))
                v.replace(QLatin1Char('p'), QLatin1Char('i'));
            owner->resolution = SubtitleProcessor::resolutionFromXmlName(v);
            p->print(QStringLiteral("VideoFormat: %1\n").arg(v));
        }
        break;
    }
    case Events: {
        const QString v = attr(attributes, "NumberofEvents");
        if (!v.isEmpty()) {
            const int n = decimalOrMinusOne(v);
            // Zero, negative, malformed and overflowing counts all end here, because the parser
            // returns -1 for what it can't read. A missing attribute is accepted.
            if (n <= 0) {
                failureMessage = QStringLiteral("The NumberofEvents in the XML file is invalid.");
                return false;
            }
            owner->numberOfEvents = n;
            emit owner->maxProgressChanged(n);
        }
        break;
    }
    case Event: {
        owner->captions.push_back(std::make_unique<XmlSubpicture>());
        // One entry per caption, so that back() in the Graphic case belongs to the current event.
        owner->declaredSizes.emplace_back();
        XmlSubpicture* c = owner->captions.back().get();
        currentCaption = c;
        const int number = int(owner->captions.size());
        p->printX(QStringLiteral("#%1\n").arg(number));
        emit owner->currentProgressChanged(number);

        const bool stretch = owner->fps != owner->timecodeFps;
        // A missing time gives 0 silently; an unreadable or too large one gives 0 with a warning.
        auto readTime = [&](const char* name, const char* message) {
            const QString v = attr(attributes, name);
            if (v.isEmpty())
                return 0;
            qint64 t = parseBdnTimecode(v, owner->timecodeFps);
            // Scales by 1001/1000, rounded to nearest, in 64 bits: 90000 becomes 90090. A negative
            // failure result is left for the check below.
            if (t >= 0 && stretch)
                t = (t * 1001 + 500) / 1000;
            if (t < 0 || t > std::numeric_limits<int>::max()) {
                p->printWarning(QString::fromLatin1(message).arg(v));
                return 0;
            }
            return int(t);
        };
        c->startTime = readTime("InTC", "Invalid start time %1\n");
        c->endTime = readTime("OutTC", "Invalid end time %1\n");
        c->forced = attr(attributes, "Forced").toLower() == QLatin1String("true");
        if (c->forced)
            owner->numForcedFrames++;
        const QVector<int> screen = SubtitleProcessor::clampedResolutionSize(owner->resolution);
        c->screenWidth = screen[0];
        c->screenHeight = screen[1];
        break;
    }
    case Graphic:
        // A graphic before the first event has no caption to fill and is ignored.
        if (currentCaption) {
            XmlSubpicture* c = currentCaption;
            c->width = decimalOrMinusOne(attr(attributes, "Width"));
            c->height = decimalOrMinusOne(attr(attributes, "Height"));
            c->x = decimalOrMinusOne(attr(attributes, "X"));
            c->y = decimalOrMinusOne(attr(attributes, "Y"));
            c->originalX = c->xOffset();
            c->originalY = c->yOffset();
            SupXML::DeclaredSize& d = owner->declaredSizes.back();
            d.width = c->width;
            d.height = c->height;
        }
        break;
    default:
        p->printError(QStringLiteral("Unknown tag %1\n").arg(qName));
        break;
    }
    return true;
}

bool BdnXmlHandler::endElement(const QString& qName)
{
    // The state outlasts the end tag, so the name is compared too; otherwise the end tag of the
    // enclosing event would also match. The directory is prepended as is and must bring its own
    // separator.
    if (state == Graphic && currentCaption && qName.toLower() == tagNames[Graphic])
        currentCaption->fileName = owner->directory + text.trimmed();
    return true;
}

bool BdnXmlHandler::characters(const QString& chars)
{
    // Appended because a parser may deliver one text in several pieces; the next start tag clears
    // it.
    text += chars;
    return true;
}
