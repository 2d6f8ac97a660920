#include "sound/SettingsFile.h"

#include "sound/PlistCodec.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace settingsfile {

namespace {

QString notADictionary()
{
    return QStringLiteral("its root is no dictionary");
}

// Copies the element whose start tag is `xml`'s current token, with everything in it, into
// `element`; leaves `xml` on its end tag. Iterative, so any depth costs no stack.
bool copyElement(QXmlStreamReader& xml, QByteArray* element)
{
    element->clear();
    QXmlStreamWriter writer(element);
    writer.writeCurrentToken(xml);
    int64_t depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            continue;
        default:
            break;
        }
        if (xml.hasError())
            return false;
        writer.writeCurrentToken(xml);
    }
    return depth == 0 && !xml.hasError();
}

// The next start or end tag at this level; false at the end of the text or an error.
bool nextTag(QXmlStreamReader& xml)
{
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::EndElement)
            return true;
    }
    return false;
}

// The root dictionary of an XML list read entry by entry: each value is decoded on its own, as a
// list of its own, so that one that cannot be read costs only its key.
// `wholeFailure` says why the whole list could not be read, for a file with no entries to read.
ReadResult readXmlEntries(const QByteArray& bytes, const QString& wholeFailure)
{
    ReadResult result;
    QXmlStreamReader xml(bytes);
    // No entity is expanded: a reference of three bytes may stand for thousands of characters,
    // which the copy of a value would hold (the codec refuses a list that declares entities).
    xml.setEntityExpansionLimit(0);
    if (!xml.readNextStartElement() || xml.name() != u"plist" || !xml.readNextStartElement()
        || xml.name() != u"dict") {
        result.failure = wholeFailure;
        return result;
    }
    QByteArray element;
    while (nextTag(xml)) {
        if (xml.isEndElement())
            break; // the end of the dictionary
        if (xml.name() != u"key") {
            result.failure = QStringLiteral("line %1: a value has no key").arg(xml.lineNumber());
            return result;
        }
        const QString key = xml.readElementText();
        if (xml.hasError())
            break;
        if (!nextTag(xml) || xml.isEndElement()) {
            result.skipped.emplace_back(key, QStringLiteral("it has no value"));
            break;
        }
        if (!copyElement(xml, &element))
            break;
        QString reason;
        const auto value = plistcodec::decode(
            plistcodec::xmlPrologue() + element + '\n' + plistcodec::xmlEpilogue(), &reason);
        if (value)
            result.values.insert(key, *value);
        else
            result.skipped.emplace_back(key, reason);
    }
    if (xml.hasError() || !xml.isEndElement())
        result.failure = xml.hasError()
            ? QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString())
            : QStringLiteral("the file ends within the settings");
    return result;
}

} // namespace

ReadResult read(const QByteArray& bytes)
{
    ReadResult result;
    if (bytes.isEmpty())
        return result;
    QString reason;
    const auto root = plistcodec::decode(bytes, &reason);
    if (root && root->typeId() == QMetaType::QVariantMap) {
        result.values = root->toMap();
        return result;
    }
    if (root) {
        result.failure = notADictionary();
        return result;
    }
    // Only an XML list is read entry by entry; a binary one is read whole or not at all.
    if (bytes.size() > plistcodec::kMaxInputBytes || bytes.startsWith("bplist")) {
        result.failure = reason;
        return result;
    }
    ReadResult entries = readXmlEntries(bytes, reason);
    // Every entry read, yet the whole was no list (something follows it): not read whole either.
    if (entries.whole())
        entries.failure = reason;
    return entries;
}

} // namespace settingsfile
