/*
    The dealer of a macOS application bundle: agent data from the InfoPlist.strings file of
    each language folder (<name>.lproj) in the bundle's resources directory.

    Every operation may be called from any thread at any time. A switch reads and scans its
    file into data of its own, outside every lock a reader waits on, and then publishes it
    whole: every other call sees the data of one switch, never a mix. Switches run one at a
    time. The reading itself (bytes to agent data) is EVyrAgentReader's; the dealer keeps the
    path, the safe read, the memory kept between switches, the locks and the publishing.
*/
#ifndef EVYRMACDEALER_H
#define EVYRMACDEALER_H

#include "evyragentdata.h"
#include "evyragentrecord.h"
#include "evyrdealer.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>
#include <mutex>

class EVyrAgentPool;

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
    /// Every answer about the agent file loaded last, from the data one switch published
    /// (EVyrAgentData::record).
    EVyrAgentRecord record(bool withExtras = true) const { return snapshot()->record(withExtras); }
    /// The text the agent file loaded last gives a field of the schema (the channel always,
    /// the others where the file set them): what each host getter of a text field answers.
    QString text(EVyrAgentField field) const override
    {
        return read([field](const EVyrAgentData &data) { return data.fieldValue(field); });
    }

    /// Adds the agent entries of a whole agent file's text to the data the last switch
    /// published, clearing nothing, and publishes the sum as a switch does: every other call
    /// sees the data of before or of after it.
    void parseFileData(const QString &text);

private:
    std::shared_ptr<EVyrAgentData> freshData();
    void publish(std::shared_ptr<EVyrAgentData> data);

    QString resourcesPath;
    // The agent file of each language code, in the order of the language table, encoded for
    // the system once.
    QVector<QByteArray> agentPaths;
    // One switch (or parseFileData) at a time.
    std::mutex switchLock;
    // Held only to read or replace current and version.
    mutable std::mutex publishLock;
    std::shared_ptr<EVyrAgentData> current;
    // The data no reader holds any longer, kept for the next switch to fill.
    std::shared_ptr<EVyrAgentPool> pool;
};

#endif // EVYRMACDEALER_H
