// Package container, Windows side: the package resource, the setup engine's
// reader and extractor, and the open-access helpers. This test program
// carries the sample package as its own resource of type 256, id 170.
#include "installer/engine/package.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "common/base/core.h"
#include "installer/engine/package_test_support.h"
#include "tests/support/test_support.h"

using namespace package_testing;
namespace fs = std::filesystem;

namespace {

// A new folder below the temporary folder, whose path holds no dot, removed
// at the end. The path ends in "\", as the package folder does.
class Folder {
public:
    Folder() {
        wchar_t temp[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temp);
        std::wstring base = length > 0 && length < MAX_PATH ? temp : L"C:\\";
        if (base.find(L'.') != std::wstring::npos) base = L"C:\\";
        static int counter = 0;
        path_ = base + L"KtPackageTest" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(++counter) + L"\\";
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~Folder() {
        std::error_code error;
        fs::remove_all(fs::path(path_), error);
    }
    const std::wstring& Path() const { return path_; }
    bool HasDot() const { return path_.find(L'.') != std::wstring::npos; }

    // Relative paths below the folder ("/" separated); folders end in "/".
    std::set<std::string> Entries() const {
        std::set<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(path_))) {
            std::string relative = fs::relative(entry.path(), fs::path(path_)).generic_string();
            entries.insert(entry.is_directory() ? relative + "/" : relative);
        }
        return entries;
    }

private:
    std::wstring path_;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Narrow(const std::wstring& text) {
    return PackageTextToUtf8(PackageText(text.begin(), text.end()));
}

// The sample package as the resource holds it.
std::string ResourceBytes() {
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(PACKAGE_RESOURCE_ID),
                                   MAKEINTRESOURCEW(PACKAGE_RESOURCE_TYPE));
    if (resource == nullptr) return std::string();
    const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, resource)));
    return std::string(data, SizeofResource(nullptr, resource));
}

// The resource copy and a reader attached to it, for one test.
struct Loaded {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    PackageReader reader;
    PackageEntryList list;

    Loaded() {
        if (!LoadPackageResource(PACKAGE_RESOURCE_ID, &block, &size)) return;
        reader.Attach(block, size);
        reader.ReadFileList(&list);
    }
    ~Loaded() { MemFree(&block); }
};

TEST(PackageResource, LoadsACopyOfTheEmbeddedPackage) {
    const std::string resource = ResourceBytes();
    ASSERT_FALSE(resource.empty()) << "the test program carries no package";
    uint8_t* block = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(LoadPackageResource(PACKAGE_RESOURCE_ID, &block, &size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), size), resource);
    EXPECT_NE(reinterpret_cast<const void*>(block), static_cast<const void*>(resource.data()));
    MemFree(&block);
    EXPECT_EQ(block, nullptr);

    // No such resource: false, with the outputs cleared.
    block = reinterpret_cast<uint8_t*>(&size);
    size = 77;
    EXPECT_FALSE(LoadPackageResource(PACKAGE_RESOURCE_ID + 1, &block, &size));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(LoadPackageResource(PACKAGE_RESOURCE_ID, nullptr, &size));
    EXPECT_FALSE(LoadPackageResource(PACKAGE_RESOURCE_ID, &block, nullptr));
}

TEST(PackageReaderWin, ListsTheSamplePackage) {
    Loaded loaded;
    ASSERT_NE(loaded.block, nullptr);
    std::set<std::string> paths;
    for (const PackageEntry& entry : loaded.list) {
        paths.insert(Narrow(entry.relativePath.GetWide()));
        if ((entry.flags & ENTRY_FLAG_FOLDER) == 0) {
            EXPECT_LE(uint64_t(entry.offset) + entry.size, loaded.size)
                << Narrow(entry.name.GetWide());
        }
    }
    const std::set<std::string> expected = {
        "\\PackageFiles\\SetupScript.xml",
        "\\PackageFiles\\logo.png",
        "\\PackageFiles\\LICENSE",
        "\\PackageFiles\\Reg\\",
        "\\PackageFiles\\bin\\KtKeyManager.exe",
        "\\PackageFiles\\bin\\README",
        "\\PackageFiles\\csp\\KtKeyCsp.dll",
        "\\PackageFiles\\config\\KtKey.reg",
        "\\PackageFiles\\CertToReg\\KtRootCA.cer",
        "\\PackageFiles\\CertToReg\\certutil.exe",
    };
    EXPECT_EQ(paths, expected);
}

