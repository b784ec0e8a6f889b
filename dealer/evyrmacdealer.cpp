#include "evyrmacdealer.h"

#include "evyragentpool.h"
#include "evyragentreader.h"
#include "evyragentschema.h"
#include "evyrdesktop.h"
#include "evyrlanguages.h"
#include "evyrsafefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QLatin1String>
#include <QUrl>

#include <utility>

namespace {

QString bundleResourcesPath()
{
    // applicationDirPath() warns when no application object exists yet; the application
    // directory is then empty, as Qt reports it.
    const QString applicationDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return EVyrLanguages::resourcesOfApplicationDir(applicationDir);
}

} // namespace

EVyrMacDealer::EVyrMacDealer()
    : EVyrMacDealer(bundleResourcesPath())
{ }

EVyrMacDealer::EVyrMacDealer(const QString &resourcesPath)
    : resourcesPath(resourcesPath)
    , pool(new EVyrAgentPool)
{
    for (const QString &code : EVyrLanguages::codes())
        agentPaths.append(QFile::encodeName(agentFilePath(code)));
    current = freshData();
    current->reset(QString(EVyrAgentSchema::defaultChannel()));
}

EVyrMacDealer::~EVyrMacDealer() = default;

std::shared_ptr<EVyrAgentData> EVyrMacDealer::freshData()
{
    return EVyrAgentPool::take(pool);
}

std::shared_ptr<const EVyrAgentData> EVyrMacDealer::snapshot() const
{
    const std::lock_guard<std::mutex> locker(publishLock);
    return current;
}

void EVyrMacDealer::publish(std::shared_ptr<EVyrAgentData> data)
{
    data->fit();
    const qsizetype need = data->heldBytes();
    {
        const std::lock_guard<std::mutex> locker(publishLock);
        current.swap(data);
    }
    pool->setNeed(need);
    data.reset(); // the data published before, to the pool unless a reader still holds it
}

qsizetype EVyrMacDealer::heldBytes() const
{
    return snapshot()->heldBytes() + pool->heldBytes();
}

bool EVyrMacDealer::hasAgentInfo()
{
    return read([](const EVyrAgentData &data) { return data.hasAgent; });
}

void EVyrMacDealer::setVersion(const QString &version)
{
    const std::lock_guard<std::mutex> locker(publishLock);
    this->version = version;
}

QString EVyrMacDealer::getMainPID()
{
    return text(EVyrAgentField::MainPid);
}

QString EVyrMacDealer::getPID()
{
    return text(EVyrAgentField::Pid);
}

QString EVyrMacDealer::getHomeAddressForAboutShow()
{
    return text(EVyrAgentField::HomeString);
}

QString EVyrMacDealer::getChannel()
{
    return text(EVyrAgentField::Channel);
}

QString EVyrMacDealer::getTransitionLang(const QString &language)
{
    return EVyrLanguages::folderOf(language);
}

const QStringList &EVyrMacDealer::languageCodes()
{
    return EVyrLanguages::codes();
}

QString EVyrMacDealer::agentFilePath(const QString &language) const
{
    return EVyrLanguages::agentFilePath(resourcesPath, language);
}

QStringList EVyrMacDealer::getLanguageList()
{
    // The table's order, so that every run gives the same answer. The files are only probed.
    QStringList present;
    for (const QString &language : std::as_const(languageList)) {
        if (EVyrSafeFile::probe(agentPaths.at(EVyrLanguages::indexOf(language))).ok())
            present.append(language);
    }
    return present;
}

bool EVyrMacDealer::setLanguageChange(const QString &language)
{
    return switchTo(language)->loaded;
}

std::shared_ptr<const EVyrAgentData> EVyrMacDealer::switchTo(const QString &language)
{
    const std::lock_guard<std::mutex> switching(switchLock);
    // Only a switch replaces current, so this thread reads it without the publishing lock.
    std::shared_ptr<EVyrAgentData> data = freshData();
    data->reset(current->channel());
    data->language = language;
    data->loaded =
        EVyrSafeFile::readInto(agentPaths.at(EVyrLanguages::indexOf(language)), &data->fileBytes)
            .ok();
    if (data->loaded) {
        // The extra entries point into the bytes, which stay with the data.
        EVyrAgentReader::readFileBytes(*data);
    } else {
        data->fileBytes.clear();
    }
    std::shared_ptr<const EVyrAgentData> published = data;
    publish(std::move(data));
    return published;
}

void EVyrMacDealer::parseFileData(const QString &text)
{
    const std::lock_guard<std::mutex> switching(switchLock);
    std::shared_ptr<EVyrAgentData> data = freshData();
    data->copyFrom(*current);
    EVyrAgentReader::readText(*data, text);
    publish(std::move(data));
}

QString EVyrMacDealer::getLinkAddress(int type, const QString &key)
{
    // Concatenated, so "%" sequences in the address or the version stay as they are.
    if (type == EVyrLinkKinds::Other) {
        // Looked up outside the lock: the first lookup builds the extra keys' index.
        QString address = snapshot()->extras.value(QStringView(key));
        const std::lock_guard<std::mutex> locker(publishLock);
        if (!address.isEmpty() && !version.isEmpty())
            address += QLatin1String("&v=") + version;
        return address;
    }
    const EVyrAgentKey *row = EVyrAgentSchema::linkRow(type);
    if (!row)
        return QString();
    const size_t slot = EVyrAgentSchema::slot(row->field);
    // Made under the lock in one piece of memory of its own: no reference to count.
    const std::lock_guard<std::mutex> locker(publishLock);
    if (!current->fieldsSet.test(slot))
        return QString();
    const QString &link = current->values[slot];
    if (link.isEmpty())
        return QString();
    QString address;
    address.reserve(link.size() + (version.isEmpty() ? 0 : 3 + version.size()));
    address.append(link);
    if (!version.isEmpty())
        address.append(QLatin1String("&v=")).append(version);
    return address;
}

void EVyrMacDealer::jumpLinkAddress(int type, const QString &key)
{
    const QString address = getLinkAddress(type, key);
    // No address, nothing to open: the desktop is not asked at all.
    if (address.isEmpty())
        return;
    // The addresses come from a partner's agent file, not from the host's developers, and the
    // desktop opens whatever it is handed: a file: address or a path with its application, an
    // application bundle by launching it, a custom scheme with whatever claims it. Only a web
    // address (http or https, with a host) goes to the browser; anything else opens nothing.
    // Nor does one with a user or password part: "https://partner.example.com@evil.example/"
    // opens evil.example, and an address without a path takes the "&v=" suffix into its user
    // part the same way.
    const QUrl url(address, QUrl::TolerantMode);
    if (EVyrDesktop::isWebAddress(url))
        EVyrDesktop::open(url);
}
