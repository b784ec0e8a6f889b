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
/// and its action code.
/// \sa EVyrInterface::LinkType
enum Kind {
    /// No link kind.
    None = -1,
    Installed = 0, ///< EVyrInterface::LinkInstalled
    Updated, ///< EVyrInterface::LinkUpdated
    SiteHome, ///< EVyrInterface::LinkSiteHome
    ProductHome, ///< EVyrInterface::LinkProductHome
    Buy, ///< EVyrInterface::LinkBuy
    ThanksRegister, ///< EVyrInterface::LinkThanksRegister
    ProductGuide, ///< EVyrInterface::LinkProductGuide
    Support, ///< EVyrInterface::LinkSupport
    CustomerCenter, ///< EVyrInterface::LinkCustomerCenter
    RegisterQuery, ///< EVyrInterface::LinkRegisterQuery
    OrderFaq, ///< EVyrInterface::LinkOrderFaq
    AccountCenter, ///< EVyrInterface::LinkAccountCenter
    TermsService, ///< EVyrInterface::LinkTermsService
    PrivacyPolicy, ///< EVyrInterface::LinkPrivacyPolicy
    Other, ///< EVyrInterface::LinkOther: a link named by a key
    Count ///< the number of kinds, Installed to Other
};

/// The enumerator name of a kind in EVyrInterface::LinkType ("LinkInstalled", ...,
/// "LinkOther"); null for a value that is no kind.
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
