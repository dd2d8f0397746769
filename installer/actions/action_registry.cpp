// The program's action elements: the registration point of the action classes.
#include "installer/actions/action_factory.h"
#include "installer/actions/action_file.h"
#include "installer/actions/cert_store.h"
#include "installer/actions/process_actions.h"
#include "installer/actions/registry_actions.h"
#include "installer/actions/shortcut.h"
#include "installer/actions/task_scheduler.h"
#include "installer/actions/trusted_site.h"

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
    {"AddTrustedSite", MakeAddTrustedSiteAction},
    {"DelTrustedSite", MakeDelTrustedSiteAction},
    {"RegCertFile", MakeRegCertFileAction},
    {"UnRegCert", MakeUnRegCertAction},
    {"SetAppTaskScheduler", MakeSetAppTaskSchedulerAction},
};

} // namespace

void RegisterProgramActions(ActionFactory* factory) {
    if (!factory) return;
    for (const ProgramAction& action : kProgramActions) {
        if (action.creator) factory->Register(action.element, action.creator);
    }
}
