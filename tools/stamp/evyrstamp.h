/*
    Writes a partner's agent entries into the agent files of a bundle, and takes them out.

    A stamp is planned whole before anything is written: every agent file is read as the module
    reads it, each line the module reads as an entry of a key being written gets the new value
    in place, missing keys are appended as one "key" = "value"; line each, and everything else
    keeps its bytes. Then each file is written whole or not at all (EVyrSafeWrite: a synced
    temporary file beside it, renamed over it), the bundle is read back through the module's own
   dealer (and data center), and on any difference from what was asked every file is put back as it
   was.
*/
#ifndef EVYRSTAMP_H
#define EVYRSTAMP_H

#include "evyragentfile.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <functional>

class EVyrSafeWrite;

namespace EVyrStamp {

/// The entries of one partner: for every language, then per language code.
struct Agent
{
    QMap<QString, QString> all;
    QMap<QString, QMap<QString, QString>> languages;
};

struct Options
{
    QStringList languages; ///< language codes; empty: every table folder in the bundle
    bool fix = false; ///< also rewrite the lines that would shadow the new values
    bool merge = false; ///< keep reserved keys the partner does not give
    bool followLinks = false; ///< write through links that stay inside the bundle
    QString bundle; ///< the bundle's real path, the bounds of every write (resources: empty)
    /// Sync each changed file's folder after its rename. A batch leaves it out in the work
    /// copy, which is renamed into place whole once it reads back (the files themselves
    /// are synced in any case).
    bool syncFolders = true;
    bool dryRun = false; ///< print the change as a diff, write nothing
    bool hasConfiguration = false;
    QVariantMap configuration; ///< read back through the data center too, where given
};

/// One agent file's change.
struct FilePlan
{
    QString code; ///< the language code; empty for a folder the module never reads
    QString path;
    bool exists = false;
    QByteArray before; ///< the file's bytes (empty when it does not exist)
    EVyrAgentFile file; ///< the file as it is to be
    QMap<QString, QString> entries; ///< what the module must read afterwards
    QStringList removed; ///< keys neither the module nor Apple may read any more
    /// Keys the module reads from now on, as Apple does: an entry a fix left alone on its
    /// line when it took another partner's out.
    QStringList exposed;
    QStringList notes; ///< shadowing lines, reported
    bool deletes = false; ///< rm: the file put created goes again, nothing else left in it
};

/// The first line of an agent file that put creates: rm takes such a file out again when
/// nothing else is left in it.
inline QString createdMark()
{
    return QStringLiteral("/* Written by evyr-stamp put; evyr-stamp rm removes the file "
                          "again. */");
}

/// One partner of a partner list, and why it cannot be stamped (empty when it can).
struct Partner
{
    QString name;
    Agent agent;
    QString problem;
    bool nameProblem = false; ///< the problem is the name's (no folder name, given twice)
};

/// What in a key or value an agent file cannot carry so that the module and Apple read the
/// same text (a double quote, a line break, a backslash, a control character, a lone
/// surrogate), in words; empty when it can carry it.
QString uncarriable(const QString &text);

/// Parses an agent object ({"all": {...}, "languages": {"cn": {...}}}). False, with the
/// reason, for anything else, a value that is not a string, or an unknown language code.
bool parseAgent(const QJsonObject &object, Agent *agent, QString *error);
/// Parses a partner list ({"partners": [{"name": ..., "all": ..., ...}, ...]}): every
/// partner is checked (a name of one path component, given once; its data as parseAgent
/// takes it), and one that fails says why. False, with the reason, without the list.
bool parsePartners(const QJsonObject &document, QVector<Partner> *partners, QString *error);
/// Whether every partner's name can be its folder beside the others' and the bundle's
/// copy (one folder name, given once, not only in letter case, not the bundle's own name,
/// nor "." or ".."). False, with the first that cannot and what to do.
bool checkNames(const QVector<Partner> &partners, const QString &bundleName, QString *error);

/// Plans the stamp of agent into the bundle's resources. False, with the reason, when
/// something cannot be written safely (a key or value the entry rule cannot carry, a
/// property list in the way, an unknown language, ...); nothing is written then. notes
/// gets what is left out (languages the bundle does not have). With each, every plan goes
/// to it as soon as it is made, in place of plans (left empty): a caller that handles one
/// file at a time holds one plan at a time.
bool planPut(const QString &resources, const Agent &agent, const Options &options,
             QVector<FilePlan> *plans, QStringList *notes, QString *error,
             const std::function<void(FilePlan *)> &each = {});
/// Plans the removal of keys (every reserved key when empty).
bool planRemove(const QString &resources, const QStringList &keys, const Options &options,
                QVector<FilePlan> *plans, QString *error);

/// Writes the plans, each file whole (a synced, checked temporary file renamed over it),
/// reads the bundle back and compares; puts every file back as it was on any failure.
/// False, with the system's reason, when the bundle is as it was before (or, where a file
/// could not be put back, with that file named).
bool apply(const QString &resources, const QVector<FilePlan> &plans, const Options &options,
           QString *error);

/// What the module reads back from a written plan's file, against what was asked: one
/// message per difference, none when the bundle reads as planned. The file's bytes are read
/// through written (the write that changed it) where given, else from its path.
QStringList readBack(const QString &resources, const FilePlan &plan, const Options &options,
                     EVyrSafeWrite *written = nullptr);

/// The folder no write leaves: the bundle's real path, or resources where none is given.
QString bounds(const QString &resources, const Options &options);

/// With a host configuration and an agent that applies: each link of entries that the
/// data center answers otherwise for language code, one message each naming path.
QStringList dataCenterDifferences(const QString &resources, const QString &code,
                                  const QString &path, const QMap<QString, QString> &entries,
                                  const Options &options);

/// Whether writing plan changes its file.
bool changes(const FilePlan &plan);

/// The plans as a unified diff per changed file.
QString diff(const QVector<FilePlan> &plans);
} // namespace EVyrStamp

#endif // EVYRSTAMP_H
