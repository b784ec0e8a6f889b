#include "evyrplistreader.h"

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

} // namespace

EVyrPlistReader::Result EVyrPlistReader::read(const QByteArray &bytes)
{
    Result result;
    plist_t root = nullptr;
    // plist_from_bin and plist_from_xml have kept their arguments across libplist versions (only
    // their return type changed), so the node they leave tells whether they read anything.
    if (bytes.startsWith("bplist00"))
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    else
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    const std::unique_ptr<void, PlistDeleter> owner(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return result;
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    QByteArray text(xml, xml ? int(length) : 0);
    std::free(xml);
    // Control characters that a key or string may hold but XML may not: shown as U+FFFD.
    for (int i = text.size() - 1; i >= 0; --i) {
        const uchar c = uchar(text.at(i));
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            text.replace(i, 1, "\xEF\xBF\xBD");
    }
    result.ok = readXml(text, &result.entries);
    return result;
}
