// Result codes returned by the flat functions of the library and the installer.
#pragma once

#include <cstdint>

// 0 is success. The library's own failures are 0xE060xxxx; a function may also
// return RESULT_FAILED, the success-class RESULT_USER_DECLINED, a Windows
// error number taken from GetLastError, or an HRESULT passed through unchanged.
// Callers test against 0.
typedef uint32_t ResultCode;

enum : ResultCode {
    RESULT_OK = 0,
    RESULT_WAIT_FAILED = 0xE0600001,   // a wait ended other than signalled, abandoned or timed out
    RESULT_OUT_OF_MEMORY = 0xE0600002, // allocation failed, or a fixed capacity is exhausted
    RESULT_BAD_DATA = 0xE0600003,      // malformed input or a failed processing step
    RESULT_BAD_LENGTH = 0xE0600004,    // a length does not fit
    RESULT_BUFFER_TOO_SMALL =
        0xE0600005,                    // caller's buffer too small; the size needed is written back
    RESULT_VERIFY_FAILED = 0xE0600006, // a signature did not verify
    RESULT_INVALID_ARGUMENT = 0xE0600007,    // null, empty or out-of-range argument
    RESULT_NOT_FOUND = 0xE0600008,           // the requested item does not exist
    RESULT_OFFSET_OUT_OF_RANGE = 0xE0600009, // shared-memory offset at or past the end of the data
    RESULT_RANGE_PAST_END = 0xE060000A,      // shared-memory offset plus length past the end
    RESULT_TIMEOUT = 0xE060000B,             // a wait timed out
    RESULT_PEER_GONE = 0xE060000C,           // channel not registered or its server not alive
    RESULT_NO_ISSUER = 0xE060000F,           // certificate issuing without an issuer key
    RESULT_UNSUPPORTED_ALGORITHM = 0xE0600013, // algorithm, cipher or key type not supported
    RESULT_OPEN_FAILED = 0xE0600015,           // opening a file or a named mutex failed
    RESULT_KDF_FAILED = 0xE0600016,            // SM2 key-stream derivation failed
    RESULT_PROCESS_NOT_FOUND = 0xE0600017,     // none of the watched processes runs
    RESULT_RANDOM_FAILED = 0xE0600018,         // the random pool failed
    RESULT_SHORT_WRITE = 0xE060001A,           // fewer bytes written to a file than asked
    RESULT_NULL_OBJECT = 0xE060001C,           // null byte buffer given to a removal
    RESULT_NOT_INITIALIZED = 0xE060001D,       // the channel manager does not exist
    RESULT_EXCEPTION = 0xE0600FFF,             // an exception was caught at a flat channel function
    RESULT_STOPPED = 0xE0603007,             // the action run was stopped by the progress callback
    RESULT_ATTRIBUTE_NOT_FOUND = 0xE0607003, // an XML attribute is absent
    RESULT_XML_PARSE_FAILED = 0xE0609000,    // loading or parsing XML text failed
    RESULT_DESCRIPTION_NOT_FOUND =
        0xE0609001,                    // no description template, or no identifying attribute
    RESULT_FAILED = 0xE0FFFFFF,        // general failure
    RESULT_USER_DECLINED = 0x60600004, // success-class: the user answered No
};

// A Windows error value as a result: 0 (no error recorded) becomes
// RESULT_FAILED, so that a failure is never reported as success.
inline ResultCode ResultFromError(uint32_t error) { return error != 0 ? error : RESULT_FAILED; }
