#include "evyragentreader.h"

#include "evyragentschema.h"
#include "evyrbytescanner.h"
#include "evyrentryscanner.h"
#include "evyrmoduletext.h"
#include "evyrqtdefaults.h"

namespace {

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

template<typename Char>
void storeReserved(EVyrAgentData &data, const EVyrAgentKey &key, const Char *value, qsizetype size)
{
    const size_t slot = EVyrAgentSchema::slot(key.field);
    switch (key.fills) {
    case EVyrAgentFill::Flag:
        // Only ever raises the flag; any other value is no entry at all.
        static_assert(EVyrAgentSchema::agentValue().size() == 1, "the agent value is one byte");
        if (size == 1 && value[0] == Char(EVyrAgentSchema::agentValue().data()[0]))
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

// Stores the entries of [begin, end), plain UTF-8 or the generalized UTF-8 of UTF-16.
// bytesStay: they are (or are made from) data.fileBytes, so entries may point in.
void scanBytes(EVyrAgentData &data, const char *begin, const char *end, bool bytesStay)
{
    // Spans are kept as offsets from the source, wherever in it the text starts.
    if (bytesStay)
        data.extras.setSource(begin);
    EVyrByteScanner scanner(begin, end, &data.lineScratch);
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
    if (data.lineScratch.capacity() > 1024 * 1024)
        data.lineScratch = QByteArray();
}

void readInto(EVyrAgentData &data, const QByteArray &bytes, bool bytesStay)
{
    // The text is what the module's decoding (EVyrModuleText::decode) makes of the bytes.
    // Plain UTF-8 is scanned as it is, and only the entries are decoded; UTF-16 is turned into
    // bytes the same scan reads. Anything else (UTF-32, bytes that are not UTF-8 or that a
    // decoder may read in more than one way, another locale encoding) is decoded whole, as
    // the stream decides it when reading the file.
    using EVyrModuleText::Mark;
    const char *begin = bytes.constData();
    const char *const end = begin + bytes.size();
    const Mark mark = EVyrModuleText::markOf(bytes);
    if (mark == Mark::Utf16LittleEndian || mark == Mark::Utf16BigEndian) {
        // UTF-16, either end first, taken whole: the stream's pieces are of an even number of
        // bytes, so they change nothing.
        QByteArray copy;
        QByteArray &text = bytesStay ? data.utf16Bytes : copy;
        EVyrByteScanner::wtf8OfUtf16(begin + 2, bytes.size() - 2, mark == Mark::Utf16BigEndian,
                                     &text);
        scanBytes(data, text.constData(), text.constData() + text.size(), bytesStay);
        return;
    }
    if (bytesStay)
        data.utf16Bytes.clear();
    bool utf8;
    if (mark == Mark::Utf8) {
        begin += EVyrModuleText::markSize(mark);
        utf8 = true;
    } else {
        utf8 = mark == Mark::None && EVyrQtDefaults::streamDecodesUtf8();
    }
    if (!utf8 || !EVyrByteScanner::isPlainUtf8(begin, end)) {
        EVyrAgentReader::readText(data, EVyrModuleText::decode(bytes));
        return;
    }
    scanBytes(data, begin, end, bytesStay);
}

std::unique_ptr<EVyrAgentData> freshData()
{
    std::unique_ptr<EVyrAgentData> data(new EVyrAgentData);
    data->reset(QString(EVyrAgentSchema::defaultChannel()));
    data->loaded = true;
    return data;
}

} // namespace

void EVyrAgentReader::readFileBytes(EVyrAgentData &data)
{
    readInto(data, data.fileBytes, true);
}

void EVyrAgentReader::readBytes(EVyrAgentData &data, const QByteArray &bytes)
{
    readInto(data, bytes, false);
}

void EVyrAgentReader::readText(EVyrAgentData &data, const QString &text)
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

std::unique_ptr<EVyrAgentData> EVyrAgentReader::read(const QByteArray &bytes)
{
    std::unique_ptr<EVyrAgentData> data = freshData();
    data->fileBytes = bytes;
    readFileBytes(*data);
    return data;
}

std::unique_ptr<EVyrAgentData> EVyrAgentReader::readOfText(const QString &text)
{
    std::unique_ptr<EVyrAgentData> data = freshData();
    readText(*data, text);
    return data;
}
