#include "evyragentdata.h"

namespace {

// A value far larger than what it holds now gives its memory back.
void fitted(QString &value)
{
    if (value.capacity() > 2 * value.size() + 4096)
        value.squeeze();
}

} // namespace

void EVyrAgentData::reset(const QString &carriedChannel)
{
    language.clear();
    loaded = false;
    hasAgent = false;
    fieldsSet.reset();
    values[EVyrAgentSchema::slot(EVyrAgentField::Channel)] = carriedChannel;
    extras.clear();
}

void EVyrAgentData::fit()
{
    extras.fit();
    for (QString &value : values)
        fitted(value);
    for (QByteArray *bytes : {&fileBytes, &utf16Bytes}) {
        if (bytes->capacity() > 2 * bytes->size() + 1024 * 1024)
            bytes->squeeze();
    }
}

qsizetype EVyrAgentData::heldBytes() const
{
    qsizetype held = extras.heldBytes() + fileBytes.capacity() + utf16Bytes.capacity();
    for (const QString &value : values)
        held += qsizetype(value.capacity()) * qsizetype(sizeof(QChar));
    return held;
}

QString EVyrAgentData::linkAddress(int type, const QString &key) const
{
    if (type == EVyrLinkKinds::Other)
        return extras.value(QStringView(key));
    const EVyrAgentKey *link = EVyrAgentSchema::linkRow(type);
    return link ? fieldValue(link->field) : QString();
}
