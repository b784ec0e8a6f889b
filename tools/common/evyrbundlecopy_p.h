/*
    Each system's fast paths for EVyrBundleCopy, one file per system (evyrbundlecopy_mac.cpp,
    evyrbundlecopy_linux.cpp); the tree walk and the plain copy are shared.
*/
#ifndef EVYRBUNDLECOPY_P_H
#define EVYRBUNDLECOPY_P_H

#include <QByteArray>
#include <QtGlobal>

namespace EVyrBundleCopyBackend {

/// Clones the whole tree in one call where the system can; false where it cannot (nothing is
/// made then).
bool cloneTree(const QByteArray &from, const QByteArray &to);

enum FileCopy {
    Cloned, ///< out is a clone of in
    Copied, ///< out holds in's bytes, copied in the kernel
    NotCopied, ///< nothing done: both are at offset 0 and out is empty
    Failed,
};

/// Copies the size bytes of the open file in into the new, empty file out.
FileCopy copyFile(int in, int out, qint64 size);

} // namespace EVyrBundleCopyBackend

#endif // EVYRBUNDLECOPY_P_H
