#include "evyrmoduletext.h"

#include <QBuffer>
#include <QTextStream>

QString EVyrModuleText::decode(const QByteArray &bytes)
{
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream stream(&device);
    return stream.readAll();
}
