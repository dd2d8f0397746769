// System information: the release and language tables, the clock arithmetic,
// the service and console decisions and the slot file's name.
#include "common/base/sysinfo.h"
#include "common/base/sysinfo_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kWorkstation = 1;
constexpr uint32_t kDomainController = 2;
constexpr uint32_t kServer = 3;

struct VersionCase {
    uint32_t major, minor, build, platform, productType;
    OsVersionCode expected;
};

TEST(SysVersionCode, MapsEveryReleaseOfTheTable) {
    const VersionCase cases[] = {
        {4, 0, 950, 1, 0, OS_VERSION_WIN95},
        {4, 0, 1381, 2, kWorkstation, OS_VERSION_NT4},
        {4, 0, 1381, 0, kWorkstation, OS_VERSION_UNKNOWN}, // 4.0 needs platform 1 or 2
        {4, 10, 1998, 1, 0, OS_VERSION_WIN98},
        {4, 90, 3000, 1, 0, OS_VERSION_UNKNOWN}, // other 4.x
        {5, 0, 2195, 2, kWorkstation, OS_VERSION_WIN2000},
        {5, 1, 2600, 2, kWorkstation, OS_VERSION_WINXP},
        {5, 2, 3790, 2, kWorkstation, OS_VERSION_WINXP}, // XP x64 edition, not 2003
        {5, 2, 3790, 2, kServer, OS_VERSION_SERVER2003},
        {5, 3, 0, 2, kWorkstation, OS_VERSION_UNKNOWN},
        {6, 0, 6002, 2, kWorkstation, OS_VERSION_VISTA},
        {6, 0, 6002, 2, kServer, OS_VERSION_SERVER2008},
        {6, 1, 7601, 2, kWorkstation, OS_VERSION_WIN7},
        {6, 1, 7601, 2, kServer, OS_VERSION_SERVER2008R2},
        {6, 1, 7601, 2, kDomainController, OS_VERSION_SERVER2008R2}, // only 1 is workstation
        {6, 1, 7601, 2, 0, OS_VERSION_SERVER2008R2}, // a short record has no product type
        {6, 2, 9200, 2, kWorkstation, OS_VERSION_WIN8},
        {6, 2, 9200, 2, kServer, OS_VERSION_SERVER2012},
        {6, 3, 9600, 2, kWorkstation, OS_VERSION_WIN81},
        {6, 3, 9600, 2, kServer, OS_VERSION_SERVER2012R2},
        {6, 4, 9841, 2, kWorkstation, OS_VERSION_UNKNOWN},
        {10, 0, 19045, 2, kWorkstation, OS_VERSION_WIN10},
        {10, 0, 21995, 2, kWorkstation, OS_VERSION_WIN10},
        {10, 0, 21996, 2, kWorkstation, OS_VERSION_WIN11}, // Windows 11 starts at 21996
        {10, 0, 22000, 2, kWorkstation, OS_VERSION_WIN11},
        {10, 0, 14393, 2, kServer, OS_VERSION_SERVER2016},
        {10, 0, 17763, 2, kServer, OS_VERSION_SERVER2019},
        {10, 0, 20348, 2, kServer, OS_VERSION_SERVER10},   // any other server build
        {10, 0, 14393, 2, kWorkstation, OS_VERSION_WIN10}, // server builds only for servers
        {10, 1, 19045, 2, kWorkstation, OS_VERSION_UNKNOWN},
        {11, 0, 30000, 2, kWorkstation, OS_VERSION_UNKNOWN},
        {3, 51, 1057, 2, kWorkstation, OS_VERSION_UNKNOWN},
    };
    for (const VersionCase& c : cases) {
        EXPECT_EQ(SysVersionCodeFrom(c.major, c.minor, c.build, c.platform, c.productType),
                  c.expected)
            << c.major << "." << c.minor << " build " << c.build << " type " << c.productType;
    }
}

