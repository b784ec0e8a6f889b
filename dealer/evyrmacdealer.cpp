#include "evyrmacdealer.h"

#include "evyrbytemask_p.h"
#include "evyrbytescanner.h"
#include "evyrentryscanner.h"
#include "evyrlanguages.h"
#include "evyrqtdefaults.h"
#include "evyrsafefile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLatin1String>
#include <QTextStream>
#include <QUrl>
#include <algorithm>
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

// What a reserved key of the agent file fills. Link kinds are the values >= 0.
enum Field {
    HasAgentField = -1,
    ChannelField = -2,
    MainPidField = -3,
    PidField = -4,
    HomeField = -5
};

struct ReservedKey
{
    QLatin1String key;
    int field;
};

// Compared exactly and case-sensitively, in this order; any other key is an extra key.
const ReservedKey reservedKeyTable[] = {
    {EVyrMacDealer::hasAgentKey(), HasAgentField},
    {EVyrMacDealer::channelKey(), ChannelField},
    {QLatin1String("MainPid"), MainPidField},
    {QLatin1String("pid"), PidField},
    {QLatin1String("HomeString"), HomeField},
    {QLatin1String("InstallURL"), EVyrLinkKinds::Installed},
    {QLatin1String("UpdateURL"), EVyrLinkKinds::Updated},
    {QLatin1String("HomeURL"), EVyrLinkKinds::SiteHome},
    {QLatin1String("ProductURL"), EVyrLinkKinds::ProductHome},
    {QLatin1String("BuyURL"), EVyrLinkKinds::Buy},
    {QLatin1String("RegisterURL"), EVyrLinkKinds::ThanksRegister},
    {QLatin1String("GuideURL"), EVyrLinkKinds::ProductGuide},
    {QLatin1String("HelpOnlineURL"), EVyrLinkKinds::Support},
    {QLatin1String("CustomerServiceURL"), EVyrLinkKinds::CustomerCenter},
    {QLatin1String("RegisterQueryURL"), EVyrLinkKinds::RegisterQuery},
    {QLatin1String("OrderFaqURL"), EVyrLinkKinds::OrderFaq},
    {QLatin1String("AccountCenterURL"), EVyrLinkKinds::AccountCenter},
    {QLatin1String("TermsServiceURL"), EVyrLinkKinds::TermsService},
    {QLatin1String("PrivacyPolicyURL"), EVyrLinkKinds::PrivacyPolicy},
};

// The reserved keys of each length, for a lookup that compares a key with at most three of
// them (most extra keys are of another length than any).
constexpr int longestReservedKey = 18;

struct KeysOfLength
{
    const ReservedKey *keys[3] = {};
};

const std::array<KeysOfLength, longestReservedKey + 1> &reservedKeysByLength()
{
    static const auto byLength = [] {
        std::array<KeysOfLength, longestReservedKey + 1> table {};
        for (const ReservedKey &reserved : reservedKeyTable) {
            Q_ASSERT(reserved.key.size() <= longestReservedKey);
            const ReservedKey **slot = table[size_t(reserved.key.size())].keys;
            while (*slot)
                ++slot;
            *slot = &reserved;
        }
        return table;
    }();
    return byLength;
}

inline bool equalsLatin1(const char16_t *key, const char *latin1, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        if (key[i] != char16_t(static_cast<unsigned char>(latin1[i])))
            return false;
    }
    return true;
}

inline bool equalsLatin1(const char *key, const char *latin1, qsizetype size)
{
    // Most keys differ from a reserved key of their length in the first byte.
    return key[0] == latin1[0] && std::memcmp(key, latin1, size_t(size)) == 0;
}

// The reserved key a key (UTF-16 units or UTF-8 bytes) is, exactly, or null. The reserved keys
// are ASCII, so a UTF-8 key equals one only byte for byte.
template<typename Char>
const ReservedKey *findReservedKey(const Char *key, qsizetype size)
{
    if (size > longestReservedKey || size == 0)
        return nullptr;
    for (const ReservedKey *reserved : reservedKeysByLength()[size_t(size)].keys) {
        if (!reserved)
            break;
        if (equalsLatin1(key, reserved->key.data(), size))
            return reserved;
    }
    return nullptr;
}

inline const ReservedKey *findReservedKey(QStringView key)
{
    return findReservedKey(key.utf16(), key.size());
}

