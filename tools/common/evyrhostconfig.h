/*
    The JSON files the tools read: a host configuration map (the keys the data center takes,
    EVyrHostConfiguration, with the kind of each value checked against what the data center
    makes of it) and any other JSON object (a partner list), each read as the module reads its
    files, so that a pipe or a device in their place cannot hang a tool.
*/
#ifndef EVYRHOSTCONFIG_H
#define EVYRHOSTCONFIG_H

#include "evyragentlint.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <QVector>

class EVyrHostConfig
{
public:
    /// Reads a JSON object from path. False, with a message that starts with path, when the
    /// file cannot be read, is no valid JSON, or holds something other than an object. "-"
    /// reads standard input.
    static bool readObject(const QString &path, QJsonObject *object, QString *error);

    /// Reads a host configuration map. False, with a message, as readObject(). A value of the
    /// wrong kind is passed on as it is (the data center reads an empty value or its own
    /// conversion of it) and is a warning in findings (code "config-kind"); a link address
    /// ("VYR_Link_Address") that is no web address as jumpLinkAddress takes one is an error
    /// there (code "config-link").
    static bool load(const QString &path, QVariantMap *configuration,
                     QVector<EVyrAgentLint::Finding> *findings, QString *error);
};

#endif // EVYRHOSTCONFIG_H
