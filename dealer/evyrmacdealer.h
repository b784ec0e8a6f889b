/*
    The dealer of a macOS application bundle: agent data from the InfoPlist.strings file of
    each language folder (<name>.lproj) in the bundle's resources directory.

    Every operation may be called from any thread at any time. A switch reads and scans its
    file into data of its own, outside every lock a reader waits on, and then publishes it
    whole: every other call sees the data of one switch, never a mix. Switches run one at a
    time. parseFileData and parseFileBytes, for tools and tests, add to the published data in
    place: no other thread may use the dealer meanwhile.
*/
#ifndef EVYRMACDEALER_H
#define EVYRMACDEALER_H

#include "evyragentdata.h"
#include "evyragentrecord.h"
#include "evyrdealer.h"
#include "evyrlatin1_p.h"
#include "evyrlinkkinds.h"

#include <QByteArray>
#include <QHash>
#include <QLatin1String>
#include <QPair>
#include <QString>
#include <QStringView>
#include <QVector>

#include <memory>
#include <mutex>

class EVyrAgentPool;
class QUrl;

class EVyrMacDealer : public EVyrDealer
{
public:
    /// Reads the bundle the application runs from: the application directory (the bundle's
    /// Contents/MacOS folder) followed by "/../Resources". Before the application object
    /// exists the application directory is empty, and the path is "/../Resources".
    EVyrMacDealer();
    /// Reads the bundle whose resources directory is resourcesPath, taken as given.
    explicit EVyrMacDealer(const QString &resourcesPath);
    ~EVyrMacDealer() override;

    bool hasAgentInfo() override;
    void setVersion(const QString &version) override;
    bool setLanguageChange(const QString &language) override;
    QString getLinkAddress(int type, const QString &key) override;
    void jumpLinkAddress(int type, const QString &key) override;
    QString getMainPID() override;
    QString getPID() override;
    QString getHomeAddressForAboutShow() override;
    QString getChannel() override;
    /// The codes, in the order of the language table, whose agent file can be opened now.
    QStringList getLanguageList() override;

    /// The data the last switch published; it stays as it is however the dealer switches.
    std::shared_ptr<const EVyrAgentData> snapshot() const;
    /// Calls function with the data the last switch published, under the lock a switch
    /// publishes under, and returns what it returns: for answers made of several values at
    /// once. function must be quick, must not call the dealer, and must return values of their
    /// own (EVyrAgentData::copyOf), not copies that share the data's memory.
    template<typename Function>
    auto read(Function &&function) const
    {
        const std::lock_guard<std::mutex> locker(publishLock);
        return function(static_cast<const EVyrAgentData &>(*current));
    }
    /// Switches to a language code, as setLanguageChange, and returns the data it published.
    std::shared_ptr<const EVyrAgentData> switchTo(const QString &language);
    /// The bytes the dealer holds for its data (the published one and the one kept for the
    /// next switch): what tests measure of the memory kept.
    qsizetype heldBytes() const;

    /// The folder name (before ".lproj") of a language code: "cn" gives "zh-Hans"; anything
    /// that is not one of the table's codes gives "en" (EVyrLanguages::folderOf).
    QString getTransitionLang(const QString &language);

    /// The language codes, in the order of the language table.
    static const QStringList &languageCodes();
    /// The path of a language code's agent file.
    QString agentFilePath(const QString &language) const;
    /// The resources directory this dealer reads.
    QString resourcesDirectory() const { return resourcesPath; }
    /// Every answer about the agent file loaded last, from the data one switch published; its
    /// extra entries only withExtras (a caller that lists millions of them takes them sorted,
    /// without a hash on the way).
    EVyrAgentRecord record(bool withExtras = true) const;
    /// The text the agent file loaded last gives a field of the schema (the channel always,
    /// the others where the file set them): what each host getter of a text field answers.
    QString text(EVyrAgentField field) const
    {
        return read([field](const EVyrAgentData &data) { return data.fieldValue(field); });
    }
    /// The extra (non-reserved) keys of the agent file loaded last, with their values.
    QHash<QString, QString> extraEntries() const;

