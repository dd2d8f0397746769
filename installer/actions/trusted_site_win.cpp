// The Trusted-sites zone mapping and the AddTrustedSite and DelTrustedSite
// actions.
#include "installer/actions/trusted_site.h"

#include <windows.h>

#include <objbase.h>
#include <urlmon.h>

#include <new>

#include "common/base/core.h"
#include "common/base/win_handles.h"
#include "installer/actions/com_holders_internal.h"
#include "installer/actions/trusted_site_internal.h"

namespace {

HRESULT MakeSystemSecurityManager(IInternetSecurityManager** out) {
    return CoCreateInstance(CLSID_InternetSecurityManager, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IInternetSecurityManager, reinterpret_cast<void**>(out));
}

SecurityManagerMaker g_maker = MakeSystemSecurityManager;

ResultCode ForAnsiUrl(const char* url, int remove) {
    HeapPtr<wchar_t> wide;
    if (AllocWideFromAnsi(url, wide.Receive()) == 0) return RESULT_OUT_OF_MEMORY;
    return remove ? UnmapTrustedSite(wide.Get()) : MapTrustedSite(wide.Get());
}

} // namespace

SecurityManagerMaker SetSecurityManagerMaker(SecurityManagerMaker maker) {
    const SecurityManagerMaker before = g_maker;
    g_maker = maker ? maker : MakeSystemSecurityManager;
    return before;
}

ResultCode SetTrustedZoneMapping(const wchar_t* url, int remove) {
    if (!url || !url[0]) return RESULT_INVALID_ARGUMENT;
    ComPtr<IInternetSecurityManager> manager;
    const HRESULT made = g_maker(manager.Receive());
    if (made != S_OK) return static_cast<ResultCode>(made);
    // The zone's require-verification flag stays as it is: lifting it for the
    // call would let a plain http:// site into a zone meant for verified ones.
    const HRESULT hr =
        manager->SetZoneMapping(URLZONE_TRUSTED, url, remove ? SZM_DELETE : SZM_CREATE);
    return static_cast<ResultCode>(hr);
}

ResultCode ChangeTrustedSiteMapping(const wchar_t* url, int remove) {
    ComScope com;
    return SetTrustedZoneMapping(url, remove);
}

ResultCode MapTrustedSite(const wchar_t* url) {
    ComScope com;
    return ChangeTrustedSiteMapping(url, 0);
}

ResultCode UnmapTrustedSite(const wchar_t* url) { return ChangeTrustedSiteMapping(url, 1); }

ResultCode MapTrustedSiteA(const char* url) { return ForAnsiUrl(url, 0); }

ResultCode UnmapTrustedSiteA(const char* url) { return ForAnsiUrl(url, 1); }

// ---------------------------------------------------------------------------
// The actions

TrustedSiteAction::TrustedSiteAction(ConfigNode* node) : SetupAction(node) {}

TrustedSiteAction::~TrustedSiteAction() { url_.Free(); }

ResultCode TrustedSiteAction::Parse(int32_t force) {
    return ParseOnce(force, [this]() -> ResultCode { return ReadRequired("Url", &url_); });
}

ResultCode TrustedSiteAction::Describe(ConfigNode* descriptions, InstallContext*, DualText* out) {
    const ActionPlaceholder placeholders[] = {{"$[url]", &url_}};
    return DescribeWith(descriptions, out, placeholders, 1);
}

ResultCode AddTrustedSiteAction::Execute(InstallContext*) {
    const ResultCode rc = Parse(0);
    if (rc != RESULT_OK) return rc;
    const ResultCode mapped = MapTrustedSite(url_.GetWide());
    return mapped == TRUSTED_SITE_EXISTS ? RESULT_OK : mapped;
}

ResultCode DelTrustedSiteAction::Execute(InstallContext*) {
    const ResultCode rc = Parse(0);
    if (rc != RESULT_OK) return rc;
    return UnmapTrustedSite(url_.GetWide());
}

SetupAction* MakeAddTrustedSiteAction(ConfigNode* node) {
    return new (std::nothrow) AddTrustedSiteAction(node);
}

SetupAction* MakeDelTrustedSiteAction(ConfigNode* node) {
    return new (std::nothrow) DelTrustedSiteAction(node);
}
