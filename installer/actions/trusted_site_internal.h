// What only the trusted-site functions and their tests see: how the security
// manager is made, so that a test can put a double in its place.
#pragma once

#include <windows.h>

#include <urlmon.h>

// Makes the Internet security manager into *out (a reference the caller
// releases); S_OK or a failing HRESULT.
typedef HRESULT (*SecurityManagerMaker)(IInternetSecurityManager** out);

// The maker SetTrustedZoneMapping uses; null restores the system's
// (CoCreateInstance of CLSID_InternetSecurityManager, in-process). Gives the
// maker in use before.
SecurityManagerMaker SetSecurityManagerMaker(SecurityManagerMaker maker);
