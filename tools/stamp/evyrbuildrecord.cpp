/*
 * Turns a build's facts into a JSON record next to the copy, reads it back, and finds the first
 * point on which a record and a wanted one differ. The digests of trees, files and partner data
 * are plain hex strings, so a comparison of records is a comparison of text. treeDigest() can hand
 * out the file states it saw; copiedStates() carries them over to a fresh copy, and a later
 * treeDigest() given them skips reading files that have not changed since. Failures come back as
 * false or an empty string, with the reason in *error.
 */
#include "evyrbuildrecord.h"

#include "evyrsafefile.h"
#include "evyrsafewrite.h"
#include "evyrversion.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Written as "format" and compared by read(). Raising it makes read() refuse the records written
// before, so their builds are made again.
const int recordFormat = 1;

// Goes by errno as it stands, so it has to be called before a later system call, such as close(),
// can replace the value.
QString reason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A SHA-256 digest becomes 64 lower-case digits, never an empty string, which leaves the empty
// string free to mean failure.
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Leaves digest empty: the caller fills it in, from a known state or by reading the file.
EVyrBuildRecord::FileState stateOf(const struct stat &status)
{
    EVyrBuildRecord::FileState state;
    state.device = quint64(status.st_dev);
    state.inode = quint64(status.st_ino);
    state.size = qint64(status.st_size);
#ifdef Q_OS_DARWIN
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. The cast comes
    // before the multiplication so that it is done in 64 bits. Only the field's name differs
    // between the platforms.
    state.changed = qint64(status.st_ctimespec.tv_sec) * 1000000000 + status.st_ctimespec.tv_nsec;
#else
    state.changed = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
#endif
    return state;
}

// The digest is left out on purpose: this decides whether the digest in one state may be used for
// the other, which has none yet.
bool sameFile(const EVyrBuildRecord::FileState &a, const EVyrBuildRecord::FileState &b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.changed == b.changed;
}

} // namespace

QString EVyrBuildRecord::currentToolVersion()
{
    return QStringLiteral(EVYR_VERSION);
}

// cleanPath() drops a trailing slash: "out/A.app/" gives "out/A.app.evyr-build.json". Without it
// the record would land inside the bundle and change the tree that it describes.
QString EVyrBuildRecord::pathFor(const QString &bundle)
{
    return QDir::cleanPath(bundle) + QLatin1String(".evyr-build.json");
}

// *record is assigned only on success, so after a false return it still holds what the caller had
// in it.
bool EVyrBuildRecord::read(const QString &bundle, EVyrBuildRecord *record, QString *error)
{
    const QString path = pathFor(bundle);
    QByteArray bytes;
    const EVyrSafeFile::Outcome outcome = EVyrSafeFile::readBytes(path, &bytes);
    if (!outcome.ok()) {
        *error = outcome.status == EVyrSafeFile::Missing
            ? path
                + QLatin1String(": no build record (the build was not made by this batch, or "
                                "its run ended before it was finished): make it again")
            : path + QLatin1String(": ") + EVyrSafeFile::describe(outcome);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // toInt() gives 0 for a format that is missing or not a number, which never equals
    // recordFormat, so such a file is refused like one of another format.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()
        || document.object().value(QLatin1String("format")).toInt() != recordFormat) {
        *error = path + QLatin1String(": not a build record of this tool: make the build again");
        return false;
    }
    *record = fromJson(document.object());
    return true;
}

// commit() runs only when prepare() has succeeded, so text that could not be prepared never takes
// the place of an earlier record.
bool EVyrBuildRecord::write(const QString &bundle, QString *error) const
{
    EVyrSafeWrite file(pathFor(bundle));
    return file.prepare(QJsonDocument(toJson()).toJson(QJsonDocument::Indented), error)
        && file.commit(error);
}

