/*
    What the batch's run and its partners' making share, internal to evyr-stamp.
*/
#ifndef EVYRSTAMPBATCH_P_H
#define EVYRSTAMPBATCH_P_H

#include "evyrstamp.h"

#include <QString>
#include <QVector>

namespace EVyrStampBatchHelpers {

/// The system's reason for the last failed call (errno).
QString reason();
/// A new folder of a recognisable name in parent; empty, with the reason, when none can be
/// made.
QString makeWorkFolder(const QString &parent, QString *error);
/// Plans a partner's stamp of resources; false, with the reason, when it would be refused.
bool plan(const QString &resources, const EVyrStamp::Partner &partner,
          const EVyrStamp::Options &options, QVector<EVyrStamp::FilePlan> *plans, QString *error);
/// Makes path and the folders above it; false, with the system's reason.
bool makeFolders(const QString &path, QString *error);
/// Whether anything is at path (a link not followed).
bool present(const QString &path);
/// Why the folder of partner name in the output folder out (its real path) cannot take its
/// build: it is a symbolic link. Empty when it can (or is not there yet).
QString partnerFolderProblem(const QString &out, const QString &name);

} // namespace EVyrStampBatchHelpers

#endif // EVYRSTAMPBATCH_P_H
