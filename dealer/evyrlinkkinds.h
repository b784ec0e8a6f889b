/*
    The link kinds: the values a host passes for a link (EVyrInterface::LinkType takes its
    enumerators from these) and their names. Plain C++ without Qt, so that the dealer, the data
    center, the tools and the interface share one list without the dealer depending on the
    interface.
*/
#ifndef EVYRLINKKINDS_H
#define EVYRLINKKINDS_H

namespace EVyrLinkKinds {

enum Kind {
    None = -1,
    Installed = 0,
    Updated,
    SiteHome,
    ProductHome,
    Buy,
    ThanksRegister,
    ProductGuide,
    Support,
    CustomerCenter,
    RegisterQuery,
    OrderFaq,
    AccountCenter,
    TermsService,
    PrivacyPolicy,
    Other, ///< a link named by a key
    Count
};

/// The enumerator name of a kind in EVyrInterface::LinkType ("LinkInstalled", ...,
/// "LinkOther"); null for a value that is no kind.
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
