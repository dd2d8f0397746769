// Private to the installer: the write of one collected script value,
// replaceable so that tests can make a chosen write fail.
#pragma once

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
