/*
    A bundle's signature seal as it stands on disk: Contents/_CodeSignature/CodeResources
    lists every sealed file of the bundle with its hash (files2: SHA-256 in hash2; the older
    files: SHA-1), paths relative to Contents, and the rules that say which files it seals. Set
    beside the files on disk, it tells whether a file is still the one that was signed, and
    whether the bundle holds a file the seal does not cover. Read on any system; it is no proof
    of a valid signature, which only codesign on a Mac can check.
*/
#ifndef EVYRSEAL_H
#define EVYRSEAL_H

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariantMap>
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

    /// One file of the bundle that breaks its seal.
    struct Break
    {
        QString path; ///< absolute
        State state = Modified;
        QString why; ///< in a few words ("the seal lists another hash")
    };
    /// Every file that breaks the seal, the whole of it as codesign --verify checks it: each
    /// entry of files2 (under rules2) and of files (under rules) present with its hash (a link
    /// with its target, nested code present), unless optional; no file on disk that the rules
    /// of the newest listing (files2's where the seal has it) seal and it does not list; nothing in
    /// the bundle's root but Contents. The seal itself, a stapled ticket (Contents/CodeResources)
    /// and the main executable (whose code signature covers it) are outside it. Sorted by path,
    /// each file once; empty when unsigned.
    QVector<Break> brokenFiles() const;
    /// The bundle's main executable: Contents/MacOS/<CFBundleExecutable>, or the bundle's
    /// name where its Info.plist does not say.
    QString mainExecutable() const;
    /// The seal file's path.
    QString sealPath() const { return m_contents + QLatin1String("/_CodeSignature/CodeResources"); }
    /// The bundle's Contents folder.
    QString contents() const { return m_contents; }

private:
    struct Listed
    {
        QByteArray sha256; ///< empty when only SHA-1 is listed
        QByteArray sha1;
        QString symlink; ///< a link's target, for a link's entry
        bool isLink = false;
        bool nested = false; ///< nested code, by its code directory hash (cdhash)
        bool optional = false;
    };
    struct Rule
    {
        QRegularExpression pattern;
        bool omit = false;
        bool optional = false;
        bool nested = false;
        double weight = 1;
    };
    /// One list of sealed files with the rules it was made under: files2 and rules2, or the
    /// older files and rules.
    struct Listing
    {
        QHash<QString, Listed> files;
        QVector<Rule> rules;
    };

    static Listing readListing(const QVariantMap &files, const QVariantMap &rules);
    static const Rule *ruleFor(const QVector<Rule> &rules, const QString &relative);
    void checkListing(const Listing &listing, const QStringList &onDisk,
                      QMap<QString, Break> *broken) const;
    bool covered(const QString &relative) const;
    QString relativePath(const QString &path) const;

    QString m_contents;
    bool m_signed = false;
    QString m_unread;
    QHash<QString, Listed> m_files;
    QVector<Rule> m_rules;
    QVector<Listing> m_listings; ///< files2's first, where the seal has it
};

#endif // EVYRSEAL_H
