/*
    Sets Apple's reading of an agent file beside the module's and reports where they differ,
    with a severity:

    - error: the agent data is not what the file says to a person or to Apple: a reserved key
      (or its letter-case variant) that Apple reads but the module ignores or reads
      differently, a reserved-key entry the module reads from inside a comment, HasAgent other
      than "1", a link key whose value is not a web address, a property list holding reserved
      keys, a file Apple rejects whole, cannot decode, or stops reading before its end, an
      entry after that stop, a file the module cannot open;
    - warning: any other entry the module reads from inside a comment, a key set again with
      another value, a reserved key in other letter case, an extra key holding another kind of
      address (file:, javascript:, scheme://), text the file's encoding garbles;
    - note: everything harmless for the agent data (an app's own entries that the module
      passes over or reads with their escapes kept, a file without entries).

    Line findings name the first line of the entry and, where one reads an entry there, what
    Apple and the module read.
*/
#ifndef EVYRAGENTLINT_H
#define EVYRAGENTLINT_H

#include "evyrsafefile.h"

#include <QString>
#include <QVector>

class EVyrAgentLint
{
public:
    enum Severity { Note, Warning, Error };

    struct Reading
    {
        bool present = false;
        QString key;
        QString value;
    };

    struct Finding
    {
        int line = 0; ///< 0 for a finding about the whole file
        Severity severity = Note;
        QString code; ///< a stable identifier, such as "commented-entry"
        QString message; ///< what is wrong, and what to do
        Reading apple; ///< what Apple reads there
        Reading module; ///< what the module reads there
    };

    /// The findings of an agent file's text as the module decodes it.
    static QVector<Finding> lintText(const QString &text);
    /// The same, with Apple's reading taken from appleText: the same characters with every
    /// CR kept, which the module's reader drops.
    static QVector<Finding> lintText(const QString &text, const QString &appleText);
    /// The same for a file that Apple cannot decode when notUtf8Line is not 0 (no byte-order
    /// mark, bytes that are not UTF-8 from that line on): Apple reads nothing of it.
    static QVector<Finding> lintText(const QString &text, const QString &appleText,
                                     int notUtf8Line);
    /// The findings of the agent file at path, its encoding and form included.
    static QVector<Finding> lintFile(const QString &path);
    /// The same for the bytes of an agent file already read (as EVyrSafeFile reads it).
    static QVector<Finding> lintBytes(const QByteArray &bytes);
    /// What Apple reads from an agent file's bytes: every entry in file order (a key set
    /// twice, twice), or nothing when it cannot decode the file or rejects it whole.
    struct AppleEntries
    {
        bool readable = true;
        QVector<QPair<QString, QString>> entries;
    };
    static AppleEntries appleEntries(const QByteArray &bytes);
    /// The finding for a file the module cannot open, with what to do about it.
    static Finding openFinding(const EVyrSafeFile::Outcome &outcome);

    /// Why jumpLinkAddress would not open the value of key, with what to do, for a message:
    /// on a reserved link key, any value but a web address (severity Error); on any other key,
    /// a value in the form of another kind of address (file:, javascript:, scheme://) or a web
    /// address with a user or password part (Warning). Empty for a value that opens, or that
    /// is no address (an app's own texts).
    static QString addressProblem(QStringView key, QStringView value, Severity *severity = nullptr);

    static QString severityName(Severity severity);
    /// Whether key is one the module reserves, or one in other letter case.
    static bool isReservedLike(const QString &key);
    /// The reserved key that key is, or is but for letter case ("buyurl": BuyURL); empty for
    /// any other key.
    static QString reservedFormOf(const QString &key);
};

#endif // EVYRAGENTLINT_H
