/*
    A bundle's signature seal as it stands on disk: Contents/_CodeSignature/CodeResources
    lists every sealed file of the bundle with its hash (files2: SHA-256 in hash2; the older
    files: SHA-1), paths relative to Contents. Set beside the files on disk, it tells whether an
    agent file is still the one that was signed. Read on any system; it is no proof of a valid
    signature, which only codesign on a Mac can check.
*/
#ifndef EVYRSEAL_H
#define EVYRSEAL_H

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class EVyrSeal
{
public:
    enum State {
        Unsigned, ///< the bundle has no seal
        Sealed, ///< listed, and the file's hash is the listed one
        Modified, ///< listed, with another hash
        Added, ///< not listed, though the seal's rules cover it
        Missing, ///< listed, not on disk
    };

    /// The seal of the bundle whose resources directory is resources (its Contents folder is
    /// the parent). Unsigned when there is no readable CodeResources.
    static EVyrSeal ofResources(const QString &resources);

    bool isSigned() const { return m_signed; }
    /// Why the seal there is not read, when there is one the tools refuse ("a property list
    /// that expands to more than 1000000 values", ...); empty otherwise.
    QString unreadReason() const { return m_unread; }
    /// The state of the file at path (inside the bundle's Contents folder).
    State stateOf(const QString &path) const;
    /// Whether the file at path breaks the seal as codesign verifies it: modified, added, or
    /// missing though its entry is not marked optional. Never for an unsigned bundle.
    bool breaks(const QString &path) const;
    /// Whether the seal lists path with "optional": codesign then accepts it missing.
    bool isOptional(const QString &path) const;
    /// Every file the seal lists, as absolute paths, sorted.
    QStringList listedFiles() const;
    /// The agent files of the bundle at resources that break the seal (modified, added, or
    /// missing unless marked optional), with their states, sorted: those of every language
    /// folder on disk and those the seal lists in folders since removed. Empty when unsigned.
    QVector<QPair<QString, State>> brokenAgentFiles(const QString &resources) const;
    static QString stateName(State state);
    /// The seal file's path.
    QString sealPath() const { return m_contents + QLatin1String("/_CodeSignature/CodeResources"); }

private:
    struct Listed
    {
        QByteArray sha256; ///< empty when only SHA-1 is listed
        QByteArray sha1;
        bool optional = false;
    };
    struct Rule
    {
        QString pattern;
        bool omit = false;
        double weight = 1;
    };

    bool covered(const QString &relative) const;
    QString relativePath(const QString &path) const;

    QString m_contents;
    bool m_signed = false;
    QString m_unread;
    QHash<QString, Listed> m_files;
    QVector<Rule> m_rules;
};

#endif // EVYRSEAL_H