TEST(PackageReaderWin, ExtractsIntoAFolderWithoutDots) {
    Loaded loaded;
    ASSERT_FALSE(loaded.list.empty());
    Folder folder;
    ASSERT_FALSE(folder.HasDot()) << Narrow(folder.Path());
    ASSERT_TRUE(loaded.reader.Extract(loaded.list, L"", folder.Path().c_str()));

    for (const PackageEntry& entry : loaded.list) {
        SCOPED_TRACE(Narrow(entry.relativePath.GetWide()));
        // The relative path starts with "\", the folder ends in one.
        const std::wstring target = folder.Path() + (entry.relativePath.GetWide() + 1);
        const DWORD attributes = GetFileAttributesW(target.c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        if ((entry.flags & ENTRY_FLAG_FOLDER) != 0) {
            EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
            continue;
        }
        // Files without an extension (LICENSE, README) are files too.
        EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
        EXPECT_EQ(ReadFile(fs::path(target)),
                  std::string(reinterpret_cast<char*>(loaded.block) + entry.offset, entry.size));
    }
    EXPECT_EQ(ReadFile(fs::path(folder.Path() + L"PackageFiles\\SetupScript.xml")),
              ReadFile(fs::path(KtSourcePath("package/files/SetupScript.xml"))));
    EXPECT_TRUE(fs::is_empty(fs::path(folder.Path() + L"PackageFiles\\Reg")));
}

TEST(PackageReaderWin, FilterTakesOneEntryIgnoringCase) {
    Loaded loaded;
    ASSERT_FALSE(loaded.list.empty());
    Folder folder;
    ASSERT_TRUE(loaded.reader.Extract(loaded.list, L"\\packagefiles\\SETUPSCRIPT.XML",
                                      folder.Path().c_str()));
    EXPECT_EQ(folder.Entries(),
              (std::set<std::string>{"PackageFiles/", "PackageFiles/SetupScript.xml"}));

    Folder none;
    EXPECT_FALSE(
        loaded.reader.Extract(loaded.list, L"\\PackageFiles\\Missing.xml", none.Path().c_str()));
    EXPECT_TRUE(none.Entries().empty());
}

TEST(PackageReaderWin, FailuresReportFalse) {
    Loaded loaded;
    ASSERT_FALSE(loaded.list.empty());
    // A file where the folder PackageFiles must go.
    Folder blocked;
    std::ofstream(fs::path(blocked.Path() + L"PackageFiles")) << "in the way";
    EXPECT_FALSE(loaded.reader.Extract(loaded.list, nullptr, blocked.Path().c_str()));
    EXPECT_FALSE(loaded.reader.Extract(loaded.list, nullptr, nullptr));
    EXPECT_FALSE(loaded.reader.Extract(loaded.list, nullptr, L""));
    EXPECT_FALSE(loaded.reader.ReadFileList(nullptr));

    // A reader without bytes: Attach takes a pointer and a length only together.
    PackageReader empty;
    PackageEntryList list;
    empty.Attach(nullptr, 10);
    EXPECT_FALSE(empty.ReadFileList(&list));
    empty.Attach(loaded.block, 0);
    EXPECT_FALSE(empty.ReadFileList(&list));
    EXPECT_FALSE(empty.Extract(loaded.list, nullptr, L"C:\\x\\"));
    EXPECT_TRUE(list.empty());
}

TEST(PackageReaderWin, MalformedContainersLeaveTheListAlone) {
    for (const Malformed& c : MalformedCases()) {
        // Bytes above 0x7F are text in the system's code page.
        if (c.fault == PACKAGE_FAULT_NAME_DECODE) continue;
        SCOPED_TRACE(c.what);
        PackageReader reader;
        reader.Attach(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        PackageEntryList list(1);
        EXPECT_FALSE(reader.ReadFileList(&list));
        EXPECT_EQ(list.size(), 1u);
    }
}

TEST(PackageReaderWin, Entries) {
    const PackageEntry fresh;
    EXPECT_TRUE(fresh.name.IsEmpty());
    EXPECT_TRUE(fresh.relativePath.IsEmpty());
    EXPECT_EQ(fresh.size, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.offset, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.flags, 0u);
    PackageEntry given(L"a.txt", 3, 9, ENTRY_FLAG_FOLDER);
    given.relativePath.AssignWide(L"\\PackageFiles\\a.txt");
    PackageEntry copy(given);
    EXPECT_STREQ(copy.name.GetWide(), L"a.txt");
    EXPECT_STREQ(copy.relativePath.GetWide(), L"\\PackageFiles\\a.txt");
    EXPECT_STREQ(copy.relativePath.GetAnsi(), "\\PackageFiles\\a.txt");
    EXPECT_EQ(copy.size, 3u);
    EXPECT_EQ(copy.offset, 9u);
    EXPECT_EQ(copy.flags, ENTRY_FLAG_FOLDER);
    copy = fresh;
    EXPECT_TRUE(copy.name.IsEmpty());
    EXPECT_EQ(copy.size, 0xFFFFFFFFu);
    EXPECT_STREQ(given.name.GetWide(), L"a.txt"); // the copies are deep
    EXPECT_TRUE(PackageEntry(nullptr, 0, 0, 0).name.IsEmpty());
}

TEST(PackageReaderWin, DoubleByteNamesAreCheckedAfterConversion) {
    if (!IsValidCodePage(936)) GTEST_SKIP() << "code page 936 is not installed";
    // 0x95 0x5C is one character in code page 936: its second byte is no "\".
    const std::vector<uint8_t> bytes = BuildPackage({File("\x95\x5C.txt", "x")});
    std::vector<PackageItem> items;
    ASSERT_EQ(PackageReadItems(bytes.data(), static_cast<uint32_t>(bytes.size()),
                               PackageCodePageDecoder(936), &items),
              RESULT_OK);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0].name.size(), 5u);
    EXPECT_GE(items[0].name[0], 0x4E00u);
    // The same byte after an ASCII letter is a backslash.
    PackageFault fault = PACKAGE_FAULT_NONE;
    const std::vector<uint8_t> bad = BuildPackage({File("a\x5C.txt", "x")});
    EXPECT_EQ(PackageReadItems(bad.data(), static_cast<uint32_t>(bad.size()),
                               PackageCodePageDecoder(936), &items, &fault),
              RESULT_BAD_DATA);
    EXPECT_EQ(fault, PACKAGE_FAULT_NAME_UNSAFE);
}

