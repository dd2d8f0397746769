// Internet Explorer's Trusted-sites zone: adding a URL to it or taking it out
// through the system's Internet security manager, and the AddTrustedSite and
// DelTrustedSite actions over them.
//
// The zone's own settings are left as they are: a zone that requires server
// verification keeps requiring it, so the security manager refuses a plain
// http:// site for it (E_ACCESSDENIED) and such a site is not added.
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "installer/actions/action.h"
#include "installer/engine/dual_text.h"

// Result of SetZoneMapping for a site already mapped to a zone
// (HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)).
constexpr ResultCode TRUSTED_SITE_EXISTS = 0x80070050;

// Maps the URL to the Trusted-sites zone (zone 2), inside a COM
// initialisation of its own (undone only when it succeeded). Results as
// SetTrustedZoneMapping.
ResultCode MapTrustedSite(const wchar_t* url);
// Takes the URL's mapping out of the zone; results as SetTrustedZoneMapping.
ResultCode UnmapTrustedSite(const wchar_t* url);
// The twins over ANSI text: RESULT_OUT_OF_MEMORY when the URL is null or does
// not convert.
ResultCode MapTrustedSiteA(const char* url);
ResultCode UnmapTrustedSiteA(const char* url);
// SetTrustedZoneMapping inside a COM initialisation of its own; remove is 0
// to add the mapping, non-zero to take it out.
ResultCode ChangeTrustedSiteMapping(const wchar_t* url, int remove);
// The mapping itself on a thread where COM is initialised. 0;
// RESULT_INVALID_ARGUMENT for a null or empty URL; the HRESULT of creating
// the security manager; otherwise SetZoneMapping's HRESULT (among them
// TRUSTED_SITE_EXISTS, and E_ACCESSDENIED for an http:// URL in a zone that
// requires verification).
ResultCode SetTrustedZoneMapping(const wchar_t* url, int remove);

// The part the two actions share: their one attribute and its description.
class TrustedSiteAction : public SetupAction {
public:
    explicit TrustedSiteAction(ConfigNode* node);
    ~TrustedSiteAction() override;

    // Url required.
    ResultCode Parse(int32_t force) override;
    // The template of the element's name with "$[url]" := Url.
    ResultCode Describe(ConfigNode* descriptions, InstallContext* context, DualText* out) override;

protected:
    DualText url_;
};

class AddTrustedSiteAction : public TrustedSiteAction {
public:
    explicit AddTrustedSiteAction(ConfigNode* node) : TrustedSiteAction(node) {}
    // MapTrustedSite (Url); a site already in the zone gives 0.
    ResultCode Execute(InstallContext* context) override;
};

class DelTrustedSiteAction : public TrustedSiteAction {
public:
    explicit DelTrustedSiteAction(ConfigNode* node) : TrustedSiteAction(node) {}
    // UnmapTrustedSite (Url) and its result.
    ResultCode Execute(InstallContext* context) override;
};

SetupAction* MakeAddTrustedSiteAction(ConfigNode* node);
SetupAction* MakeDelTrustedSiteAction(ConfigNode* node);
