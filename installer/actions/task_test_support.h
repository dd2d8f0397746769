// Task Scheduler helpers of the tests: the .job files of the Tasks folder
// read back, and job names of the tests' own.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <mstask.h>

#include <string>
#include <vector>

#include "common/base/byte_reader.h"
#include "installer/actions/process_test_util.h"

namespace kt_task_test {

// What a .job file holds that the tests look at.
struct JobFile {
    uint32_t flags = 0;
    std::wstring application;
    std::wstring parameters;
    std::wstring comment;
    std::vector<TASK_TRIGGER> triggers;
};

inline bool ReadText(ByteReader* r, std::wstring* text) {
    uint16_t count = 0;
    if (!r->ReadU16Le(&count)) return false;
    text->clear();
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t unit = 0;
        if (!r->ReadU16Le(&unit)) return false;
        if (unit) text->push_back(static_cast<wchar_t>(unit));
    }
    return true;
}

inline bool SkipBlock(ByteReader* r) {
    uint16_t size = 0;
    return r->ReadU16Le(&size) && r->Skip(size);
}

// The job file's layout: a 68-byte fixed part, then the running-instance
// count, five texts (application, parameters, working folder, author,
// comment), the user and reserved data blocks and the triggers.
inline bool ParseJob(const std::string& bytes, JobFile* job) {
    ByteReader r(bytes.data(), bytes.size());
    ByteReader fixed;
    if (!r.ReadChild(68, &fixed) || !fixed.Skip(48) || !fixed.ReadU32Le(&job->flags)) return false;
    std::wstring workingFolder;
    std::wstring author;
    if (!r.Skip(2) || !ReadText(&r, &job->application) || !ReadText(&r, &job->parameters) ||
        !ReadText(&r, &workingFolder) || !ReadText(&r, &author) || !ReadText(&r, &job->comment) ||
        !SkipBlock(&r) || !SkipBlock(&r)) {
        return false;
    }
    uint16_t count = 0;
    if (!r.ReadU16Le(&count)) return false;
    for (uint16_t i = 0; i < count; ++i) {
        TASK_TRIGGER t = {};
        if (!r.CopyBytes(&t, sizeof(t))) return false;
        job->triggers.push_back(t);
    }
    return true;
}

inline std::wstring TasksFolder() {
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\Tasks";
}

// A job name of the test's own, whose job is deleted before and after.
class TestJob {
public:
    explicit TestJob(const wchar_t* name)
        : name_(std::wstring(L"KtTaskTest_") + std::to_wstring(GetCurrentProcessId()) + L"_" +
                name) {
        Remove();
    }
    ~TestJob() { Remove(); }
    TestJob(const TestJob&) = delete;
    TestJob& operator=(const TestJob&) = delete;
    const std::wstring& Name() const { return name_; }
    std::string Narrow() const { return kt_test::Narrow(name_); }
    std::wstring Path() const { return TasksFolder() + L"\\" + name_ + L".job"; }
    bool Exists() const { return GetFileAttributesW(Path().c_str()) != INVALID_FILE_ATTRIBUTES; }
    // The saved job; false when there is none or it does not parse.
    bool Read(JobFile* job) const {
        const std::string bytes = kt_test::ReadFileText(Path());
        return !bytes.empty() && ParseJob(bytes, job);
    }

private:
    void Remove() const { DeleteFileW(Path().c_str()); }
    std::wstring name_;
};

} // namespace kt_task_test
