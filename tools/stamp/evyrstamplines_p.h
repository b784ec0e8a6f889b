/*
    The line-level rewriting of an agent file for a stamp: each line the module reads as an
    entry of a key being written gets the new value, missing keys are appended, and (but with
    --merge) every reserved key of an earlier partner goes in every form Apple reads. Internal
    to evyr-stamp's planning.
*/
#ifndef EVYRSTAMPLINES_P_H
#define EVYRSTAMPLINES_P_H

#include "evyrentryscanner.h"
#include "evyrstamp.h"
#include "evyrstringsreader.h"

namespace EVyrStampLines {

/// `"key" = "value";`
QString entryLine(const QString &key, const QString &value);

/// Rewrites plan's lines for plan->entries (none for a folder the module never reads: its
/// earlier agent data only goes). apple is Apple's reading of plan->before, from appleText.
/// False, with the line named and what to do, when a line cannot be rewritten so that Apple
/// and the module read the partner's data and nothing of another's.
bool stamp(EVyrStamp::FilePlan *plan, const EVyrStamp::Options &options, const QString &appleText,
           const EVyrStringsReader::Result &apple, QString *error);

/// Takes the module's entry out of line index; the line goes when nothing but blanks or an
/// empty comment is left of it.
void removeEntry(EVyrAgentFile *file, int index, const QString &text,
                 const EVyrEntryScanner::Line &line, const EVyrStringsReader::Result &apple);

/// Why line (from 1) holds another entry for Apple than the module's key; empty when Apple
/// reads the same key there, or nothing.
QString appleDiffers(const EVyrStringsReader::LineIndex &apple, int line, const QString &key);

} // namespace EVyrStampLines

#endif // EVYRSTAMPLINES_P_H
