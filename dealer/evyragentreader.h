/*
    The module's reading of an agent file: bytes (or text) in, agent data out. The bytes are
    decoded as the module decodes them (EVyrModuleText), scanned for entries (EVyrByteScanner,
    or EVyrEntryScanner over decoded text), and each entry stored: a reserved key in its field,
    any other key as an extra key. Nothing here has state of its own, so any number of threads
    may read into data of their own at once; the dealer reads each switch's file with it, and
    the tools, the tests and the fuzzers read bytes with it as the dealer would.
*/
#ifndef EVYRAGENTREADER_H
#define EVYRAGENTREADER_H

#include "evyragentdata.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace EVyrAgentReader {

/// Adds the entries of data.fileBytes, a whole agent file's bytes, to data. The extra
/// entries point into those bytes, which stay with the data.
void readFileBytes(EVyrAgentData &data);
/// Adds the entries of a whole agent file's bytes to data, copying what it keeps of them.
void readBytes(EVyrAgentData &data, const QByteArray &bytes);
/// Adds the entries of a whole agent file's text (the text the module decodes) to data.
void readText(EVyrAgentData &data, const QString &text);

/// The agent data a language switch to a file of these bytes publishes, in data of its own:
/// read, with the channel "SEO" unless the file names one.
std::unique_ptr<EVyrAgentData> read(const QByteArray &bytes);
/// The same for a file's text, as readText reads it.
std::unique_ptr<EVyrAgentData> readOfText(const QString &text);

} // namespace EVyrAgentReader

#endif // EVYRAGENTREADER_H