// The names used here and in fromJson() have to stay the same: a name changed on one side reads
// back as an empty value, with no error.
QJsonObject EVyrBuildRecord::toJson() const
{
    // An empty text is written as null, and toString() on a null gives an empty text again, so the
    // value survives the round trip.
    const auto orNull = [](const QString &text) {
        return text.isEmpty() ? QJsonValue() : QJsonValue(text);
    };
    QJsonObject steps {
        {QStringLiteral("stamped"),
         QJsonObject {{QStringLiteral("languages"), QJsonArray::fromStringList(languages)}}}};
    // A step that was not done is null and not an object of empty texts. The identity alone
    // decides here: a verdict without one is not written.
    steps.insert(QStringLiteral("signed"),
                 signIdentity.isEmpty() ? QJsonValue()
                                        : QJsonObject {{QStringLiteral("identity"), signIdentity},
                                                       {QStringLiteral("verify"), signVerdict}});
    // Either value is enough to write the step, so a submission that has no answer yet keeps its
    // id.
    steps.insert(QStringLiteral("notarized"),
                 notarySubmission.isEmpty() && notaryStatus.isEmpty()
                     ? QJsonValue()
                     : QJsonObject {{QStringLiteral("submission"), notarySubmission},
                                    {QStringLiteral("status"), notaryStatus}});
    steps.insert(QStringLiteral("stapled"), stapled);
    steps.insert(QStringLiteral("diskImage"),
                 diskImage.isEmpty() ? QJsonValue()
                                     : QJsonObject {{QStringLiteral("path"), diskImage},
                                                    {QStringLiteral("sha256"), diskImageDigest}});
    QJsonObject keys;
    for (auto it = sourceKeys.cbegin(); it != sourceKeys.cend(); ++it)
        keys.insert(it.key(), QJsonArray::fromStringList(it.value()));
    // Only the entries by language are written; the agent's "all" map is not part of the record.
    QJsonObject kept;
    for (auto it = sourceAgent.languages.cbegin(); it != sourceAgent.languages.cend(); ++it) {
        QJsonObject entries;
        for (auto entry = it->cbegin(); entry != it->cend(); ++entry)
            entries.insert(entry.key(), entry.value());
        kept.insert(it.key(), entries);
    }
    return {{QStringLiteral("format"), recordFormat},
            {QStringLiteral("sourceKeys"), keys},
            {QStringLiteral("sourceAgent"), kept},
            {QStringLiteral("tool"), QStringLiteral("evyr-stamp")},
            {QStringLiteral("toolVersion"), toolVersion},
            {QStringLiteral("source"), sourceDigest},
            {QStringLiteral("partner"), partnerDigest},
            {QStringLiteral("options"), options},
            {QStringLiteral("copy"), orNull(copyDigest)},
            {QStringLiteral("asked"),
             QJsonObject {{QStringLiteral("sign"), orNull(asked.identity)},
                          {QStringLiteral("notarize"), asked.notarize},
                          {QStringLiteral("dmg"), asked.dmg}}},
            {QStringLiteral("steps"), steps}};
}

