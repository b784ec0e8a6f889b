#include "evyrmacdealer.h"

#include "evyragentpool.h"
#include "evyragentschema.h"
#include "evyrbytemask_p.h"
#include "evyrbytescanner.h"
#include "evyrdesktop.h"
#include "evyrentryscanner.h"
#include "evyrlanguages.h"
#include "evyrqtdefaults.h"
#include "evyrsafefile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QLatin1String>
#include <QTextStream>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace {

QString bundleResourcesPath()
{
    // applicationDirPath() warns when no application object exists yet; the application
    // directory is then empty, as Qt reports it.
    const QString applicationDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return applicationDir + QLatin1String("/../Resources");
}

// Sets target to a value in the memory target already has, where it has enough and holds it
// alone, so that a language switch allocates nothing for the values it sets each time.
inline void assignText(QString &target, const char16_t *units, qsizetype size)
{
    target.setUnicode(reinterpret_cast<const QChar *>(units), int(size));
}

// The same for a value in valid UTF-8, which takes no fewer bytes than UTF-16 units.
inline void assignText(QString &target, const char *bytes, qsizetype size)
{
    target.resize(int(size));
    char16_t *out = reinterpret_cast<char16_t *>(target.data());
    target.resize(int(EVyrByteScanner::toUtf16(bytes, size, out)));
}

} // namespace

QStringList EVyrMacDealer::reservedKeys()
{
    QStringList keys;
    for (const EVyrAgentKey &reserved : EVyrAgentSchema::rows)
        keys.append(reserved.key);
    return keys;
}

bool EVyrMacDealer::isReservedKey(QStringView key)
{
    return EVyrAgentSchema::find(key) != nullptr;
}

int EVyrMacDealer::linkKindOf(QStringView key)
{
    const EVyrAgentKey *reserved = EVyrAgentSchema::find(key);
    return reserved ? int(reserved->linkKind) : int(EVyrLinkKinds::None);
}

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
    current->reset(defaultChannel());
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
        parseBytes(*data, data->fileBytes, true);
    } else {
        data->fileBytes.clear();
    }
    std::shared_ptr<const EVyrAgentData> published = data;
    publish(std::move(data));
    return published;
}

bool EVyrMacDealer::readAgentFile(const QString &path, QString *text)
{
    // Text mode turns CR LF into LF; the stream honours a byte-order mark and otherwise
    // decodes UTF-8 (the locale's encoding under Qt 5, UTF-8 on macOS). Only an ordinary file
    // of a size a host can hold is read, and nothing blocks.
    return EVyrSafeFile::readText(path, text).ok();
}

void EVyrMacDealer::parseFileBytes(const QByteArray &bytes)
{
    const std::lock_guard<std::mutex> switching(switchLock);
    parseBytes(publishedData(), bytes, false);
}

void EVyrMacDealer::parseFileData(const QString &text)
{
    const std::lock_guard<std::mutex> switching(switchLock);
    parseText(publishedData(), text);
}

void EVyrMacDealer::parseBytes(EVyrAgentData &data, const QByteArray &bytes, bool bytesStay)
{
    // The text is what QTextStream (no codec set, text mode) makes of the bytes: it honours a
    // byte-order mark, decodes UTF-8 without one (under Qt 5: when that is the locale's
    // encoding), and drops every carriage return. Plain UTF-8 is scanned as it is, and only
    // the entries are decoded; UTF-16 is turned into bytes the same scan reads. Anything else
    // (UTF-32, bytes that are not UTF-8 or that a decoder may read in more than one way,
    // another locale encoding) is handed to the stream itself, which decides it exactly as it
    // would when reading the file.
    const char *begin = bytes.constData();
    const char *const end = begin + bytes.size();
    const auto *lead = reinterpret_cast<const unsigned char *>(begin);
    const qsizetype size = bytes.size();
    const bool utf32 = size >= 4
        && ((lead[0] == 0xFF && lead[1] == 0xFE && lead[2] == 0 && lead[3] == 0)
            || (lead[0] == 0 && lead[1] == 0 && lead[2] == 0xFE && lead[3] == 0xFF));
    if (!utf32 && size >= 2
        && ((lead[0] == 0xFF && lead[1] == 0xFE) || (lead[0] == 0xFE && lead[1] == 0xFF))) {
        // UTF-16, either end first, taken whole: the stream's pieces are of an even number of
        // bytes, so they change nothing.
        QByteArray copy;
        QByteArray &text = bytesStay ? data.utf16Bytes : copy;
        EVyrByteScanner::wtf8OfUtf16(begin + 2, size - 2, lead[0] == 0xFE, &text);
        scanBytes(data, text.constData(), text.constData() + text.size(), bytesStay);
        return;
    }
    if (bytesStay)
        data.utf16Bytes.clear();
    bool utf8;
    if (utf32) {
        utf8 = false;
    } else if (bytes.size() >= 3 && lead[0] == 0xEF && lead[1] == 0xBB && lead[2] == 0xBF) {
        begin += 3;
        utf8 = true;
    } else {
        utf8 = EVyrQtDefaults::streamDecodesUtf8();
    }
    if (!utf8 || !EVyrByteScanner::isPlainUtf8(begin, end)) {
        QBuffer device;
        device.setData(bytes);
        device.open(QIODevice::ReadOnly | QIODevice::Text);
        QTextStream stream(&device);
        parseText(data, stream.readAll());
        return;
    }
    scanBytes(data, begin, end, bytesStay);
}

