// InstallContext: the run's record that the setup engine keeps and hands to
// every action (its mode, the silent flag, the run's GUID text, the resolved
// product values of the script and the temporary package folder).
#pragma once

#include <cstdint>

#include "installer/actions/version.h"
#include "installer/engine/dual_text.h"
#include "installer/engine/ref_counted.h"

// The run's mode, from the command line. The script has action groups for
// install and uninstall only.
enum SetupMode : int32_t {
    SETUP_MODE_UNSET = -1, // only while the command line is being read
    SETUP_MODE_INSTALL = 0,
    SETUP_MODE_REPAIR = 1,
    SETUP_MODE_UPGRADE = 2,
    SETUP_MODE_RELAUNCH = 3, // handed over to a temporary copy; no group runs
    SETUP_MODE_UNINSTALL = 4,
};

// Owned by the setup engine, which deletes it directly (the reference count is
// not used for its lifetime). Texts start empty with UTF-8 as their target
// code page; mode and silent 0, version 0.0.0.0.
class InstallContext : public RefCountedObject {
public:
    InstallContext() = default;
    ~InstallContext() override = default;
    InstallContext(const InstallContext&) = delete;
    InstallContext& operator=(const InstallContext&) = delete;

    SetupMode mode = SETUP_MODE_INSTALL;
    int32_t silent = 0;
    DualText runGuid;
    DualText productCode;
    DualText productName;
    DualText publisher;
    VersionQuad version = {0, 0, 0, 0};
    DualText installDir;
    DualText packageFolder; // ends with a backslash once made
};