    /// The keys of the agent file that fill the dealer's own fields (EVyrAgentSchema's rows),
    /// in the order they are compared; every other key is an extra key.
    static QStringList reservedKeys();
    /// Whether key is one of reservedKeys() (letter case counts).
    static bool isReservedKey(QStringView key);
    /// "HasAgent": the key whose value hasAgentValue() names an agent.
    static constexpr QLatin1String hasAgentKey()
    {
        return EVyrAgentSchema::row(EVyrAgentField::HasAgent).key;
    }
    /// "1", the one value of hasAgentKey() that names an agent.
    static constexpr QLatin1String hasAgentValue() { return evyrLatin1("1"); }
    /// "ChannelString": the key of the channel.
    static constexpr QLatin1String channelKey()
    {
        return EVyrAgentSchema::row(EVyrAgentField::Channel).key;
    }
    /// "SEO": the channel before any agent file names one.
    static constexpr QLatin1String defaultChannel() { return EVyrAgentRecord::defaultChannel(); }

    /// What the agent file loaded last gives key, as the dealer's answers hold it: for
    /// hasAgentKey() hasAgentValue() or nothing, for a link key its address without the
    /// version, for an extra key its value. Empty where the file gives key nothing.
    QString valueOf(QStringView key) const;
    /// Whether the agent file loaded last holds key as an extra key.
    bool hasExtraEntry(QStringView key) const { return snapshot()->extras.contains(key); }
    /// The number of extra keys of the agent file loaded last.
    qsizetype extraEntryCount() const { return snapshot()->extras.size(); }

    /// The link kind a reserved key of the agent file fills (its row in EVyrAgentSchema), or
    /// -1 (LinkNone) for any other key.
    static int linkKindOf(QStringView key);
    /// Whether jumpLinkAddress opens url: a web address (http or https, in any letter case)
    /// with a host and no user or password part. getLinkAddress returns every address as
    /// written.
    static bool isWebAddress(const QUrl &url);

    /// Reads a whole agent file's text as QTextStream reads it, with its defaults. Returns
    /// false when it cannot be opened: missing, not an ordinary file, or larger than
    /// EVyrSafeFile::maxSize.
    static bool readAgentFile(const QString &path, QString *text);

    /// Stores the agent entries of a whole agent file's text. Adds to the agent data; clears
    /// nothing.
    void parseFileData(const QString &text);
    /// The same for a whole agent file's bytes, which are read as the text QTextStream (with
    /// its defaults, in text mode) makes of them.
    void parseFileBytes(const QByteArray &bytes);

private:
    std::shared_ptr<EVyrAgentData> freshData();
    void publish(std::shared_ptr<EVyrAgentData> data);
    /// The data parseFileData and parseFileBytes add to.
    EVyrAgentData &publishedData() { return *current; }
    /// bytesStay: the bytes are data.fileBytes, so entries may point in.
    void parseBytes(EVyrAgentData &data, const QByteArray &bytes, bool bytesStay);
    /// Stores the entries of [begin, end), plain UTF-8 or the generalized UTF-8 of UTF-16.
    void scanBytes(EVyrAgentData &data, const char *begin, const char *end, bool bytesStay);
    static void parseText(EVyrAgentData &data, const QString &text);
    template<typename Char>
    static void storeReserved(EVyrAgentData &data, const EVyrAgentKey &key, const Char *value,
                              qsizetype size);

    QString resourcesPath;
    // The agent file of each language code, in the order of the language table, encoded for
    // the system once.
    QVector<QByteArray> agentPaths;
    // One switch (or parse) at a time; it guards lineScratch.
    std::mutex switchLock;
    // Held only to read or replace current and version.
    mutable std::mutex publishLock;
    std::shared_ptr<EVyrAgentData> current;
    // The data no reader holds any longer, kept for the next switch to fill.
    std::shared_ptr<EVyrAgentPool> pool;
    QByteArray lineScratch; // a line with a carriage return in it, copied without
};

#endif // EVYRMACDEALER_H
