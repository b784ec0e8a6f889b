/*
    The link kinds as the plain ints that the dealer and the data center take, for tests that
    put them in int columns of a data table.
*/
#ifndef LINKKINDS_H
#define LINKKINDS_H

#include "evyrlinkkinds.h"

constexpr int LinkNone = EVyrLinkKinds::None;
constexpr int LinkInstalled = EVyrLinkKinds::Installed;
constexpr int LinkBuy = EVyrLinkKinds::Buy;
constexpr int LinkPrivacyPolicy = EVyrLinkKinds::PrivacyPolicy;
constexpr int LinkOther = EVyrLinkKinds::Other;
constexpr int LinkCount = EVyrLinkKinds::Count;

#endif // LINKKINDS_H