TEST(PackageResource, DumpWritesTheWholeResource) {
    Folder folder;
    const std::wstring path = folder.Path() + L"dump.bin";
    EXPECT_EQ(DumpResourceToFile(PACKAGE_RESOURCE_ID, path.c_str()), 1);
    EXPECT_EQ(ReadFile(fs::path(path)), ResourceBytes());
    // Written anew over an existing file.
    EXPECT_EQ(DumpResourceToFile(PACKAGE_RESOURCE_ID, path.c_str()), 1);
    EXPECT_EQ(fs::file_size(fs::path(path)), ResourceBytes().size());
    EXPECT_EQ(DumpResourceToFile(PACKAGE_RESOURCE_ID + 1, (path + L"2").c_str()), 0);
    EXPECT_FALSE(fs::exists(fs::path(path + L"2")));
    EXPECT_EQ(DumpResourceToFile(PACKAGE_RESOURCE_ID, nullptr), 0);
}

TEST(PackageOpenAccess, DescriptorGrantsAuthenticatedUsersEverything) {
    alignas(8) uint8_t descriptor[SECURITY_DESCRIPTOR_MIN_LENGTH] = {};
    ASSERT_TRUE(BuildOpenAccessSecurity(descriptor));
    EXPECT_TRUE(IsValidSecurityDescriptor(descriptor));
    BOOL present = FALSE, defaulted = TRUE;
    PACL acl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(acl, nullptr);
    EXPECT_FALSE(defaulted);
    EXPECT_EQ(acl->AceCount, 1u);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, 0, &ace));
    const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Mask, static_cast<DWORD>(GENERIC_ALL));
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(sid);
    ASSERT_TRUE(CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, sid, &sidSize));
    EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), sid));
    EXPECT_EQ(acl->AclSize, GetLengthSid(sid) + 16);
    HeapFree(GetProcessHeap(), 0, acl);
    EXPECT_FALSE(BuildOpenAccessSecurity(nullptr));
}

