/*
    How deep a property list nests and how many values it expands to, found without recursion
    and before libplist reads it: libplist reads both forms recursively, so a list nested tens
    of thousands of levels deep (a few hundred kilobytes) would overflow the stack of the
    process that reads it, and it copies every object each time a binary list refers to it, so
    that a list of a hundred bytes whose objects each refer twice to the next expands to
    billions of values.
*/
#ifndef EVYRPLISTDEPTH_H
#define EVYRPLISTDEPTH_H

#include <QByteArray>
#include <QString>

namespace EVyrPlistDepth {

/// The deepest nesting the tools read: far deeper than any agent file or seal, and far
/// shallower than what overflows a thread's stack.
constexpr int limit = 512;
/// The most values (containers, keys and leaves, an object counted each time it is referred
/// to) a binary list may expand to: far more than any agent file or seal holds, and far fewer
/// than what takes libplist more than a fraction of a second.
constexpr quint64 valueLimit = 1000000;

/// What the check finds.
enum Verdict {
    Within, ///< nested at most limit levels deep, and at most valueLimit values
    TooDeep, ///< nested deeper than limit levels
    Loop, ///< a binary list whose objects hold themselves
    TooLarge, ///< a binary list that expands to more than valueLimit values
    Damaged, ///< a binary list whose trailer, offsets or references cannot be followed
};

struct Check
{
    Verdict verdict = Within;
    /// For Damaged: what is wrong, in a few words ("its trailer names top object 9 of 3").
    QString damage;
    /// For a binary list found Within: the values it expands to.
    quint64 values = 0;
};

/// The check of the property list in bytes, binary ("bplist00") or XML (where only the depth
/// is bounded: an XML list names every value it holds). Takes time linear in the size of
/// bytes.
Check check(const QByteArray &bytes, int limit = EVyrPlistDepth::limit);

/// What check() found, in a few words after "a property list": "nested deeper than 512
/// levels", "damaged: its trailer ...", "that holds no dictionary" for a list found Within.
QString describe(const Check &check);

/// Whether check() finds the list Within.
inline bool within(const QByteArray &bytes, int limit = EVyrPlistDepth::limit)
{
    return check(bytes, limit).verdict == Within;
}

} // namespace EVyrPlistDepth

#endif // EVYRPLISTDEPTH_H
