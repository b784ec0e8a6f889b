/*
    The lint's record of each key's first entry: its line and value, over views into the text
    the lint reads.
*/
#ifndef EVYRFIRSTSEEN_H
#define EVYRFIRSTSEEN_H

#include <QHash>
#include <QStringView>

#include <utility>
#include <vector>

/// The line and value of each key's first entry, over views into the text: open addressing
/// in one array, so that a file of millions of keys costs no allocation per key.
class EVyrFirstSeen
{
public:
    struct Slot
    {
        QStringView key;
        QStringView value;
        int line = 0; ///< 0: an empty slot
    };

    explicit EVyrFirstSeen(qsizetype expected) { table.resize(capacityFor(size_t(expected))); }

    /// The slot of key: its first entry's, or an empty one for it.
    Slot &slot(QStringView key)
    {
        const size_t mask = table.size() - 1;
        for (size_t i = size_t(qHash(key)) & mask;; i = (i + 1) & mask) {
            Slot &entry = table[i];
            if (entry.line == 0 || entry.key == key)
                return entry;
        }
    }

    /// Fills key's empty slot (from slot()).
    void fill(Slot &empty, QStringView key, QStringView value, int line)
    {
        empty = {key, value, line};
        if (++used * 2 > table.size())
            grow();
    }

    int lineOf(QStringView key) { return slot(key).line; }
    const std::vector<Slot> &all() const { return table; }

private:
    static size_t capacityFor(size_t entries)
    {
        size_t capacity = 16;
        while (capacity < entries * 2 + 2)
            capacity *= 2;
        return capacity;
    }

    void grow()
    {
        const std::vector<Slot> old =
            std::exchange(table, std::vector<Slot>(capacityFor(used * 2)));
        for (const Slot &entry : old) {
            if (entry.line != 0)
                slot(entry.key) = entry;
        }
    }

    std::vector<Slot> table;
    size_t used = 0;
};

#endif // EVYRFIRSTSEEN_H
