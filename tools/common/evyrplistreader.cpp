#include "evyrplistreader.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace {

struct PlistDeleter
{
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};

// A string value as it is; any other kind by a placeholder (the module reads strings only).
QString valueText(plist_t value)
{
    if (plist_get_node_type(value) != PLIST_STRING)
        return QStringLiteral("<not a string>");
    char *text = nullptr;
    plist_get_string_val(value, &text);
    const QString result = QString::fromUtf8(text ? text : "");
    std::free(text);
    return result;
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
    result.ok = true;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root, &iterator);
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, iterator, &key, &value);
        if (!key)
            break;
        result.entries.append({QString::fromUtf8(key), valueText(value)});
        std::free(key);
    }
    std::free(iterator);
    return result;
}
