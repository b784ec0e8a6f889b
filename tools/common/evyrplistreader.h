/*
    Reads the entries of a property-list agent file (a compiled binary plist, "bplist00", or an
    XML plist) with libplist, to show what Apple reads from a file the module reads nothing
    from.
*/
#ifndef EVYRPLISTREADER_H
#define EVYRPLISTREADER_H

#include "evyrplistdepth.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

class EVyrPlistReader
{
public:
    struct Result
    {
        bool ok = false; ///< the bytes are a property list holding a dictionary
        /// Within when the list was read; otherwise why it was not read at all (ok is then
        /// false): too deep, a loop, too large, or damaged (damage says how).
        EVyrPlistDepth::Verdict unread = EVyrPlistDepth::Within;
        /// What is wrong with a damaged binary list, or with one that libplist cannot read.
        QString damage;
        /// What the top object of a list that was read is when it is no dictionary: "a
        /// string", "an array", ...; empty for a dictionary.
        QString topKind;
        /// Key and value; a value that is not a string reads "<not a string>".
        QVector<QPair<QString, QString>> entries;
    };

    static Result read(const QByteArray &bytes);

    /// The whole property list (binary or XML) as plain values: a dictionary as a QVariantMap,
    /// an array as a QVariantList, data as a QByteArray, a string, a bool, an integer
    /// (qlonglong), a real (double), a date (its text). An invalid QVariant for bytes that are
    /// no property list, or one that EVyrPlistDepth::check() refuses.
    static QVariant readTree(const QByteArray &bytes);
};

#endif // EVYRPLISTREADER_H
