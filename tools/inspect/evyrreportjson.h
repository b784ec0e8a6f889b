/*
    Writes an inspection report as one JSON document, for scripts:

    {"resources", "version", "languagesPresent": [codes], "languages": [{"code", "folder",
     "file", "read", "hasAgent", "channel", "mainPid", "pid", "homeString", "links": {kind:
     address}, "otherLinks": {key: address}, "extras": {key: value}, "findings": [...],
     "dataCenter": {"agentApplies", "links", "otherLinks", "pid",
     "homeAddressForAboutShow"} (with a configuration only)}], "findings": [...]}

    Every finding is an object {file, severity, code, message} with, for a line finding, the
    line (the first line of the entry) and, where one reads an entry there, apple: {key, value}
    and module: {key, value}. The document is written as it goes, never built in memory.
*/
#ifndef EVYRREPORTJSON_H
#define EVYRREPORTJSON_H

#include "evyrinspection.h"

#include <QByteArray>

class EVyrReportWriter;

class EVyrReportJson
{
public:
    static void write(const EVyrInspection::Report &report, EVyrReportWriter &out);
    /// The whole document in memory.
    static QByteArray document(const EVyrInspection::Report &report);
};

#endif // EVYRREPORTJSON_H