// Never fails: a value that is missing or of another type becomes an empty text, false or an empty
// list. The format is checked by read(), before it calls this.
EVyrBuildRecord EVyrBuildRecord::fromJson(const QJsonObject &object)
{
    EVyrBuildRecord record;
    record.toolVersion = object.value(QLatin1String("toolVersion")).toString();
    record.sourceDigest = object.value(QLatin1String("source")).toString();
    record.partnerDigest = object.value(QLatin1String("partner")).toString();
    record.options = object.value(QLatin1String("options")).toObject();
    record.copyDigest = object.value(QLatin1String("copy")).toString();
    const QJsonObject keys = object.value(QLatin1String("sourceKeys")).toObject();
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        // operator[] makes the entry even when the array is empty, so a file with no keys of its
        // own is still listed after reading.
        QStringList &list = record.sourceKeys[it.key()];
        for (const QJsonValue &key : it.value().toArray())
            list << key.toString();
    }
    const QJsonObject kept = object.value(QLatin1String("sourceAgent")).toObject();
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) {
        const QJsonObject entries = it.value().toObject();
        // The language's map is made with its first entry, so a language written with no entries
        // is absent after reading.
        for (auto entry = entries.constBegin(); entry != entries.constEnd(); ++entry)
            record.sourceAgent.languages[it.key()].insert(entry.key(), entry.value().toString());
    }
    const QJsonObject asked = object.value(QLatin1String("asked")).toObject();
    record.asked.identity = asked.value(QLatin1String("sign")).toString();
    record.asked.notarize = asked.value(QLatin1String("notarize")).toBool();
    record.asked.dmg = asked.value(QLatin1String("dmg")).toBool();
    const QJsonObject steps = object.value(QLatin1String("steps")).toObject();
    for (const QJsonValue &code : steps.value(QLatin1String("stamped"))
                                      .toObject()
                                      .value(QLatin1String("languages"))
                                      .toArray())
        record.languages << code.toString();
    // A null step gives an empty object here, and its fields then read as empty texts, the form
    // that means "not done". The notary and disk image steps below work the same way.
    const QJsonObject sign = steps.value(QLatin1String("signed")).toObject();
    record.signIdentity = sign.value(QLatin1String("identity")).toString();
    record.signVerdict = sign.value(QLatin1String("verify")).toString();
    const QJsonObject notary = steps.value(QLatin1String("notarized")).toObject();
    record.notarySubmission = notary.value(QLatin1String("submission")).toString();
    record.notaryStatus = notary.value(QLatin1String("status")).toString();
    record.stapled = steps.value(QLatin1String("stapled")).toBool();
    const QJsonObject image = steps.value(QLatin1String("diskImage")).toObject();
    record.diskImage = image.value(QLatin1String("path")).toString();
    record.diskImageDigest = image.value(QLatin1String("sha256")).toString();
    return record;
}

QString EVyrBuildRecord::fileDigest(const QString &path, QString *error)
{
    // Opened without blocking and read only when it is a regular file: a FIFO or a device put
    // where a file was is said, never waited on.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    // Asks the open descriptor and not the path, so the file checked is the very one read below,
    // even if another is put at the path meanwhile.
    const bool statted = fd >= 0 && ::fstat(fd, &status) == 0;
    if (!statted || !S_ISREG(status.st_mode)) {
        *error = path + QLatin1String(": cannot read it: ")
            + (statted ? QStringLiteral("not a regular file") : reason());
        if (fd >= 0)
            ::close(fd);
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // One buffer of 1 MiB serves the whole file, so memory use does not grow with the file's size.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        // A signal that interrupts the read is no failure: the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = path + QLatin1String(": cannot read it: ") + reason();
            ::close(fd);
            return QString();
        }
        if (got == 0)
            break;
        // Only the first got bytes are hashed. A read may return less than the buffer holds, and
        // what lies after them is uninitialised or left from the read before.
        hash.addData(buffer.constData(), int(got));
    }
    ::close(fd);
    return hex(hash.result());
}

// Takes place, size and change time from the copy but the digest from source, without reading
// either file. It has to run right after copying, before a step alters the copy: an edit that
// keeps the size would otherwise be given the source's digest.
EVyrBuildRecord::FileStates EVyrBuildRecord::copiedStates(const QString &path,
                                                          const FileStates &source)
{
    FileStates copied;
    const QString root = QDir::cleanPath(path);
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        struct stat status;
        const QByteArray encoded = QFile::encodeName(root + QLatin1Char('/') + it.key());
        // lstat() does not follow links, so a link is not mistaken for the file it points to. A
        // file left out here is no error: treeDigest() finds no known state for it and reads it.
        if (::lstat(encoded.constData(), &status) != 0 || !S_ISREG(status.st_mode)
            || qint64(status.st_size) != it->size)
            continue;
        FileState state = stateOf(status);
        state.digest = it->digest;
        copied.insert(it.key(), state);
    }
    return copied;
}