TEST(PackageOpenAccess, FilesAndFolders) {
    Folder folder;
    const std::wstring sub = folder.Path() + L"open";
    EXPECT_TRUE(CreateFolderOpenAccess(sub.c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(fs::path(sub)));
    EXPECT_FALSE(CreateFolderOpenAccess(sub.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    // Without attributes the handle is inheritable; given ones are used as they are.
    const std::wstring file = sub + L"\\f.bin";
    HANDLE open = CreateFileOpenAccess(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(open, &flags));
    EXPECT_NE(flags & HANDLE_FLAG_INHERIT, 0u);
    CloseHandle(open);
    SECURITY_ATTRIBUTES plain = {sizeof(plain), nullptr, FALSE};
    HANDLE again = CreateFileOpenAccess(file.c_str(), GENERIC_WRITE, 0, &plain, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(GetHandleInformation(again, &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    CloseHandle(again);
    EXPECT_EQ(CreateFileOpenAccess(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

// ---------------------------------------------------------------------------
// The stand-in programs of the sample package, as later steps run them.

// Runs a command line hidden in folder (null: the current one); its exit code,
// or -1 when it cannot be started.
long RunAndWait(const std::wstring& commandLine, const wchar_t* folder) {
    std::wstring line = commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder, &startup,
                        &process)) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

TEST(SamplePackage, StandInsDoWhatTheScriptNeeds) {
    Loaded loaded;
    ASSERT_FALSE(loaded.list.empty());
    Folder folder;
    ASSERT_TRUE(loaded.reader.Extract(loaded.list, nullptr, folder.Path().c_str()));
    const std::wstring files = folder.Path() + L"PackageFiles\\";

    // The manager tool notes its command line.
    const std::wstring log = folder.Path() + L"manager.log";
    ASSERT_TRUE(SetEnvironmentVariableW(L"KT_MANAGER_LOG", log.c_str()));
    const std::wstring tool = L"\"" + files + L"bin\\KtKeyManager.exe\"";
    EXPECT_EQ(RunAndWait(tool + L" /RunMode AutoRun", nullptr), 0);
    EXPECT_EQ(RunAndWait(tool, nullptr), 0);
    SetEnvironmentVariableW(L"KT_MANAGER_LOG", nullptr);
    const std::string narrowTool = Narrow(tool);
    EXPECT_EQ(ReadFile(fs::path(log)), narrowTool + " /RunMode AutoRun\r\n" + narrowTool + "\r\n");

    // The certificate database tool, run from its folder as the Firefox step
    // runs it: add, delete, and a refused add of a file that is not there.
    const std::wstring certs = files + L"CertToReg";
    const std::wstring db = folder.Path() + L"profile";
    CreateDirectoryW(db.c_str(), nullptr);
    const std::wstring certutil = L"\"" + certs + L"\\certutil.exe\"";
    EXPECT_EQ(RunAndWait(certutil +
                             L" -A -n \"KT ROOT\" -t \"CT,C,C\" -i .\\KtRootCA.cer -d \"sql:" + db +
                             L"\"",
                         certs.c_str()),
              0);
    EXPECT_EQ(ReadFile(fs::path(db + L"\\kt-certdb.txt")), "KT ROOT\tCT,C,C\r\n");
    EXPECT_EQ(RunAndWait(certutil + L" -D -n \"KT ROOT\" -d \"" + db + L"\"  2>&1", certs.c_str()),
              0);
    EXPECT_EQ(ReadFile(fs::path(db + L"\\kt-certdb.txt")), "");
    EXPECT_EQ(
        RunAndWait(certutil + L" -A -n X -t C -i .\\none.cer -d \"" + db + L"\"", certs.c_str()),
        255);

    // The module library registers and unregisters itself through regsvr32.
    const wchar_t kModules[] = L"SOFTWARE\\KT Demo Bank\\KT Demo Key\\Modules";
    wchar_t system[MAX_PATH];
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring module = files + L"csp\\KtKeyCsp.dll";
    const std::wstring regsvr32 = L"\"" + std::wstring(system) + L"\\regsvr32.exe\" /s ";
    EXPECT_EQ(RunAndWait(regsvr32 + L"\"" + module + L"\"", nullptr), 0);
    wchar_t value[MAX_PATH] = {};
    DWORD size = sizeof(value);
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kModules, L"KtKeyCsp.dll", RRF_RT_REG_SZ, nullptr,
                           value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(value), module);
    EXPECT_EQ(RunAndWait(regsvr32 + L"/u \"" + module + L"\"", nullptr), 0);
    size = sizeof(value);
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kModules, L"KtKeyCsp.dll", RRF_RT_REG_SZ, nullptr,
                           value, &size),
              ERROR_FILE_NOT_FOUND);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KT Demo Bank");
}

} // namespace
