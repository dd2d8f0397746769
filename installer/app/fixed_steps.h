// The program's own steps around the script's action groups: the start-up
// browser test, the removal of the key provider's certificates, the install
// code, the Trusted-sites zone settings and the Firefox certificate step.
//
// The steps that read the install script take the values as arguments here;
// the application reads them from the setup engine and passes them on.
// Apart from the start-up test the callers ignore the results, which are
// still reported as stated. Windows only.
#pragma once

#include <cstdint>

#include <windows.h>

#include <urlmon.h>

#include "common/base/result.h"
#include "installer/engine/dual_text.h"

// 1 when a process whose executable file name is exactly "firefox.exe" or
// "chrome.exe" (case-sensitive) runs, else 0 (also when the process list
// cannot be read).
int IsFirefoxOrChromeRunning();

// The stores cleaned, in this order: system stores of the current user.
extern const wchar_t* const kProviderCertStores[2]; // "MY", "VeltamSM2"

// Deletes from each store of kProviderCertStores every certificate whose
// key-provider information names the provider csp (without regard to case).
// A missing store is created empty. An empty or null csp deletes nothing (a
// certificate without a provider name would otherwise match it).
// 0; the Windows error of a store that cannot be opened (the stores after
// it are not visited; what was deleted stays deleted).
ResultCode RemoveProviderCertificates(const wchar_t* csp);

// out := "SOFTWARE\Microsoft\Windows\CurrentVersion\UnInstall\" + productCode;
// out unchanged when productCode is null or empty.
void GetUninstallKeyPath(const wchar_t* productCode, DualText* out);

// Sets InstallCode (REG_SZ) under the product's uninstall key in the local
// machine hive (the process's default registry view): installCode when it is
// not empty and shorter than 260 units, else "0". Nothing is written when
// productCode is empty (the path would be the uninstall root). 0; the
// Windows error of opening the key.
ResultCode WriteInstallCode(const wchar_t* productCode, const wchar_t* installCode);

// SyncMode5 = 3 under the current user's Internet settings, then zone 2
// (Trusted sites): its template level set to the recommended one, and the
// ActiveX URL actions allowed (Protected Mode off where
// NeedsProtectedModeSetting). 1 when the zone manager was reached; 0 when
// SyncMode5 cannot be written, COM does not start or the zone manager cannot
// be made. The zone calls' own results are not examined.
int ApplyTrustedZoneSettings();

// The URL actions set on zone 2, in order, and their policies.
struct ZonePolicy {
    DWORD action;
    DWORD policy;
};
extern const ZonePolicy kTrustedZonePolicies[4];
constexpr ZonePolicy kProtectedModePolicy = {0x2500, 3};

// Tests replace the zone manager's creation (Wine has no zone policies).
typedef HRESULT (*ZoneManagerFactory)(IInternetZoneManager** out);
void SetZoneManagerFactoryForTest(ZoneManagerFactory factory); // null: the system's

// Windows 6 or later with Internet Explorer 7 or later.
bool NeedsProtectedModeSetting();
// 1 when the local machine's Internet Explorer version ("svcVersion", else
// "Version") says 7 or later, else 0.
int IsIe7OrLater();
// The rule on a version value as read: size bytes (the NUL included) of
// data. 1 or 0; only the bytes the registry returned are looked at.
int IeVersionTextIsIe7OrLater(const char* data, uint32_t size);

// ---------------------------------------------------------------------------
// The Firefox certificate step

constexpr const char* kFirefoxRootCertFile = "KtRootCA.cer";
constexpr const char* kFirefoxRootCertNickname = "KTNVMROOT_VELDTAPRIME";

// Replaces the root certificate in the current user's Firefox database with
// the certificate tool of certFolder (delete, add, list; again with the
// "sql:" prefix when the profile holds cert9.db). In an uninstall run
// (uninstall non-zero) the certificate is deleted and the database listed,
// and it is not added back. The process's current folder is certFolder while
// the step runs and is restored on every path. 1 when the step ran or there
// is no Firefox profile list; 0 for a null folder, a folder that cannot be
// made current, or a profile that cannot be found.
int RegisterFirefoxRootCert(const wchar_t* certFolder, int uninstall);

// The step as the run calls it: RegisterFirefoxRootCert on the setup
// engine's package folder + "PackageFiles\CertToReg", as an uninstall when
// the engine's mode is uninstall. 0 before a package was loaded.
int InstallFirefoxRootCert();

// profile := the Firefox folder of the roaming application data + "\" + the
// Path of section Profile0 of its profiles.ini (appended to what profile
// holds). *hasCert9 := whether the profile holds cert9.db.
// 1 when there is no profiles.ini (profile unchanged) or the profile was
// found; 0 for a null argument, a missing or empty Path, a Path holding a
// double quotation mark or a control character (it goes into command lines),
// a path that does not fit capacity units, or a profile folder that does not
// exist. Trailing backslashes of the path are removed.
int FindFirefoxProfile(wchar_t* profile, uint32_t capacity, int* hasCert9);

// The three certificate-tool runs on one database (the current folder is the
// certificate folder, whose certutil.exe is started by its full path); in an
// uninstall run the add is left out. 1 when the final listing shows the
// nickname (install) or does not show it (uninstall); else 0.
int UpdateFirefoxCertDb(const char* certFile, const char* profile, int newFormat, int uninstall);

// ---------------------------------------------------------------------------
// Firefox helpers that the program's own run does not call

// The "Install Directory" of Firefox's version keys under the local machine
// (the last version key read wins), copied into out (size bytes; the value
// as UTF-16 with its NUL). The base key: on 64-bit Windows with firefox32
// set, "SOFTWARE\Wow6432Node\Mozilla\Mozilla Firefox"; on 64-bit Windows
// otherwise, "SOFTWARE\Mozilla\Mozilla Firefox" in the 64-bit view; on 32-bit
// Windows, "SOFTWARE\Mozilla\Mozilla Firefox". 1 when a value was read; 0 when
// none was, the base key cannot be opened or out is null.
int FindFirefoxInstallDir(void* out, uint32_t size, int is64BitOs, int firefox32);
// The same on "SOFTWARE\Mozilla\Mozilla Firefox" in the default view; where
// that key is missing, the "Path" of the firefox.exe App Paths key. 1 when one
// of the two keys was opened (even when no value was read), else 0.
int FindFirefoxInstallDirAny(void* out, uint32_t size);

// Adds (operation 1), deletes (2) or looks for (other, with found) a PKCS#11
// module in the NSS database of configFolder through the NSS library
// nssLibrary of nssFolder, which is loaded by its full path only (never
// through the search order). The current folder is nssFolder meanwhile.
// RESULT_INVALID_ARGUMENT for a null argument or an unknown operation
// without found; the Windows error of the folder change, the load or a
// missing entry point; a failed NSS_Initialize's result; else the NSS
// call's result (0 for a look-up, *found := whether the module exists).
ResultCode ManageNssModule(const wchar_t* nssFolder, const wchar_t* nssLibrary,
                           const char* configFolder, const char* moduleName, const char* modulePath,
                           int operation, int* found);

// 1 when the listing of the Firefox profile's database by certFolder's
// certificate tool shows the root certificate's nickname, else 0.
int FindNicknameInCertDb(const wchar_t* certFolder);
// Adds the first file of certFolder whose path holds "KtRootCA.cer" and whose
// name holds "root" (any case) to the Firefox profile's database (with the
// "sql:" prefix when newFormat is set and the profile holds cert9.db), then
// FindNicknameInCertDb. 0 when no file matches or the add fails.
int ScanAndAddRootCert(const wchar_t* certFolder, int newFormat);
