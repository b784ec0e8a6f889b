/*
    A unified diff of two texts given as lines, as diff -u writes its hunks (three lines of
    context, "\\ No newline at end of file" after a last line without a line end), found with
    Myers' algorithm in linear space: quick where the texts differ little, and memory in
    proportion to the lines however much they differ.
*/
#ifndef EVYRDIFF_H
#define EVYRDIFF_H

#include <QString>
#include <QStringList>

class EVyrDiff
{
public:
    /// The hunks that turn lines a into lines b ("@@ -1,3 +1,4 @@" and the lines), without
    /// file headers; empty when both are equal. aEnds and bEnds say whether the last line of
    /// each has a line end.
    static QString unified(const QStringList &a, const QStringList &b, bool aEnds = true,
                           bool bEnds = true);
};

#endif // EVYRDIFF_H
