/*
 * Sets the state that derived dealers share.
 */
#include "evyrdealer.h"

#include "evyrlanguages.h"

EVyrDealer::EVyrDealer()
    : languageList(EVyrLanguages::codes())
{ }

EVyrDealer::~EVyrDealer() = default;

void EVyrDealer::setVersion(const QString &version)
{
    // The parameter hides the member.
    this->version = version;
}
