/**
    \file evyrlinkkinds.h
    The link kinds: the values a host passes for a link (EVyrInterface::LinkType takes its
    enumerators from these) and their names. Plain C++ without Qt, so that every part of the
    module shares one list.
    \since 1.0
*/
#ifndef EVYRLINKKINDS_H
#define EVYRLINKKINDS_H

/// The link kinds and their names.
/// \since 1.0
namespace EVyrLinkKinds {

/// A link kind; EVyrInterface::LinkType documents each, with its value, its agent-file key
/// and its action code. The values are fixed for good, as built hosts hold them: a new kind is
/// appended after Other (which keeps 14) with the next value, and Count grows by one; a kind
/// is never inserted before another or renumbered.
/// \sa EVyrInterface::LinkType
enum Kind {
    /// No link kind.
    None = -1,
    Installed = 0, ///< EVyrInterface::LinkInstalled
    Updated = 1, ///< EVyrInterface::LinkUpdated
    SiteHome = 2, ///< EVyrInterface::LinkSiteHome
    ProductHome = 3, ///< EVyrInterface::LinkProductHome
    Buy = 4, ///< EVyrInterface::LinkBuy
    ThanksRegister = 5, ///< EVyrInterface::LinkThanksRegister
    ProductGuide = 6, ///< EVyrInterface::LinkProductGuide
    Support = 7, ///< EVyrInterface::LinkSupport
    CustomerCenter = 8, ///< EVyrInterface::LinkCustomerCenter
    RegisterQuery = 9, ///< EVyrInterface::LinkRegisterQuery
    OrderFaq = 10, ///< EVyrInterface::LinkOrderFaq
    AccountCenter = 11, ///< EVyrInterface::LinkAccountCenter
    TermsService = 12, ///< EVyrInterface::LinkTermsService
    PrivacyPolicy = 13, ///< EVyrInterface::LinkPrivacyPolicy
    Other = 14, ///< EVyrInterface::LinkOther: a link named by a key
    // A new kind goes here, numbered 15, 16, ...
    Count = 15 ///< the number of kinds, Installed to the last one appended
};

/// The enumerator name of a kind in EVyrInterface::LinkType ("LinkInstalled", ...,
/// "LinkOther", then the kinds appended after it, in their order); null for a value that is
/// no kind.
/// \sa QMetaEnum::valueToKey()
inline const char *name(int kind)
{
    static const char *const names[] = {
        "LinkInstalled",     "LinkUpdated",       "LinkSiteHome",
        "LinkProductHome",   "LinkBuy",           "LinkThanksRegister",
        "LinkProductGuide",  "LinkSupport",       "LinkCustomerCenter",
        "LinkRegisterQuery", "LinkOrderFaq",      "LinkAccountCenter",
        "LinkTermsService",  "LinkPrivacyPolicy", "LinkOther",
    };
    static_assert(sizeof(names) / sizeof(names[0]) == Count, "a name for every link kind");
    return kind >= Installed && kind < Count ? names[kind] : nullptr;
}

} // namespace EVyrLinkKinds

#endif // EVYRLINKKINDS_H
