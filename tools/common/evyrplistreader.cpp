#include "evyrplistreader.h"

#include "evyrplistdepth.h"

#include <QXmlStreamReader>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace {

struct PlistDeleter
{
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};

// The top dictionary's entries from the XML form libplist writes: a string value as it is,
// any other kind by a placeholder (the module reads strings only). libplist's own accessors
// for keys abort the process on a key with a NUL in it, which a hostile bundle can hold; its
// XML writer does not, so the entries are read back from that.
bool readXml(const QByteArray &xml, QVector<QPair<QString, QString>> *entries)
{
    QXmlStreamReader reader(xml);
    int depth = 0;
    QString key;
    bool haveKey = false;
    bool inDictionary = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        // <plist> is depth 1, its <dict> depth 2, the entries depth 3.
        if (depth == 2) {
            inDictionary = reader.name() == QLatin1String("dict");
            continue;
        }
        if (depth != 3 || !inDictionary)
            continue;
        if (reader.name() == QLatin1String("key")) {
            key = reader.readElementText();
            haveKey = true;
            --depth; // readElementText consumed the end element
            continue;
        }
        if (!haveKey)
            continue;
        if (reader.name() == QLatin1String("string")) {
            entries->append({key, reader.readElementText()});
            --depth;
        } else {
            entries->append({key, QStringLiteral("<not a string>")});
        }
        haveKey = false;
    }
    return inDictionary;
}

// What a top object that is no dictionary is, for a message.
QString kindName(plist_type type)
{
    switch (type) {
    case PLIST_ARRAY:
        return QStringLiteral("an array");
    case PLIST_STRING:
        return QStringLiteral("a string");
    case PLIST_BOOLEAN:
        return QStringLiteral("a boolean");
    case PLIST_REAL:
        return QStringLiteral("a real number");
    case PLIST_DATA:
        return QStringLiteral("data");
    case PLIST_DATE:
        return QStringLiteral("a date");
    default:
        return QStringLiteral("a number or another value");
    }
}

// The XML libplist writes for a node, with the control characters that a key or string may
// hold but XML may not shown as U+FFFD. Empty for bytes that are no property list, and for a
// list that EVyrPlistDepth::check() refuses (too deep for libplist's recursive readers, or
// expanding to too many values), which is never handed to libplist; result, where given, gets
// why and what the top object is.
QByteArray xmlOf(const QByteArray &bytes, EVyrPlistReader::Result *result = nullptr)
{
    const EVyrPlistDepth::Check check = EVyrPlistDepth::check(bytes);
    if (check.verdict != EVyrPlistDepth::Within) {
        if (result) {
            result->unread = check.verdict;
            result->damage = check.damage;
        }
        return QByteArray();
    }
    plist_t root = nullptr;
    // plist_from_bin and plist_from_xml have kept their arguments across libplist versions (only
    // their return type changed), so the node they leave tells whether they read anything.
    const bool binary = bytes.startsWith("bplist00");
    if (binary)
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    else
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    const std::unique_ptr<void, PlistDeleter> owner(root);
    if (!root) {
        if (result && binary) {
            result->unread = EVyrPlistDepth::Damaged;
            result->damage = QStringLiteral("its objects cannot be read");
        }
        return QByteArray();
    }
    if (result && plist_get_node_type(root) != PLIST_DICT)
        result->topKind = kindName(plist_get_node_type(root));
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    QByteArray text(xml, xml ? int(length) : 0);
    std::free(xml);
    for (int i = text.size() - 1; i >= 0; --i) {
        const uchar c = uchar(text.at(i));
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            text.replace(i, 1, "\xEF\xBF\xBD");
    }
    return text;
}

// The value of the element the reader stands at (its start read), up to its end.
QVariant readElement(QXmlStreamReader &reader, int depth)
{
    const QString name = reader.name().toString();
    if (depth > 64) { // deeper than any seal or agent file: skipped, not recursed into
        reader.skipCurrentElement();
        return QVariant();
    }
    if (name == QLatin1String("dict")) {
        QVariantMap map;
        QString key;
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("key"))
                key = reader.readElementText();
            else
                map.insert(key, readElement(reader, depth + 1));
        }
        return map;
    }
    if (name == QLatin1String("array")) {
        QVariantList list;
        while (reader.readNextStartElement())
            list.append(readElement(reader, depth + 1));
        return list;
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        reader.skipCurrentElement();
        return value;
    }
    const QString text = reader.readElementText();
    if (name == QLatin1String("data"))
        return QByteArray::fromBase64(text.toLatin1());
    if (name == QLatin1String("integer"))
        return text.toLongLong();
    if (name == QLatin1String("real"))
        return text.toDouble();
    return text;
}

} // namespace

QVariant EVyrPlistReader::readTree(const QByteArray &bytes)
{
    QXmlStreamReader reader(xmlOf(bytes));
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("plist")
        || !reader.readNextStartElement())
        return QVariant();
    return readElement(reader, 0);
}

EVyrPlistReader::Result EVyrPlistReader::read(const QByteArray &bytes)
{
    Result result;
    const QByteArray xml = xmlOf(bytes, &result);
    if (!xml.isEmpty() && result.topKind.isEmpty())
        result.ok = readXml(xml, &result.entries);
    return result;
}
