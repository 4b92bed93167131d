#pragma once

#include <QString>
#include <QStringList>
#include <QXmlStreamAttributes>

class SupXML;
class XmlSubpicture;

// Turns the elements of a BDN XML index into captions of its SupXML owner.
// SupXML::parseBdnIndex feeds it from a QXmlStreamReader: startElement,
// endElement and characters for each event of the stream. A step returns
// false when the index cannot be used; failure() then holds the message,
// which the caller throws once the parse loop has ended.
class BdnXmlHandler
{
public:
    explicit BdnXmlHandler(SupXML* owner);
    virtual ~BdnXmlHandler() = default;

    virtual bool startElement(const QString& qName, const QXmlStreamAttributes& attributes);
    virtual bool endElement(const QString& qName);
    virtual bool characters(const QString& chars);

    // Position of a lower-case element name in tagNames, 8 for any other name.
    static int stateForTag(const QString& name);

    const QString& failure() const { return failureMessage; }

    static const QStringList tagNames;

private:
    int state = 8;
    QString text;
    bool bdnSeen = false;
    XmlSubpicture* currentCaption = nullptr;
    SupXML* owner;
    QString failureMessage;
};
