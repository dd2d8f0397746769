// Helpers of the process and registry tests: the helper programs built beside
// the test program, scratch folders, child processes and the recorder's
// report.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/base/core.h"
#include "common/base/files.h"
#include "common/base/sysinfo.h"
#include "common/xml/xml.h"
#include "installer/actions/action.h"
#include "installer/actions/config_node.h"
#include "tests/support/test_support_win.h"

namespace kt_test {

// A helper program built into the test program's folder.
inline std::wstring HelperPath(const wchar_t* name) {
    const std::wstring self = OwnPath();
    return self.substr(0, self.find_last_of(L'\\') + 1) + name;
}

// The system folder's path of a program, as the 64-bit system names it.
inline std::wstring NativeSystemPath(const wchar_t* name) {
    wchar_t buf[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    return std::wstring(buf, n) + L"\\" + name;
}

// The report of kt_recorder.exe started while this object lives.
class RecordRun {
public:
    explicit RecordRun(const std::wstring& path) : path_(path), variable_(L"KT_RECORD_OUT", path) {
        DeleteFileW(path_.c_str());
    }
    ~RecordRun() { DeleteFileW(path_.c_str()); }
    const std::wstring& Path() const { return path_; }
    std::string ReadNow() const { return ReadFileText(path_); }
    // Polls for the report (the recorder may run on), "" when none came.
    std::string Await() const {
        for (int i = 0; i < 600 && !FileExistsW(path_.c_str()); ++i)
            Sleep(50);
        return ReadNow();
    }
    // The rest of the line that starts with key.
    static std::string Line(const std::string& text, const std::string& key) {
        size_t at = text.find(key);
        if (at == std::string::npos) return "";
        at += key.size();
        const size_t end = text.find('\n', at);
        return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }

private:
    std::wstring path_;
    ScopedVariable variable_;
};

// An event the recorder waits for before it writes its report.
class Gate {
public:
    Gate()
        : name_(L"kt_record_gate_" + std::to_wstring(GetCurrentProcessId())),
          event_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())),
          variable_(L"KT_RECORD_GATE", name_) {}
    ~Gate() {
        Open();
        CloseHandle(event_);
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    void Open() { SetEvent(event_); }

private:
    std::wstring name_;
    HANDLE event_;
    ScopedVariable variable_;
};

// A child process the test started and ends (if still running) at scope end.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() {
        if (info_.hProcess) {
            if (IsRunning()) {
                TerminateProcess(info_.hProcess, 1);
                WaitForSingleObject(info_.hProcess, 5000);
            }
            CloseHandle(info_.hProcess);
        }
        if (info_.hThread) CloseHandle(info_.hThread);
        if (input_) CloseHandle(input_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::wstring& program, const std::wstring& arguments) {
        std::wstring command = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        if (!CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &info_)) {
            ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
            return false;
        }
        return true;
    }

    // Starts a program of the 64-bit system folder (redirection off) whose
    // input is a pipe that stays open until this object ends.
    bool StartNativeWithOpenInput(const wchar_t* name, const std::wstring& arguments) {
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        HANDLE read = nullptr;
        if (!CreatePipe(&read, &input_, &inherit, 0)) return false;
        SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        const std::wstring program = NativeSystemPath(name);
        std::wstring command = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = read;
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        BOOL ok;
        {
            FsRedirectionGuard native;
            ok = CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &info_);
        }
        CloseHandle(read);
        if (!ok) ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return ok != FALSE;
    }

    DWORD Id() const { return info_.dwProcessId; }
    bool IsRunning() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
    bool AwaitEnd(DWORD ms = 15000) const {
        return WaitForSingleObject(info_.hProcess, ms) == WAIT_OBJECT_0;
    }
    DWORD ExitCode() const {
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION info_ = {};
    HANDLE input_ = nullptr;
};

// The ASCII form of a path of the test (paths of the build and the
// temporary folder are ASCII here).
inline std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// An install script of the tests: its ActionDescString node and the elements
// of its one Action group, over a UTF-8 document built by the test.
//   <Config><ActionDescString>templates</ActionDescString>
//   <Action name="Install">steps</Action></Config>
class ActionScript {
public:
    ActionScript(const std::string& templates, const std::string& steps,
                 LanguageIndex language = LANGUAGE_ENGLISH) {
        const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config>"
                                 "<ActionDescString>" +
                                 templates + "</ActionDescString><Action name=\"Install\">" +
                                 steps + "</Action></Config>";
        if (XmlLoadBuffer(text.c_str(), static_cast<uint32_t>(text.size()), &doc_) != RESULT_OK) {
            ADD_FAILURE() << "the test script does not load: " << text;
            return;
        }
        XmlHandle config = nullptr;
        XmlFindChild(doc_, "Config", &config);
        XmlHandle sections[2] = {};
        uint32_t n = 2;
        if (!config || XmlGetChildElements(config, sections, &n) != RESULT_OK || n != 2) {
            ADD_FAILURE() << "the test script lacks its sections";
            return;
        }
        descriptions_ = new ConfigNode(sections[0], XML_ENCODING_UTF8, language, nullptr);
        group_ = new ConfigNode(sections[1], XML_ENCODING_UTF8, language, nullptr);
    }
    ~ActionScript() {
        delete descriptions_;
        delete group_;
        if (doc_) XmlFreeDocument(doc_);
    }
    ActionScript(const ActionScript&) = delete;
    ActionScript& operator=(const ActionScript&) = delete;

    ConfigNode* Descriptions() const { return descriptions_; }
    // The i-th element of the group, or null.
    ConfigNode* Step(int i) const {
        if (!group_) return nullptr;
        ConfigNode* c = group_->FirstChild();
        while (i-- > 0 && c)
            c = group_->NextChild();
        return c;
    }

private:
    XmlHandle doc_ = nullptr;
    ConfigNode* descriptions_ = nullptr;
    ConfigNode* group_ = nullptr;
};

// True while the calling thread's file-system redirection is off: a file put
// into the 32-bit system folder is then not seen through the system folder's
// path. Only meaningful on 64-bit Windows.
class RedirectionProbe {
public:
    RedirectionProbe() {
        wchar_t windows[MAX_PATH];
        GetSystemWindowsDirectoryW(windows, MAX_PATH);
        const std::wstring name =
            L"\\kt_redirection_probe_" + std::to_wstring(GetCurrentProcessId());
        wow_ = std::wstring(windows) + L"\\SysWOW64" + name;
        system_ = NativeSystemPath(name.c_str() + 1);
        HANDLE file =
            CreateFileW(wow_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    ~RedirectionProbe() { DeleteFileW(wow_.c_str()); }
    RedirectionProbe(const RedirectionProbe&) = delete;
    RedirectionProbe& operator=(const RedirectionProbe&) = delete;
    bool IsOff() const { return GetFileAttributesW(system_.c_str()) == INVALID_FILE_ATTRIBUTES; }

private:
    std::wstring wow_;
    std::wstring system_;
};

} // namespace kt_test
