/*
    What a batch made, kept beside each partner's copy (OUT/<partner>/<bundle>.evyr-build.json,
    outside the bundle and so outside its seal) and written last, whole: the tool's version,
    the digests of the source bundle, of the partner's data and of the finished copy's files,
    the options that change the output, the languages stamped, and each shipping step with its
    result. A later --skip-existing keeps a copy only when its record says it would be made
    again the same way, and verify checks a build against what its record says was done.

    A digest covers a folder tree as it stands: every entry's relative path, kind, mode and
    content hash (a link as its target, never followed), in path order.
*/
#ifndef EVYRBUILDRECORD_H
#define EVYRBUILDRECORD_H

#include "evyrstamp.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

class EVyrBuildRecord
{
public:
    QString toolVersion;
    QString sourceDigest; ///< the source bundle's tree
    QString partnerDigest; ///< the partner's data
    QJsonObject options; ///< optionsOf() of the run that made it
    QStringList languages; ///< the codes stamped
    QString copyDigest; ///< the finished copy's tree, after every step
    QString signIdentity; ///< empty: not signed
    QString signVerdict; ///< "ok" when codesign --verify passed
    QString notarySubmission; ///< the notary service's submission id; empty: not notarized
    QString notaryStatus; ///< its answer ("Accepted")
    bool stapled = false;
    QString diskImage; ///< the disk image's path; empty: none
    QString diskImageDigest;
    /// The source's own entries: the keys that Apple reads in each of its agent files (by path
    /// inside Resources), those of no reserved key. A build holds these and its partner's.
    QMap<QString, QStringList> sourceKeys;
    /// The source's agent data by the module's reading, for each language (only for a run
    /// with --merge, whose builds keep it where the partner gives no value).
    EVyrStamp::Agent sourceAgent;
    /// What the run was asked to do to ship it (its --sign, --notarize and --dmg): a build
    /// needs those steps done, whatever a later verify asks.
    struct Asked
    {
        QString identity; ///< empty: no signing asked
        bool notarize = false;
        bool dmg = false;
    } asked;

    /// Where the record of the bundle at bundle lives.
    static QString pathFor(const QString &bundle);
    /// Reads the record of bundle. False, with the reason, when there is none or it is not one.
    static bool read(const QString &bundle, EVyrBuildRecord *record, QString *error);
    /// Writes the record of bundle whole (a synced temporary file renamed over it).
    bool write(const QString &bundle, QString *error) const;

    QJsonObject toJson() const;
    static EVyrBuildRecord fromJson(const QJsonObject &object);

    /// A regular file as a tree digest saw it: where it is stored, its size and change time
    /// (which every write to it moves on, and nothing can set back), and its digest.
    struct FileState
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 changed = 0; ///< the change time, in nanoseconds
        QByteArray digest;
    };
    using FileStates = QHash<QString, FileState>; ///< by path relative to the tree

    /// The digest of the folder tree at path. Empty, with the reason, when a file cannot be
    /// read. A file that known holds as it stands now (the same device, inode, size and change
    /// time) is taken at its digest there, unread; seen, where given, gets every file's state.
    static QString treeDigest(const QString &path, QString *error,
                              const FileStates *known = nullptr, FileStates *seen = nullptr);
    /// The states of the files of the tree at path that are copies of those of source, as
    /// made just now: each with its source's digest. (A copy that then changes moves on its
    /// change time, and is read again.)
    static FileStates copiedStates(const QString &path, const FileStates &source);
    /// The SHA-256 of a file's bytes, in hex. Empty, with the reason, when it cannot be read.
    static QString fileDigest(const QString &path, QString *error);
    /// The digest of a partner's data (its keys and values, every language).
    static QString partnerDigestOf(const EVyrStamp::Agent &agent);
    /// The options of a run that change what it makes.
    static QJsonObject optionsOf(const EVyrStamp::Options &options);

    /// Why a copy with this record is not what a run with want would make, in a few words
    /// ("the source changed", "not signed"); empty when it is.
    QString differenceFrom(const EVyrBuildRecord &want) const;
    /// The tool's version, as records carry it.
    static QString currentToolVersion();
};

#endif // EVYRBUILDRECORD_H
