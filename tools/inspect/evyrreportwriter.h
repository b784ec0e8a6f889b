/*
    Writes a report to a device as it is made: text goes into a buffer as UTF-8 and the buffer
    to the device whenever it fills, so that a report of millions of keys is never held twice.
    After a failed write nothing more is written, and ok() says so.
*/
#ifndef EVYRREPORTWRITER_H
#define EVYRREPORTWRITER_H

#include <QByteArray>
#include <QLatin1String>
#include <QStringView>

class QIODevice;

class EVyrReportWriter
{
public:
    explicit EVyrReportWriter(QIODevice *device);
    EVyrReportWriter(const EVyrReportWriter &) = delete;
    EVyrReportWriter &operator=(const EVyrReportWriter &) = delete;

    /// text as UTF-8; a lone surrogate becomes U+FFFD.
    EVyrReportWriter &operator<<(QStringView text);
    EVyrReportWriter &operator<<(QLatin1String text);
    EVyrReportWriter &operator<<(char c);
    EVyrReportWriter &operator<<(int number);
    /// n spaces.
    void pad(int n);
    /// text as a JSON string: quoted, with quotes, backslashes, control characters, lone
    /// surrogates and U+FEFF escaped.
    void jsonString(QStringView text);

    /// Writes what is buffered; false when a write has failed.
    bool flush();
    bool ok() const { return !failed; }

private:
    void utf8(QStringView text, bool json);
    void spill();

    QIODevice *device;
    QByteArray buffer;
    bool failed = false;
};

#endif // EVYRREPORTWRITER_H
