// ActionFactory: registration and exact look-up of action elements.
#include "installer/actions/action_factory.h"

#include <cstring>

#include "common/base/strings.h"

ActionFactory::ActionFactory() : count_(0) {
    std::memset(entries_, 0, sizeof(entries_));
    RegisterProgramActions(this);
}

ActionFactory::~ActionFactory() {
    std::memset(entries_, 0, sizeof(entries_));
    count_ = 0;
}

int ActionFactory::Register(const char* name, ActionCreator creator) {
    if (count_ >= ACTION_FACTORY_CAPACITY || !name || !*name || !creator) return 0;
    ActionFactoryEntry& entry = entries_[count_];
    // A longer name is cut to 64 characters, as the table's room allows.
    StrCopyA(entry.name, ACTION_NAME_CAPACITY, name);
    entry.creator = creator;
    ++count_;
    return 1;
}

SetupAction* ActionFactory::Create(ConfigNode* node) {
    const char* name = node ? node->GetName() : nullptr;
    if (!name) return nullptr;
    for (int32_t i = 0; i < count_; ++i) {
        if (StrCompareA(entries_[i].name, name) == 0) return entries_[i].creator(node);
    }
    return nullptr;
}

const ActionFactoryEntry* ActionFactory::GetEntry(int32_t index) const {
    return index >= 0 && index < count_ ? &entries_[index] : nullptr;
}
