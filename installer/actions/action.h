// SetupAction: the abstract action of the install script, with the helpers
// that every action class shares.
//
// Each action element of the script (KillProcess, File, AddRegister, ...) has
// a class derived from SetupAction, made by the ActionFactory from the
// element's ConfigNode. The engine calls only Describe and Execute; both parse
// the attributes on first use (Parse with force 0), and the parsed flag keeps
// them from being read twice. A failed parse leaves the flag at 0, so the next
// call reads again; once a parse succeeded the flag stays 1.
//
// An action's own file holds what is particular to it; the pattern is:
//
//   ResultCode DelFileAction::Parse(int32_t force) {
//       return ParseOnce(force, [this]() -> ResultCode {
//           ResultCode rc = ReadRequired("Src", &src_);
//           if (rc != RESULT_OK) return rc;
//           ReadOptional("os", &os_);
//           unregister_ = ReadFlag("Unregister", 0);
//           return RESULT_OK;
//       });
//   }
//   ResultCode DelFileAction::Describe(ConfigNode* descriptions, InstallContext*,
//                                      DualText* out) {
//       const ActionPlaceholder placeholders[] = {{"$[src]", &src_}};
//       return DescribeWith(descriptions, out, placeholders, 1);
//   }
//   ResultCode DelFileAction::Execute(InstallContext* context) {
//       int run = 0;
//       ResultCode rc = BeginExecute(&os_, &run); // nullptr where `os` is not honoured
//       if (rc != RESULT_OK || !run) return rc;
//       ... the action's own work ...
//   }
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "installer/actions/config_node.h"
#include "installer/engine/dual_text.h"
#include "installer/engine/ref_counted.h"

class InstallContext; // the run's facts, owned by the setup engine

// A "$[name]" placeholder of a description template and the attribute value
// that replaces it. A null value counts as the empty text.
struct ActionPlaceholder {
    const char* placeholder;
    const DualText* value;
};

class SetupAction : public RefCountedObject {
public:
    // node is borrowed (it belongs to the group's node tree) and may be null.
    explicit SetupAction(ConfigNode* node);
    ~SetupAction() override;

    // Reads the attributes. No node: RESULT_INVALID_ARGUMENT. Parsed already
    // and force other than 1: 0 without reading. A missing required attribute
    // gives the reader's code (RESULT_ATTRIBUTE_NOT_FOUND); a present but
    // empty one RESULT_INVALID_ARGUMENT.
    virtual ResultCode Parse(int32_t force) = 0;
    // out := the action's description: the template of its element name in
    // descriptions (the ActionDescString node) in the node's language, with
    // its placeholders replaced. Parse's failure; RESULT_DESCRIPTION_NOT_FOUND
    // when there is no template.
    virtual ResultCode Describe(ConfigNode* descriptions, InstallContext* context,
                                DualText* out) = 0;
    // Parses, then does the action's work. What a non-zero code means for the
    // run is decided by the engine's callback.
    virtual ResultCode Execute(InstallContext* context) = 0;

    ConfigNode* GetNode() const { return node_; }
    // The action's element name, or null without a node.
    const char* GetElementName() const;
    int IsParsed() const { return parsed_ ? 1 : 0; }

    // The `os` rule, for the actions that honour the attribute: 1 (do the
    // work) when os is empty or equals "os64" on 64-bit Windows or "os32" on
    // 32-bit Windows, compared exactly; 0 (do nothing, successfully)
    // otherwise. OsRuleAllows takes the system kind as an argument.
    static int OsAllows(const DualText& os);
    static int OsRuleAllows(const wchar_t* os, int is64BitOs);

protected:
    // Parse's frame around read, a callable returning a ResultCode that reads
    // the attributes into the action's fields (step 3 of the contract).
    template <class Read> ResultCode ParseOnce(int32_t force, Read read) {
        if (!node_) {
            parsed_ = 0;
            return RESULT_INVALID_ARGUMENT;
        }
        if (parsed_ && force != 1) return RESULT_OK;
        const ResultCode rc = read();
        if (rc != RESULT_OK) return rc;
        parsed_ = 1;
        return RESULT_OK;
    }

    // A required attribute into *out: 0; the reader's code when it is absent
    // (out unchanged); RESULT_INVALID_ARGUMENT when it is empty.
    ResultCode ReadRequired(const char* name, DualText* out) const;
    // An optional attribute into *out: 1 when present (out := its value), 0
    // when absent (out unchanged, so a default set before stays).
    int ReadOptional(const char* name, DualText* out) const;
    // A flag: 1 for "true" in any letter case, 0 for other text, defaultValue
    // when absent.
    int32_t ReadFlag(const char* name, int32_t defaultValue) const;
    // A number read with "%d", defaultValue when absent or not a number.
    int32_t ReadInt(const char* name, int32_t defaultValue) const;
    // The value as the document holds it (borrowed), or defaultText.
    const char* ReadRaw(const char* name, const char* defaultText) const;

    // Describe's steps: Parse(0) (its failure returned); the template of the
    // element name in descriptions (none, or no descriptions:
    // RESULT_DESCRIPTION_NOT_FOUND); its text into *out (the reader's error
    // returned); every occurrence of each placeholder replaced by its value.
    // RESULT_INVALID_ARGUMENT for a null out.
    ResultCode DescribeWith(ConfigNode* descriptions, DualText* out,
                            const ActionPlaceholder* placeholders, uint32_t count);

    // Execute's first steps: Parse(0), whose failure is returned; then, when
    // os is given (the action honours the attribute), the `os` rule. *run :=
    // 1 when the action is to do its work, 0 when it is to return 0 at once.
    ResultCode BeginExecute(const DualText* os, int* run);

    ConfigNode* node_;
    uint8_t parsed_;
};