void EVyrMacDealer::scanBytes(EVyrAgentData &data, const char *begin, const char *end,
                              bool bytesStay)
{
    // Spans are kept as offsets from the source, wherever in it the text starts.
    if (bytesStay)
        data.extras.setSource(begin);
    EVyrByteScanner scanner(begin, end, &lineScratch);
    EVyrByteScanner::Entry entry;
    const EVyrAgentSchema::Index &reservedKeys = EVyrAgentSchema::index();
    while (scanner.nextEntry(&entry)) {
        const EVyrAgentKey *reserved = reservedKeys.find(entry.key, entry.keySize);
        if (reserved)
            storeReserved(data, *reserved, entry.value, entry.valueSize);
        else if (bytesStay && entry.key >= begin && entry.key < end) // not from a copied line
            data.extras.addSpan(entry.key, entry.keySize, entry.value, entry.valueSize);
        else
            data.extras.addCopy(entry.key, entry.keySize, entry.value, entry.valueSize);
    }
    // A huge line with a carriage return in it must not keep its copy's memory.
    if (lineScratch.capacity() > 1024 * 1024)
        lineScratch = QByteArray();
}

void EVyrMacDealer::parseText(EVyrAgentData &data, const QString &text)
{
    EVyrEntryScanner scanner(text);
    QStringView key;
    QStringView value;
    while (scanner.nextEntry(&key, &value)) {
        const EVyrAgentKey *reserved = EVyrAgentSchema::find(key);
        if (reserved)
            storeReserved(data, *reserved, value.utf16(), value.size());
        else
            data.extras.add(key, value);
    }
}

template<typename Char>
void EVyrMacDealer::storeReserved(EVyrAgentData &data, const EVyrAgentKey &key, const Char *value,
                                  qsizetype size)
{
    const size_t slot = EVyrAgentSchema::slot(key.field);
    switch (key.fills) {
    case EVyrAgentFill::Flag:
        // Only ever raises the flag; any other value is no entry at all.
        if (size == 1 && value[0] == Char('1'))
            data.hasAgent = true;
        break;
    case EVyrAgentFill::Channel:
    case EVyrAgentFill::Text:
    case EVyrAgentFill::Link:
        assignText(data.values[slot], value, size);
        break;
    }
    data.fieldsSet.set(slot);
}

QString EVyrMacDealer::valueOf(QStringView key) const
{
    const auto data = snapshot();
    const EVyrAgentKey *reserved = EVyrAgentSchema::find(key);
    if (!reserved)
        return data->extras.value(key);
    switch (reserved->fills) {
    case EVyrAgentFill::Flag:
        return data->hasAgent ? QString(hasAgentValue()) : QString();
    case EVyrAgentFill::Channel:
    case EVyrAgentFill::Text:
    case EVyrAgentFill::Link:
        break;
    }
    return data->fieldValue(reserved->field);
}

EVyrAgentRecord EVyrMacDealer::record(bool withExtras) const
{
    const auto data = snapshot();
    EVyrAgentRecord record;
    record.read = data->loaded;
    record.hasAgent = data->hasAgent;
    for (const EVyrAgentKey &row : EVyrAgentSchema::rows)
        record.text(row.field) = data->fieldValue(row.field);
    const EVyrExtraEntries &extras = data->extras;
    if (!withExtras)
        return record;
    record.extras.reserve(int(extras.size()));
    for (qsizetype i = 0; i < extras.size(); ++i)
        record.extras.insert(extras.keyAt(i), extras.valueAt(i));
    return record;
}

QHash<QString, QString> EVyrMacDealer::extraEntries() const
{
    const auto data = snapshot();
    const EVyrExtraEntries &agentExtras = data->extras;
    QHash<QString, QString> entries;
    entries.reserve(int(agentExtras.size()));
    for (qsizetype i = 0; i < agentExtras.size(); ++i)
        entries.insert(agentExtras.keyAt(i), agentExtras.valueAt(i));
    return entries;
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
    if (isWebAddress(url))
        EVyrDesktop::open(url);
}

bool EVyrMacDealer::isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty()
        && (scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
            || scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
}
