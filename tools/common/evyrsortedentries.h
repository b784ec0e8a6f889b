/*
    The extra entries of an agent file sorted by key, for showing thousands of them (the
    inspection, the stamp's report) without a hash on the way.
*/
#ifndef EVYRSORTEDENTRIES_H
#define EVYRSORTEDENTRIES_H

#include "evyrextraentries.h"
#include "evyrmacdealer.h"

#include <QPair>
#include <QString>
#include <QVector>

namespace EVyrSortedEntries {

/// Every distinct key of extras with its value, sorted by key in the order of QString's
/// operator< (by UTF-16 code unit).
QVector<QPair<QString, QString>> of(const EVyrExtraEntries &extras);
/// Those of the agent file dealer loaded last.
QVector<QPair<QString, QString>> of(const EVyrMacDealer &dealer);

} // namespace EVyrSortedEntries

#endif // EVYRSORTEDENTRIES_H