TEST(SysVersionCode, UnknownComparesAsNewerThanVista) {
    // Releases newer than the table (here 10.1, 11.0 and 6.4) must be taken
    // as Vista or later where the release decides: session 0 is then the
    // services' session, as on Vista, and not the console of XP.
    const uint32_t releases[][2] = {{10, 1}, {11, 0}, {6, 4}};
    for (const auto& r : releases) {
        const OsVersionCode code = SysVersionCodeFrom(r[0], r[1], 30000, 2, kWorkstation);
        EXPECT_EQ(SysServiceContextFrom(1, 0, code, "alice"), 1) << r[0] << "." << r[1];
    }
    EXPECT_EQ(SysServiceContextFrom(1, 0, SysVersionCodeFrom(5, 1, 2600, 2, kWorkstation), "alice"),
              0);
}

TEST(SysLanguageIndex, MapsPrimaryLanguageAndChineseSublanguage) {
    const struct {
        uint16_t langId;
        LanguageIndex expected;
    } cases[] = {
        {0x0804, LANGUAGE_CHINESE_SIMPLIFIED},
        {0x0404, LANGUAGE_CHINESE_TRADITIONAL}, // Taiwan
        {0x0C04, LANGUAGE_CHINESE_TRADITIONAL}, // Hong Kong
        {0x1004, LANGUAGE_CHINESE_TRADITIONAL}, // Singapore counts as Traditional
        {0x1404, LANGUAGE_CHINESE_TRADITIONAL}, // Macao
        {0x7C04, LANGUAGE_ENGLISH},             // other Chinese sublanguages
        {0x0004, LANGUAGE_ENGLISH},
        {0x0409, LANGUAGE_ENGLISH},
        {0x0809, LANGUAGE_ENGLISH},
        {0x040C, LANGUAGE_FRENCH},
        {0x080C, LANGUAGE_FRENCH}, // any sublanguage of the others
        {0x0419, LANGUAGE_RUSSIAN},
        {0x0411, LANGUAGE_JAPANESE},
        {0x0421, LANGUAGE_INDONESIAN},
        {0x0407, LANGUAGE_GERMAN},
        {0x0C07, LANGUAGE_GERMAN},
        {0x0401, LANGUAGE_ARABIC},
        {0x3801, LANGUAGE_ARABIC},
        {0x0412, LANGUAGE_KOREAN},
        {0x043F, LANGUAGE_KAZAKH},
        {0x0441, LANGUAGE_ENGLISH}, // Swahili: not in the table
        {0x0416, LANGUAGE_ENGLISH}, // Portuguese
        {0x0000, LANGUAGE_ENGLISH},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SysLanguageIndexFrom(c.langId), c.expected) << std::hex << c.langId;
    }
}

TEST(SysClock, CounterScalesWithoutOverflow) {
    const uint64_t f = 10000000; // 10 MHz
    EXPECT_EQ(SysCounterToMilliseconds(0, f), 0u);
    EXPECT_EQ(SysCounterToMilliseconds(f - 1, f), 999u);
    EXPECT_EQ(SysCounterToMilliseconds(3 * f + f / 2, f), 3500u);
    // counter * 1000 would wrap 64 bits here.
    EXPECT_EQ(SysCounterToMilliseconds(20000000000000000ull + 5000000, f), 2000000000500ull);
    EXPECT_EQ(SysCounterToMilliseconds(10, 3), 3333u);
}

TEST(SysServiceContext, DecidesBySessionThenAccount) {
    const struct {
        int sessionKnown;
        uint32_t session;
        OsVersionCode version;
        const char* name;
        int expected;
        const char* fault;
    } cases[] = {
        {0, 0, OS_VERSION_WIN7, "SYSTEM", 2, "unknown session must be undeterminable"},
        {1, 0, OS_VERSION_WIN7, "root", 1, "session 0 on Vista or later is a service"},
        {1, 0, OS_VERSION_UNKNOWN, nullptr, 1, "an unknown release counts as Vista or later"},
        {1, 0, OS_VERSION_WINXP, "root", 0, "session 0 before Vista is the console"},
        {1, 0, OS_VERSION_WINXP, "local service", 1, "service names ignore case"},
        {1, 0, OS_VERSION_WINXP, nullptr, 2, "no account name is undeterminable"},
        {1, 1, OS_VERSION_WIN10, "System", 1, "the names also count on Vista or later"},
        {1, 1, OS_VERSION_WIN10, "NETWORK SERVICE", 1, ""},
        {1, 1, OS_VERSION_WIN10, "NETWORK", 0, "only whole names"},
        {1, 1, OS_VERSION_WIN10, "SYSTEMS", 0, "only whole names"},
        {1, 1, OS_VERSION_WIN10, "", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SysServiceContextFrom(c.sessionKnown, c.session, c.version, c.name), c.expected)
            << c.fault;
    }
}