// Hashes one line per entry: the relative path, a zero byte, the mode in octal, and the kind with
// its content, such as "100644 file" and 64 hex digits. A single changed name, mode, link target
// or file byte therefore gives another digest. An entry that cannot be read ends the whole digest,
// since a partial one would look like that of a smaller tree.
QString EVyrBuildRecord::treeDigest(const QString &path, QString *error, const FileStates *known,
                                    FileStates *seen)
{
    const QString root = QDir::cleanPath(path);
    QStringList entries;
    // Hidden and System bring in dot files, broken links and special files, whose changes would
    // otherwise go unnoticed. Links are listed but not entered, as FollowSymlinks is not given.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // Drops the root and its slash: with root "out/A.app", "out/A.app/Contents" becomes
    // "Contents". The digest then does not depend on where the tree lies, so a moved tree keeps
    // its digest.
    while (it.hasNext())
        entries << it.next().mid(root.size() + 1);
    // The iterator promises no order, and the hash depends on it. This sort goes by character code
    // and not by locale, so it gives the same order on each machine.
    std::sort(entries.begin(), entries.end());
    QCryptographicHash tree(QCryptographicHash::Sha256);
    for (const QString &relative : std::as_const(entries)) {
        const QString full = root + QLatin1Char('/') + relative;
        const QByteArray encoded = QFile::encodeName(full);
        struct stat status;
        if (::lstat(encoded.constData(), &status) != 0) {
            *error = full + QLatin1String(": cannot read it: ") + reason();
            return QString();
        }
        // A path cannot contain a zero byte, so a name with spaces or line breaks in it cannot be
        // confused with the fields that follow.
        QByteArray line = relative.toUtf8() + '\0' + QByteArray::number(status.st_mode, 8) + ' ';
        if (S_ISLNK(status.st_mode)) {
            QByteArray target(4096, '\0');
            const ssize_t size = ::readlink(encoded.constData(), target.data(), target.size());
            if (size < 0) {
                *error = full + QLatin1String(": cannot read the link: ") + reason();
                return QString();
            }
            // readlink() adds no terminator: its return value is the only mark of where the target
            // ends.
            line += "link " + target.left(int(size));
        } else if (S_ISREG(status.st_mode)) {
            // Taken before the file is read. If the file is written to during the read, its change
            // time moves past the one kept here, and the next digest reads it again.
            FileState state = stateOf(status);
            // known may be null; the default iterator is then only a placeholder, which the test
            // below never compares.
            const auto was = known ? known->constFind(relative) : FileStates::const_iterator();
            if (known && was != known->cend() && sameFile(*was, state)) {
                state.digest = was->digest;
            } else {
                state.digest = fileDigest(full, error).toLatin1();
                if (state.digest.isEmpty())
                    return QString();
            }
            line += "file " + state.digest;
            // Files taken from known are entered too, so seen covers every regular file of the
            // tree and can serve as known the next time.
            if (seen)
                seen->insert(relative, state);
        } else {
            // A folder by its entries; anything else (a FIFO, a device) by its kind alone.
            line += S_ISDIR(status.st_mode) ? "folder" : "other";
        }
        tree.addData(line + '\n');
    }
    return hex(tree.result());
}

QString EVyrBuildRecord::partnerDigestOf(const EVyrStamp::Agent &agent)
{
    const auto objectOf = [](const QMap<QString, QString> &entries) {
        QJsonObject object;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            object.insert(it.key(), it.value());
        return object;
    };
    // A JSON object's keys are sorted: one text for one partner's data.
    QJsonObject languages;
    // A language with no entries still goes in, as an empty object, so adding or removing one
    // changes the digest.
    for (auto it = agent.languages.cbegin(); it != agent.languages.cend(); ++it)
        languages.insert(it.key(), objectOf(it.value()));
    const QJsonObject data {{QStringLiteral("all"), objectOf(agent.all)},
                            {QStringLiteral("languages"), languages}};
    return hex(QCryptographicHash::hash(QJsonDocument(data).toJson(QJsonDocument::Compact),
                                        QCryptographicHash::Sha256));
}

