// ActionFactory: the table that maps an action element's name to the function
// that builds its action object.
//
// The table has 256 entries, kept in registration order, which is also the
// order of the look-up; names are compared byte for byte, case-sensitively,
// and the first equal entry wins. The program's own action elements are
// registered by the constructor (RegisterProgramActions), so the table is
// fixed once the factory is made; after that it is only read.
#pragma once

#include <cstdint>

#include "installer/actions/action.h"
#include "installer/actions/config_node.h"
#include "installer/engine/ref_counted.h"

// Builds the action object of an element from its node; null when memory runs
// out. The caller deletes the action.
typedef SetupAction* (*ActionCreator)(ConfigNode* node);

constexpr int32_t ACTION_FACTORY_CAPACITY = 256;
constexpr uint32_t ACTION_NAME_CAPACITY = 65; // 64 characters and a NUL

struct ActionFactoryEntry {
    char name[ACTION_NAME_CAPACITY];
    ActionCreator creator;
};

class ActionFactory : public RefCountedObject {
public:
    // Registers the program's action elements.
    ActionFactory();
    // Clears the table and the count.
    ~ActionFactory() override;

    // Adds an entry: 1 when added; 0 (table unchanged) when the table is full,
    // the name is null or empty, or the creator is null. A name longer than 64
    // characters is cut to 64; duplicates are accepted (the look-up finds the
    // first).
    int Register(const char* name, ActionCreator creator);
    // A new action object for the node's element, from the first entry whose
    // name equals the element name; null for a null node, a node without a
    // name, a name no entry has, or when the creator fails.
    virtual SetupAction* Create(ConfigNode* node);

    int32_t GetCount() const { return count_; }
    // The entry at index in registration order, or null.
    const ActionFactoryEntry* GetEntry(int32_t index) const;

private:
    int32_t count_;
    ActionFactoryEntry entries_[ACTION_FACTORY_CAPACITY];
};

// Registers the program's action elements in their fixed order (the look-up
// order). Defined beside the table in action_registry.cpp.
void RegisterProgramActions(ActionFactory* factory);
