#include "evyrdiff.h"

#include <QHash>
#include <QVector>

#include <algorithm>

namespace {

// Myers' algorithm in linear space over lines given as numbers (equal numbers for equal
// lines): the middle snake of each part splits it in two of about half its edit distance, so
// memory is O(n + m) and the recursion O(log d) deep. Past a cost of limit in one part, its
// split is the point furthest along instead, as diff does: still a valid edit script, found in
// bounded time. Marks each line of a that goes and each line of b that comes.
class Differ
{
public:
    Differ(const QVector<int> &a, const QVector<int> &b)
        : m_a(a)
        , m_b(b)
        , m_removed(a.size(), false)
        , m_added(b.size(), false)
    {
        const int bound = (int(a.size()) + int(b.size())) / 2 + 2;
        m_forward.resize(2 * bound + 1);
        m_backward.resize(2 * bound + 1);
        m_offset = bound;
    }

    void compare(int aLow, int aHigh, int bLow, int bHigh)
    {
        while (aLow < aHigh && bLow < bHigh && m_a.at(aLow) == m_b.at(bLow)) {
            ++aLow;
            ++bLow;
        }
        while (aLow < aHigh && bLow < bHigh && m_a.at(aHigh - 1) == m_b.at(bHigh - 1)) {
            --aHigh;
            --bHigh;
        }
        if (aLow == aHigh || bLow == bHigh) {
            std::fill(m_removed.begin() + aLow, m_removed.begin() + aHigh, true);
            std::fill(m_added.begin() + bLow, m_added.begin() + bHigh, true);
            return;
        }
        int x = 0;
        int y = 0;
        split(aLow, aHigh, bLow, bHigh, &x, &y);
        compare(aLow, x, bLow, y);
        compare(x, aHigh, y, bHigh);
    }

    const QVector<bool> &removed() const { return m_removed; }
    const QVector<bool> &added() const { return m_added; }

private:
    static constexpr int limit = 4096;

    // A point on an edit path of the part, strictly inside it, with at most half its distance
    // on either side when that is within limit. The part's ends differ (compare() trimmed
    // them), so its distance is at least 2.
    void split(int aLow, int aHigh, int bLow, int bHigh, int *splitX, int *splitY)
    {
        const int n = aHigh - aLow;
        const int m = bHigh - bLow;
        const int delta = n - m;
        const bool odd = delta % 2 != 0;
        int *forward = m_forward.data() + m_offset;
        int *backward = m_backward.data() + m_offset;
        forward[1] = 0;
        backward[1] = 0;
        for (int d = 0; d <= (n + m + 1) / 2; ++d) {
            for (int k = -d; k <= d; k += 2) {
                int x = (k == -d || (k != d && forward[k - 1] < forward[k + 1]))
                    ? forward[k + 1]
                    : forward[k - 1] + 1;
                int y = x - k;
                const int startX = x;
                const int startY = y;
                while (x < n && y < m && m_a.at(aLow + x) == m_b.at(bLow + y)) {
                    ++x;
                    ++y;
                }
                forward[k] = x;
                const int c = delta - k; // the same diagonal, counted from the end
                if (odd && c >= -(d - 1) && c <= d - 1 && x + backward[c] >= n) {
                    *splitX = aLow + startX;
                    *splitY = bLow + startY;
                    return;
                }
            }
            for (int k = -d; k <= d; k += 2) {
                int x = (k == -d || (k != d && backward[k - 1] < backward[k + 1]))
                    ? backward[k + 1]
                    : backward[k - 1] + 1;
                int y = x - k;
                while (x < n && y < m && m_a.at(aHigh - 1 - x) == m_b.at(bHigh - 1 - y)) {
                    ++x;
                    ++y;
                }
                backward[k] = x;
                const int c = delta - k;
                if (!odd && c >= -d && c <= d && x + forward[c] >= n) {
                    *splitX = aHigh - x;
                    *splitY = bHigh - y;
                    return;
                }
            }
            if (d >= limit) {
                // The forward point furthest along, inside the part.
                int bestX = n / 2;
                int bestY = m / 2;
                for (int k = -d; k <= d; k += 2) {
                    const int x = std::min(forward[k], n);
                    const int y = std::min(x - k, m);
                    if (x >= 0 && y >= 0 && x + y > bestX + bestY && x + y < n + m) {
                        bestX = x;
                        bestY = y;
                    }
                }
                *splitX = aLow + bestX;
                *splitY = bLow + bestY;
                return;
            }
        }
        *splitX = aLow + n / 2; // not reached: the paths meet by d = (n + m + 1) / 2
        *splitY = bLow + m / 2;
    }

