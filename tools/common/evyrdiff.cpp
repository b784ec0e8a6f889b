#include "evyrdiff.h"

#include <QPair>
#include <QVector>

#include <algorithm>

QString EVyrDiff::unified(const QStringList &a, const QStringList &b, bool aEnds, bool bEnds)
{
    const int n = int(a.size());
    const int m = int(b.size());
    // A last line without its line end is another line than the same text with one: the
    // change is shown, and the patch puts the line end in or takes it out.
    const auto same = [&](int x, int y) {
        return a.at(x) == b.at(y) && (x + 1 < n || aEnds) == (y + 1 < m || bEnds);
    };
    const int max = n + m;
    QVector<int> v(2 * max + 2, 0);
    QVector<QVector<int>> trace;
    int found = -1;
    for (int d = 0; d <= max && found < 0; ++d) {
        trace.append(v);
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && v[max + k - 1] < v[max + k + 1])) ? v[max + k + 1]
                                                                             : v[max + k - 1] + 1;
            int y = x - k;
            while (x < n && y < m && same(x, y)) {
                ++x;
                ++y;
            }
            v[max + k] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    // Walk back to the edit script: ' ' kept, '-' from a, '+' from b.
    QVector<QPair<char, int>> script; // (op, index in a or b)
    int x = n;
    int y = m;
    for (int d = found; d > 0; --d) {
        const QVector<int> &pv = trace.at(d);
        const int k = x - y;
        const bool down = k == -d || (k != d && pv[max + k - 1] < pv[max + k + 1]);
        const int prevK = down ? k + 1 : k - 1;
        const int prevX = pv[max + prevK];
        const int prevY = prevX - prevK;
        while (x > prevX && y > prevY) {
            script.prepend({' ', --x});
            --y;
        }
        if (down)
            script.prepend({'+', --y});
        else
            script.prepend({'-', --x});
    }
    while (x > 0) {
        script.prepend({' ', --x});
        --y;
    }

    // Hunks of three lines of context.
    QString out;
    const int context = 3;
    int i = 0;
    while (i < script.size()) {
        if (script.at(i).first == ' ') {
            ++i;
            continue;
        }
        int start = std::max(0, i - context);
        int end = i;
        int lastChange = i;
        while (end < script.size() && end - lastChange <= 2 * context) {
            if (script.at(end).first != ' ')
                lastChange = end;
            ++end;
        }
        end = std::min<int>(int(script.size()), lastChange + context + 1);
        int aStart = 0;
        int bStart = 0;
        for (int j = 0; j < start; ++j) {
            aStart += script.at(j).first != '+';
            bStart += script.at(j).first != '-';
        }
        int aCount = 0;
        int bCount = 0;
        QString body;
        for (int j = start; j < end; ++j) {
            const char op = script.at(j).first;
            const QString &text = op == '+' ? b.at(script.at(j).second) : a.at(script.at(j).second);
            body += QLatin1Char(op) + text + QLatin1Char('\n');
            aCount += op != '+';
            bCount += op != '-';
            // (A kept line holds its index in a; it is the last of b exactly when it is the last
            // of a, and it ends the same in both.)
            const bool lastOfA = op != '+' && script.at(j).second == n - 1;
            const bool lastOfB = op == '+' && script.at(j).second == m - 1;
            if ((op != '+' && lastOfA && !aEnds) || (lastOfB && !bEnds))
                body += QLatin1String("\\ No newline at end of file\n");
        }
        out += QStringLiteral("@@ -%1,%2 +%3,%4 @@\n")
                   .arg(aCount ? aStart + 1 : aStart)
                   .arg(aCount)
                   .arg(bCount ? bStart + 1 : bStart)
                   .arg(bCount)
            + body;
        i = end;
    }
    return out;
}
