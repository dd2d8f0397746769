// Private to the installer: the write of one collected script value and the
// shell-folder query of the path macros, replaceable so that tests can make a
// chosen write or query fail.
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "common/xml/xml.h"

// Writes (name, text) into store: appended when replace is false (the load),
// replacing the first entry of the name otherwise (CollectValues).
typedef ResultCode (*ScriptEntryWriter)(XmlHandle store, const char* name, const char* text,
                                        bool replace);

// The writer the script uses.
ResultCode ScriptWriteEntry(XmlHandle store, const char* name, const char* text, bool replace);
// Replaces the writer (null restores ScriptWriteEntry). For tests; not
// thread-safe.
void ScriptSetEntryWriter(ScriptEntryWriter writer);

class DualText;

// Asks for the shell folder csidl as GetShellFolder does.
typedef ResultCode (*ScriptShellFolderQuery)(int csidl, uint32_t codePage, DualText* out);
// Replaces the query InitPathMacros uses (null restores GetShellFolder). For
// tests; not thread-safe.
void ScriptSetShellFolderQuery(ScriptShellFolderQuery query);
