// The program's action elements: the registration point of the action classes.
#include "installer/actions/action_factory.h"
#include "installer/actions/action_file.h"
#include "installer/actions/process_actions.h"
#include "installer/actions/registry_actions.h"
#include "installer/actions/shortcut.h"

namespace {

struct ProgramAction {
    const char* element;
    ActionCreator creator;
};

// The action elements in their fixed look-up order. Each action's own file
// supplies its class and its creator (MakeKillProcessAction for KillProcess,
// and so on); when an action is built, its creator replaces the null in its
// row. Rows without a creator are refused by Register, so their elements stay
// unknown to the factory (Create gives null) until then.
const ProgramAction kProgramActions[] = {
    {"KillProcess", MakeKillProcessAction},
    {"StartProcess", MakeStartProcessAction},
    {"File", MakeFileAction},
    {"DelFile", MakeDelFileAction},
    {"DelDir", MakeDelDirAction},
    {"CreateShortcut", MakeCreateShortcutAction},
    {"AddRegister", MakeAddRegisterAction},
    {"RunRegFile", MakeRunRegFileAction},
    {"DelRegister", MakeDelRegisterAction},
    {"AddTrustedSite", nullptr},      // MakeAddTrustedSiteAction
    {"DelTrustedSite", nullptr},      // MakeDelTrustedSiteAction
    {"RegCertFile", nullptr},         // MakeRegCertFileAction
    {"UnRegCert", nullptr},           // MakeUnRegCertAction
    {"SetAppTaskScheduler", nullptr}, // MakeSetAppTaskSchedulerAction
};

} // namespace

void RegisterProgramActions(ActionFactory* factory) {
    if (!factory) return;
    for (const ProgramAction& action : kProgramActions) {
        if (action.creator) factory->Register(action.element, action.creator);
    }
}
