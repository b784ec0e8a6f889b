/*
    Reads the entries of a property-list agent file (a compiled binary plist, "bplist00", or an
    XML plist) with libplist, to show what Apple reads from a file the module reads nothing
    from.
*/
#ifndef EVYRPLISTREADER_H
#define EVYRPLISTREADER_H

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

class EVyrPlistReader
{
public:
    struct Result
    {
        bool ok = false; ///< the bytes are a property list holding a dictionary
        /// Key and value; a value that is not a string reads "<not a string>".
        QVector<QPair<QString, QString>> entries;
    };

    static Result read(const QByteArray &bytes);
};

#endif // EVYRPLISTREADER_H