TEST(SysConsoleSessionUser, AnswersZeroOnlyWhenEverythingIsKnown) {
    const struct {
        int serviceState;
        const char* account;
        int consoleKnown;
        uint32_t console;
        const char* consoleUser;
        int ownKnown;
        uint32_t own;
        int expected;
        const char* fault;
    } cases[] = {
        {0, "alice", 1, 1, "bob", 1, 2, 0, "another user's console, another session"},
        {0, "alice", 1, 2, "bob", 1, 2, 1, "the console is this process's session"},
        {2, "alice", 1, 1, "bob", 1, 2, 0, "an undetermined service state is not a service"},
        {1, "alice", 1, 1, "bob", 1, 2, 1, "a service answers 1"},
        {0, nullptr, 1, 1, "bob", 1, 2, 1, "unknown account"},
        {0, "", 1, 1, "bob", 1, 2, 1, "empty account"},
        {0, "alice", 0, 1, "bob", 1, 2, 1, "no console-session function"},
        {0, "alice", 1, 0xFFFFFFFFu, "bob", 1, 2, 1, "no console session"},
        {0, "alice", 1, 1, nullptr, 1, 2, 1, "console user unknown"},
        {0, "alice", 1, 1, "", 1, 2, 1, "nobody on the console"},
        {0, "alice", 1, 1, "ALICE", 1, 2, 1, "the same user in another case"},
        {0, "alice", 1, 1, "bob", 0, 2, 1, "own session unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SysConsoleSessionUserFrom(c.serviceState, c.account, c.consoleKnown, c.console,
                                            c.consoleUser, c.ownKnown, c.own),
                  c.expected)
            << c.fault;
    }
}

TEST(SysSlotFile, NameIsUpperCaseHexOfTheNameBytes) {
    char path[260];
    std::memset(path, 'x', sizeof(path));
    ASSERT_EQ(SysSlotFilePath("T\\", "ab\xFF", path, sizeof(path)), 1);
    EXPECT_STREQ(path, "T\\6162FF.bin");
}

TEST(SysSlotFile, RefusesNamesAndPathsThatDoNotFit) {
    char path[400];
    const std::string name127(127, 'n');
    const std::string name128(128, 'n');
    // The path is built in 260 bytes: 127 name bytes make 254 hex digits,
    // with ".bin" and the NUL 259 bytes; one more byte does not fit.
    EXPECT_EQ(SysSlotFilePath("", name127.c_str(), path, sizeof(path)), 1);
    EXPECT_EQ(SysSlotFilePath("", name128.c_str(), path, sizeof(path)), 0);
    const std::string huge(1000, 'n'); // must not overrun the hex text
    EXPECT_EQ(SysSlotFilePath("", huge.c_str(), path, sizeof(path)), 0);
    // "T\" + "41" + ".bin" and a NUL need 9 bytes; a cut path would name
    // another file.
    EXPECT_EQ(SysSlotFilePath("T\\", "A", path, 9), 1);
    std::memset(path, 'x', sizeof(path));
    EXPECT_EQ(SysSlotFilePath("T\\", "A", path, 8), 0);
    EXPECT_EQ(path[0], 'x');
    EXPECT_EQ(SysSlotFilePath("T\\", "", path, sizeof(path)), 0);
    EXPECT_EQ(SysSlotFilePath("T\\", nullptr, path, sizeof(path)), 0);
}

TEST(SysThreadId, DiffersBetweenThreads) {
    const uint64_t mine = SysGetCurrentThreadId();
    uint64_t other = mine;
    std::thread([&other] { other = SysGetCurrentThreadId(); }).join();
    EXPECT_NE(mine, 0u);
    EXPECT_NE(other, mine);
    EXPECT_EQ(SysGetCurrentThreadId(), mine);
}

} // namespace
