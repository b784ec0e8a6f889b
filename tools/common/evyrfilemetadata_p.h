/*
    Each system's way of carrying a file's extended attributes over to another, one file per
    system (evyrfilemetadata_linux.cpp, evyrfilemetadata_mac.cpp).
*/
#ifndef EVYRFILEMETADATA_P_H
#define EVYRFILEMETADATA_P_H

#include <QByteArray>

#include <sys/stat.h>

namespace EVyrFileMetadata {

/// Copies the extended attributes of the open file from to the open file to, as far as the
/// user may set them. False when one that could be read could not be set.
bool copyAttributes(int from, int to);
/// The same for paths (folders), without following a link.
bool copyAttributes(const QByteArray &from, const QByteArray &to);

/// Gives the open file to the access and modification times of info.
bool keepTimes(int to, const struct stat &info);
/// The same for a path, without following a link.
bool keepTimes(const QByteArray &to, const struct stat &info);

} // namespace EVyrFileMetadata

#endif // EVYRFILEMETADATA_P_H
