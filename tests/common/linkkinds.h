/*
    The link kinds as the plain ints that the dealer and the data center take, for tests that
    put them in int columns of a data table.
*/
#ifndef LINKKINDS_H
#define LINKKINDS_H

#include "evyrinterface.h"

constexpr int LinkNone = EVyrInterface::LinkNone;
constexpr int LinkInstalled = EVyrInterface::LinkInstalled;
constexpr int LinkBuy = EVyrInterface::LinkBuy;
constexpr int LinkPrivacyPolicy = EVyrInterface::LinkPrivacyPolicy;
constexpr int LinkOther = EVyrInterface::LinkOther;
constexpr int LinkCount = EVyrInterface::LinkCount;

#endif // LINKKINDS_H
