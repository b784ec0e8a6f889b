/*
    Renders an inspection report (EVyrInspection::inspect) as text tables for a terminal.
*/
#ifndef EVYRREPORTTABLE_H
#define EVYRREPORTTABLE_H

#include <QJsonObject>
#include <QString>

class EVyrReportTable
{
public:
    static QString render(const QJsonObject &report);
};

#endif // EVYRREPORTTABLE_H
