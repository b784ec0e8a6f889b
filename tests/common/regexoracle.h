/*
    The entry rule of InfoPlist.strings agent files, run literally: the expression
    ".*" *= *".*"; with MultilineOption, a global match over the whole text, each match split
    at the double quote and used only when it yields five parts.

    It is the reference the entry scanner is held against. It holds only within the reach of
    the regular-expression engine: on long ill-formed lines the engine stops at its match
    limit, the global match ends there, and the entries after that line are lost. It also
    finds nothing in text that is not valid UTF-16.
*/
#ifndef REGEXORACLE_H
#define REGEXORACLE_H

#include "evyrentryscanner.h"

#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

using EntryList = QVector<QPair<QString, QString>>;

/// The expression exactly as the rule builds it: no pattern options, then MultilineOption.
inline QRegularExpression entryExpression()
{
    QRegularExpression expression(QStringLiteral("\".*\" *= *\".*\";"));
    expression.setPatternOptions(QRegularExpression::MultilineOption);
    return expression;
}

inline EntryList regexEntries(const QString &text, const QRegularExpression &expression)
{
    EntryList entries;
    QRegularExpressionMatchIterator matches = expression.globalMatch(text);
    while (matches.hasNext()) {
        const QStringList parts = matches.next().captured(0).split(QLatin1Char('"'));
        if (parts.size() == 5)
            entries.append(qMakePair(parts.at(1), parts.at(3)));
    }
    return entries;
}

/// With the expression compiled anew, as the rule does on every call.
inline EntryList regexEntries(const QString &text)
{
    return regexEntries(text, entryExpression());
}

/// The entries the scanner finds, in the same form.
inline EntryList scannerEntries(const QString &text)
{
    EntryList entries;
    EVyrEntryScanner scanner(text);
    QStringView key;
    QStringView value;
    while (scanner.nextEntry(&key, &value))
        entries.append(qMakePair(key.toString(), value.toString()));
    return entries;
}

#endif // REGEXORACLE_H