// Two runs that would make the same thing have to give equal objects here, since differenceFrom()
// compares them whole. An option that affects the output has to be added here, or copies made
// without it would be kept.
QJsonObject EVyrBuildRecord::optionsOf(const EVyrStamp::Options &options)
{
    QStringList languages = options.languages;
    // Order and repeats do not matter: "en, de, en" and "de, en" both give "de", "en".
    languages.sort();
    languages.removeDuplicates();
    // The configuration goes in as a digest, and as null when there is none, so an empty
    // configuration still differs from having none.
    return {{QStringLiteral("languages"), QJsonArray::fromStringList(languages)},
            {QStringLiteral("merge"), options.merge},
            {QStringLiteral("fix"), options.fix},
            {QStringLiteral("followLinks"), options.followLinks},
            {QStringLiteral("config"),
             options.hasConfiguration ? QJsonValue(hex(QCryptographicHash::hash(
                 QJsonDocument(QJsonObject::fromVariantMap(options.configuration))
                     .toJson(QJsonDocument::Compact),
                 QCryptographicHash::Sha256)))
                                      : QJsonValue()}};
}

// This record is what was made, want what the run would make; the first difference found is the
// one told. The languages stamped, the copy's own digest, the submission id, the image's digest
// and the source's entries are not compared, so a copy altered after its record was written is not
// noticed here.
QString EVyrBuildRecord::differenceFrom(const EVyrBuildRecord &want) const
{
    if (toolVersion != want.toolVersion)
        return QLatin1String("made by evyr-stamp ") + toolVersion + QLatin1String(", not ")
            + want.toolVersion;
    if (sourceDigest != want.sourceDigest)
        return QStringLiteral("the source changed");
    if (partnerDigest != want.partnerDigest)
        return QStringLiteral("the partner's data changed");
    if (options != want.options)
        return QStringLiteral("made with other options (--lang, --merge, --fix, --config)");
    // Comes before the comparison of identities, so that a missing signature, or one without the
    // verdict "ok", is told as "not signed". Made with A and wanted with B passes here and is told
    // below as another identity.
    if (!want.signIdentity.isEmpty()
        && (signIdentity.isEmpty() || signVerdict != QLatin1String("ok")))
        return QStringLiteral("not signed");
    if (signIdentity != want.signIdentity)
        return want.signIdentity.isEmpty() ? QStringLiteral("signed, and no signing asked for")
                                           : QStringLiteral("signed with another identity");
    if (!want.notaryStatus.isEmpty() && notaryStatus != want.notaryStatus)
        return QStringLiteral("not notarized");
    if (want.notaryStatus.isEmpty() && !notaryStatus.isEmpty())
        return QStringLiteral("notarized, and no notarization asked for");
    if (stapled != want.stapled)
        return stapled ? QStringLiteral("stapled, and no notarization asked for")
                       : QStringLiteral("not stapled");
    // Only whether there is an image counts: a different path is no difference.
    if (diskImage.isEmpty() != want.diskImage.isEmpty())
        return diskImage.isEmpty() ? QStringLiteral("no disk image")
                                   : QStringLiteral("a disk image, and none asked for");
    // Catches what the steps alone do not show. A run that asked for notarization but recorded no
    // status and no stapling matches a want without it in each check above, and differs only here.
    if (asked.identity != want.asked.identity || asked.notarize != want.asked.notarize
        || asked.dmg != want.asked.dmg)
        return QStringLiteral("made with other shipping options (--sign, --notarize, --dmg)");
    return QString();
}
