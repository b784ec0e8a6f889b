/*
    Re-reads a finished partner build, the gate of a CI job after signing or packaging: each
    language of the build is read through the module's dealer (and the data center, with a
    host configuration) and compared with the partner's data, and each agent file is set
    against the bundle's signature seal.
*/
#ifndef EVYRSTAMPVERIFY_H
#define EVYRSTAMPVERIFY_H

#include "evyrstamp.h"

#include <QString>
#include <QStringList>

class EVyrStampVerify
{
public:
    /// The differences between what the build at resources reads and the partner's data (every
    /// key as given, every reserved key it does not give empty), and each agent file of a
    /// signed build that its seal no longer covers; one message each, naming the file. Empty
    /// when the build is the partner's exactly.
    static QStringList differences(const QString &resources, const EVyrStamp::Agent &agent,
                                   const EVyrStamp::Options &options);
};

#endif // EVYRSTAMPVERIFY_H
