#include "evyrsortedentries.h"

#include "evyragentdata.h"

#include <algorithm>

QVector<QPair<QString, QString>> EVyrSortedEntries::of(const EVyrExtraEntries &extras)
{
    // Sorted in the order of QString's operator< (by UTF-16 code unit). Each item carries its
    // key's first eight code units, packed, so that most comparisons need not reach into the
    // text: a large file's keys lie scattered over far more memory than the caches hold. The
    // strings handed out are decoded in their sorted order, so that whoever walks them walks
    // memory in order.
    const qsizetype count = extras.size();
    QVector<QString> keys;
    keys.reserve(int(count));
    for (qsizetype i = 0; i < count; ++i)
        keys.append(extras.keyAt(i));
    struct Item
    {
        quint64 head[2];
        int entry;
    };
    const auto pack = [](const QString &key, int from) {
        quint64 packed = 0;
        for (int i = from; i < from + 4; ++i)
            packed = packed << 16 | (i < key.size() ? key.at(i).unicode() : 0u);
        return packed;
    };
    QVector<Item> items;
    items.reserve(int(count));
    for (int i = 0; i < int(count); ++i)
        items.append({{pack(keys.at(i), 0), pack(keys.at(i), 4)}, i});
    std::sort(items.begin(), items.end(), [&keys](const Item &a, const Item &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        // (A shorter key packs as zeros, which a NUL in a longer one matches.)
        const QString &x = keys.at(a.entry);
        const QString &y = keys.at(b.entry);
        return std::lexicographical_compare(x.utf16(), x.utf16() + x.size(), y.utf16(),
                                            y.utf16() + y.size());
    });
    keys.clear();
    QVector<QPair<QString, QString>> entries;
    entries.reserve(int(count));
    for (const Item &item : std::as_const(items))
        entries.append(qMakePair(extras.keyAt(item.entry), extras.valueAt(item.entry)));
    return entries;
}

QVector<QPair<QString, QString>> EVyrSortedEntries::of(const EVyrMacDealer &dealer)
{
    return of(dealer.snapshot()->extras);
}
