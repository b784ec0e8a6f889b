/*
 * Turns the entries of a successful read into per-line tables in one pass, so that looking up a
 * line needs no search.
 */
#include "evyrstringsreader.h"

EVyrStringsReader::LineIndex::LineIndex(const Result &result)
    : entries(result.entries)
    , lines(result.ok ? result.lineCount + 2 : 0)
    , firstAt(lines, -1)
    , countAt(lines, 0)
    , insideOf(lines, -1)
{
    if (!result.ok)
        return;
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries.at(i);
        if (firstAt[entry.line] < 0)
            firstAt[entry.line] = i;
        ++countAt[entry.line];
        for (int line = entry.line + 1; line <= entry.lastLine && line < lines; ++line)
            insideOf[line] = i;
    }
}

QVector<EVyrStringsReader::Entry> EVyrStringsReader::LineIndex::startingOn(int line) const
{
    const int count = countOn(line);
    // The parser appends entries in file order, so those starting on one line are adjacent.
    return count ? entries.mid(firstAt[line], count) : QVector<Entry>();
}