    const QVector<int> &m_a;
    const QVector<int> &m_b;
    QVector<bool> m_removed;
    QVector<bool> m_added;
    QVector<int> m_forward;
    QVector<int> m_backward;
    int m_offset = 0;
};

// Which lines of a go and which of b come. Lines are numbered first; a line found in only one
// of the texts is in no common run, so it is marked at once and only the others are diffed
// (which leaves a stamp's appended entries and changed lines out of the search).
void changes(const QStringList &a, const QStringList &b, bool aEnds, bool bEnds,
             QVector<bool> *removed, QVector<bool> *added)
{
    // A last line without its line end is another line than the same text with one: the
    // change is shown, and the patch puts the line end in or takes it out.
    QHash<QString, int> numbers;
    QHash<QString, int> unendedNumbers;
    int next = 0;
    const auto numbered = [&](const QStringList &lines, bool ends) {
        QVector<int> result(lines.size());
        for (int i = 0; i < lines.size(); ++i) {
            QHash<QString, int> &table = i + 1 == lines.size() && !ends ? unendedNumbers : numbers;
            auto number = table.find(lines.at(i));
            if (number == table.end())
                number = table.insert(lines.at(i), next++);
            result[i] = *number;
        }
        return result;
    };
    const QVector<int> aNumbers = numbered(a, aEnds);
    const QVector<int> bNumbers = numbered(b, bEnds);
    QVector<bool> inA(next, false);
    QVector<bool> inB(next, false);
    for (int number : aNumbers)
        inA[number] = true;
    for (int number : bNumbers)
        inB[number] = true;
    // The lines of each text found in the other, and where each stands.
    QVector<int> aShared;
    QVector<int> aAt;
    QVector<int> bShared;
    QVector<int> bAt;
    for (int i = 0; i < aNumbers.size(); ++i) {
        if (inB.at(aNumbers.at(i))) {
            aShared.append(aNumbers.at(i));
            aAt.append(i);
        }
    }
    for (int i = 0; i < bNumbers.size(); ++i) {
        if (inA.at(bNumbers.at(i))) {
            bShared.append(bNumbers.at(i));
            bAt.append(i);
        }
    }
    Differ differ(aShared, bShared);
    differ.compare(0, int(aShared.size()), 0, int(bShared.size()));
    removed->fill(true, aNumbers.size());
    added->fill(true, bNumbers.size());
    for (int i = 0; i < aShared.size(); ++i)
        (*removed)[aAt.at(i)] = differ.removed().at(i);
    for (int i = 0; i < bShared.size(); ++i)
        (*added)[bAt.at(i)] = differ.added().at(i);
}

struct Step
{
    char op; ///< ' ' kept, '-' from a, '+' from b
    int index; ///< in a, or in b for '+'
};

// The edit script of lines removed from a (n lines) and added from b (m lines), each
// change's removed lines before its added ones, as diff -u has them.
QVector<Step> editScript(int n, int m, const QVector<bool> &removed, const QVector<bool> &added)
{
    QVector<Step> script;
    script.reserve(n + m);
    for (int x = 0, y = 0; x < n || y < m;) {
        if (x < n && removed.at(x))
            script.append({'-', x++});
        else if (y < m && added.at(y))
            script.append({'+', y++});
        else {
            script.append({' ', x++});
            ++y;
        }
    }
    return script;
}

// The lines of script's steps from start to end, each with its mark; aCount and bCount get how
// many of a's and of b's lines they show.
QString hunkLines(const QVector<Step> &script, int start, int end, const QStringList &a,
                  const QStringList &b, bool aEnds, bool bEnds, int *aCount, int *bCount)
{
    const int n = int(a.size());
    const int m = int(b.size());
    QString body;
    for (int j = start; j < end; ++j) {
        const char op = script.at(j).op;
        const QString &text = op == '+' ? b.at(script.at(j).index) : a.at(script.at(j).index);
        body += QLatin1Char(op) + text + QLatin1Char('\n');
        *aCount += op != '+';
        *bCount += op != '-';
        // (A kept line holds its index in a; it is the last of b exactly when it is the last
        // of a, and it ends the same in both.)
        const bool lastOfA = op != '+' && script.at(j).index == n - 1;
        const bool lastOfB = op == '+' && script.at(j).index == m - 1;
        if ((lastOfA && !aEnds) || (lastOfB && !bEnds))
            body += QLatin1String("\\ No newline at end of file\n");
    }
    return body;
}

} // namespace

QString EVyrDiff::unified(const QStringList &a, const QStringList &b, bool aEnds, bool bEnds)
{
    const int n = int(a.size());
    const int m = int(b.size());
    QVector<bool> removed;
    QVector<bool> added;
    changes(a, b, aEnds, bEnds, &removed, &added);
    const QVector<Step> script = editScript(n, m, removed, added);
    // Hunks of three lines of context; aLine and bLine count the lines before step i.
    QString out;
    const int context = 3;
    const int size = int(script.size());
    int i = 0;
    int aLine = 0;
    int bLine = 0;
    const auto advance = [&](int to) {
        for (; i < to; ++i) {
            aLine += script.at(i).op != '+';
            bLine += script.at(i).op != '-';
        }
    };
    while (i < size) {
        if (script.at(i).op == ' ') {
            advance(i + 1);
            continue;
        }
        const int start = std::max(0, i - context);
        int end = i;
        int lastChange = i;
        while (end < size && end - lastChange <= 2 * context) {
            if (script.at(end).op != ' ')
                lastChange = end;
            ++end;
        }
        end = std::min(size, lastChange + context + 1);
        // Back to the hunk's first line of context, which the loop above passed over kept.
        for (int j = i - 1; j >= start; --j) {
            aLine -= script.at(j).op != '+';
            bLine -= script.at(j).op != '-';
        }
        const int aStart = aLine;
        const int bStart = bLine;
        int aCount = 0;
        int bCount = 0;
        const QString body = hunkLines(script, start, end, a, b, aEnds, bEnds, &aCount, &bCount);
        out += QStringLiteral("@@ -%1,%2 +%3,%4 @@\n")
                   .arg(aCount ? aStart + 1 : aStart)
                   .arg(aCount)
                   .arg(bCount ? bStart + 1 : bStart)
                   .arg(bCount)
            + body;
        aLine = aStart + aCount;
        bLine = bStart + bCount;
        i = end;
    }
    return out;
}