// The text QTextStream makes of UTF-16 bytes after their byte-order mark (the code units as
// they are, lone surrogates too, a last odd byte dropped, every carriage return dropped), as
// generalized UTF-8 into out: UTF-8, except that a lone surrogate takes the three-byte form of
// its code point, so that every unit comes back exactly. The byte scanner then reads it as it
// reads a file in UTF-8.
void wtf8OfUtf16(const char *bytes, qsizetype size, bool bigEndian, QByteArray *out)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes);
    const int high = bigEndian ? 0 : 1;
    const auto unitAt = [in, high](qsizetype i) {
        return char16_t(in[2 * i + high] << 8 | in[2 * i + 1 - high]);
    };
    constexpr qsizetype block = EVyrByteMask::unitBlockSize;
    constexpr qsizetype piece = 16 * 1024; // units; the room for them is made a piece at a time
    const qsizetype units = size / 2;
    qsizetype written = 0;
    qsizetype i = 0;
    while (i < units) {
        const qsizetype stop = qMin(units, i + piece);
        // At most three bytes a unit, and one more for a pair whose second unit is past stop.
        const qsizetype room = written + 3 * (stop - i) + 1;
        if (out->size() < room)
            out->resize(int(qMax(room, 2 * qsizetype(out->size()))));
        char *const start = out->data();
        char *o = start + written;
        while (i < stop) {
            if (stop - i >= block && EVyrByteMask::narrowUnits(bytes + 2 * i, bigEndian, o)) {
                i += block;
                o += block;
                continue;
            }
            // A block with other text in it, a unit at a time.
            for (const qsizetype blockEnd = qMin(stop, i + block); i < blockEnd;) {
                const char16_t unit = unitAt(i);
                if (unit == u'\r')
                    ++i;
                else
                    i += EVyrByteScanner::putWtf8(unit, i + 1 < units ? unitAt(i + 1) : -1, &o);
            }
        }
        written = o - start;
    }
    out->resize(int(written));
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

// The bit of a field (MainPidField to the link kinds) in the set of fields a file has set.
inline quint32 bitOf(int field)
{
    return 1u << (field + 5);
}

} // namespace

QStringList EVyrMacDealer::reservedKeys()
{
    QStringList keys;
    for (const ReservedKey &reserved : reservedKeyTable)
        keys.append(reserved.key);
    return keys;
}

bool EVyrMacDealer::isReservedKey(QStringView key)
{
    return findReservedKey(key) != nullptr;
}

int EVyrMacDealer::linkKindOf(QStringView key)
{
    const ReservedKey *reserved = findReservedKey(key);
    return reserved && reserved->field >= 0 ? reserved->field : int(EVyrLinkKinds::None);
}

EVyrMacDealer::EVyrMacDealer()
    : EVyrMacDealer(bundleResourcesPath())
{ }

EVyrMacDealer::EVyrMacDealer(const QString &resourcesPath)
    : resourcesPath(resourcesPath)
    , channel(defaultChannel())
{
    for (const QString &code : EVyrLanguages::codes())
        agentPaths.append(QFile::encodeName(agentFilePath(code)));
}

EVyrMacDealer::~EVyrMacDealer() = default;

bool EVyrMacDealer::hasAgentInfo()
{
    return hasAgent;
}

QString EVyrMacDealer::fieldValue(const QString &value, int field) const
{
    return fieldsSet & bitOf(field) ? value : QString();
}

QString EVyrMacDealer::getMainPID()
{
    return fieldValue(mainPid, MainPidField);
}

QString EVyrMacDealer::getPID()
{
    return fieldValue(pid, PidField);
}

QString EVyrMacDealer::getHomeAddressForAboutShow()
{
    return fieldValue(homeString, HomeField);
}

QString EVyrMacDealer::getChannel()
{
    return channel;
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

void EVyrMacDealer::resetAgentData()
{
    // The channel carries over from the languages read before.
    // The values' memory is kept for the next file to fill.
    hasAgent = false;
    fieldsSet = 0;
    agentExtras.clear();
}

bool EVyrMacDealer::setLanguageChange(const QString &language)
{
    resetAgentData();
    if (!EVyrSafeFile::readInto(agentPaths.at(EVyrLanguages::indexOf(language)), &fileBytes).ok())
        return false;
    // The extra entries point into the bytes, which stay as they are until the next switch.
    parseBytes(fileBytes, true);
    return true;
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
    parseBytes(bytes, false);
}

void EVyrMacDealer::parseBytes(const QByteArray &bytes, bool bytesStay)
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
        QByteArray &text = bytesStay ? utf16Bytes : copy;
        wtf8OfUtf16(begin + 2, size - 2, lead[0] == 0xFE, &text);
        // A much larger file read before must not keep its memory.
        if (text.capacity() > 2 * text.size() + 1024 * 1024)
            text.squeeze();
        scanBytes(text.constData(), text.constData() + text.size(), bytesStay);
        return;
    }
    if (bytesStay && utf16Bytes.capacity() > 1024 * 1024)
        utf16Bytes = QByteArray();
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
        parseFileData(stream.readAll());
        return;
    }
    scanBytes(begin, end, bytesStay);
}

void EVyrMacDealer::scanBytes(const char *begin, const char *end, bool bytesStay)
{
    // Spans are kept as offsets from the source, wherever in it the text starts.
    if (bytesStay)
        agentExtras.setSource(begin);
    EVyrByteScanner scanner(begin, end, &lineScratch);
    EVyrByteScanner::Entry entry;
    while (scanner.nextEntry(&entry)) {
        const ReservedKey *reserved = findReservedKey(entry.key, entry.keySize);
        if (reserved)
            storeReserved(reserved->field, entry.value, entry.valueSize);
        else if (bytesStay && entry.key >= begin && entry.key < end) // not from a copied line
            agentExtras.addSpan(entry.key, entry.keySize, entry.value, entry.valueSize);
        else
            agentExtras.addCopy(entry.key, entry.keySize, entry.value, entry.valueSize);
    }
    // A huge line with a carriage return in it must not keep its copy's memory.
    if (lineScratch.capacity() > 1024 * 1024)
        lineScratch = QByteArray();
}

void EVyrMacDealer::parseFileData(const QString &text)
{
    EVyrEntryScanner scanner(text);
    QStringView key;
    QStringView value;
    while (scanner.nextEntry(&key, &value)) {
        const ReservedKey *reserved = findReservedKey(key);
        if (reserved)
            storeReserved(reserved->field, value.utf16(), value.size());
        else
            agentExtras.add(key, value);
    }
}

template<typename Char>
void EVyrMacDealer::storeReserved(int field, const Char *value, qsizetype size)
{
    switch (field) {
    case HasAgentField:
        // Only ever raises the flag; any other value is no entry at all.
        if (size == 1 && value[0] == Char('1'))
            hasAgent = true;
        break;
    case ChannelField:
        assignText(channel, value, size);
        break;
    case MainPidField:
        assignText(mainPid, value, size);
        break;
    case PidField:
        assignText(pid, value, size);
        break;
    case HomeField:
        assignText(homeString, value, size);
        break;
    default:
        assignText(agentLinks[size_t(field)], value, size);
        break;
    }
    if (field != ChannelField)
        fieldsSet |= bitOf(field);
}

QString EVyrMacDealer::valueOf(QStringView key) const
{
    const ReservedKey *reserved = findReservedKey(key);
    if (!reserved)
        return agentExtras.value(key);
    switch (reserved->field) {
    case HasAgentField:
        return hasAgent ? QString(hasAgentValue()) : QString();
    case ChannelField:
        return channel;
    case MainPidField:
        return fieldValue(mainPid, MainPidField);
    case PidField:
        return fieldValue(pid, PidField);
    case HomeField:
        return fieldValue(homeString, HomeField);
    default:
        return fieldValue(agentLinks[size_t(reserved->field)], reserved->field);
    }
}

QHash<QString, QString> EVyrMacDealer::extraEntries() const
{
    QHash<QString, QString> entries;
    entries.reserve(int(agentExtras.size()));
    for (qsizetype i = 0; i < agentExtras.size(); ++i)
        entries.insert(agentExtras.keyAt(i), agentExtras.valueAt(i));
    return entries;
}

QVector<QPair<QString, QString>> EVyrMacDealer::sortedExtraEntries() const
{
    // Sorted in the order of QString's operator< (by UTF-16 code unit). Each item carries its
    // key's first eight code units, packed, so that most comparisons need not reach into the
    // text: a large file's keys lie scattered over far more memory than the caches hold. The
    // strings handed out are decoded in their sorted order, so that whoever walks them walks
    // memory in order.
    const qsizetype count = agentExtras.size();
    QVector<QString> keys;
    keys.reserve(int(count));
    for (qsizetype i = 0; i < count; ++i)
        keys.append(agentExtras.keyAt(i));
    struct Item
    {
        quint64 head[2];
        int entry;
    };
    const auto pack = [](const QString &key, int from) {
        quint64 packed = 0;
        for (int i = from; i < from + 4; ++i)
            packed = packed << 16 | (i < key.size() ? key.at(i).unicode() : 0u);
        return packed;
    };
    QVector<Item> items;
    items.reserve(int(count));
    for (int i = 0; i < int(count); ++i)
        items.append({{pack(keys.at(i), 0), pack(keys.at(i), 4)}, i});
    std::sort(items.begin(), items.end(), [&keys](const Item &a, const Item &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        // (A shorter key packs as zeros, which a NUL in a longer one matches.)
        const QString &x = keys.at(a.entry);
        const QString &y = keys.at(b.entry);
        return std::lexicographical_compare(x.utf16(), x.utf16() + x.size(), y.utf16(),
                                            y.utf16() + y.size());
    });
    keys.clear();
    QVector<QPair<QString, QString>> entries;
    entries.reserve(int(count));
    for (const Item &item : std::as_const(items))
        entries.append(qMakePair(agentExtras.keyAt(item.entry), agentExtras.valueAt(item.entry)));
    return entries;
}

QString EVyrMacDealer::getLinkAddress(int type, const QString &key)
{
    QString address;
    if (type == EVyrLinkKinds::Other)
        address = agentExtras.value(QStringView(key));
    else if (type >= EVyrLinkKinds::Installed && type < EVyrLinkKinds::Other)
        address = fieldValue(agentLinks[size_t(type)], type);
    // Concatenated, so "%" sequences in the address or the version stay as they are.
    if (!address.isEmpty() && !version.isEmpty())
        address += QLatin1String("&v=") + version;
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
    const QUrl url(address, QUrl::TolerantMode);
    if (isWebAddress(url))
        QDesktopServices::openUrl(url);
}

bool EVyrMacDealer::isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
        && (scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
            || scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
}
