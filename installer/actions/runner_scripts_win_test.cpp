// The certificate, trusted-site and scheduled-task actions run by the setup
// engine from small scripts, with a callback that passes over the failures of
// AddTrustedSite, DelTrustedSite and SetAppTaskScheduler and stops at any
// other: what the actions leave in the stores and the Tasks folder, and where
// a failure stops the group.
#include <gtest/gtest.h>

#include <windows.h>

#include <wincrypt.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "installer/actions/action_factory.h"
#include "installer/actions/cert_store.h"
#include "installer/actions/cert_test_support.h"
#include "installer/actions/registry_test_util.h"
#include "installer/actions/task_scheduler.h"
#include "installer/actions/task_test_support.h"
#include "installer/engine/setup_engine.h"
#include "installer/engine/setup_engine_test_util.h"

namespace {

using kt_cert_test::CertKey;
using kt_cert_test::DataPath;
using kt_cert_test::ReadDer;
using kt_cert_test::StoreCleanup;
using kt_task_test::TestJob;
using kt_test::Narrow;

const char kDescriptions[] =
    "<ActionDescString>"
    "<RegCertFile><en_us>Add $[src] to $[store]</en_us></RegCertFile>"
    "<UnRegCert><en_us>Clean $[store] of $[src]</en_us></UnRegCert>"
    "<AddTrustedSite><en_us>Trust $[url]</en_us></AddTrustedSite>"
    "<DelTrustedSite><en_us>Distrust $[url]</en_us></DelTrustedSite>"
    "<SetAppTaskScheduler><en_us>Job $[name] ($[type])</en_us></SetAppTaskScheduler>"
    "</ActionDescString>";

struct Step {
    std::string element;
    ResultCode result;
};

// Records each executed action and stops the group at a failure that the
// program's callback does not pass over.
int32_t Policy(ActionProgress* record, void* user) {
    if (!record->executed || record->result == ACTION_RESULT_NO_ACTION) {
        return record->result == ACTION_RESULT_NO_ACTION ? CALLBACK_STOP : CALLBACK_CONTINUE;
    }
    const std::string element = record->elementName.GetAnsi();
    static_cast<std::vector<Step>*>(user)->push_back({element, record->result});
    if (record->result == RESULT_OK) return CALLBACK_CONTINUE;
    for (const char* forgiven : {"AddTrustedSite", "DelTrustedSite", "SetAppTaskScheduler"}) {
        if (element == forgiven) return CALLBACK_CONTINUE;
    }
    return CALLBACK_STOP;
}

std::string Group(const std::string& name, const std::string& children) {
    return std::string(kDescriptions) + "<Action name=\"" + name + "\">" + children + "</Action>";
}

std::string CreateJob(const TestJob& job, const char* interval) {
    return "<SetAppTaskScheduler Name=\"" + job.Narrow() + "\" Type=\"Create\" AppPath=\"" +
           Narrow(kt_test::HelperPath(L"kt_recorder.exe")) + "\" Interval=\"" + interval + "\"/>";
}

const ResultCode kWineNoZoneMapping = static_cast<ResultCode>(E_NOTIMPL);

TEST(ActionScripts, InstallGroup) {
    const std::vector<uint8_t> der = ReadDer(L"rsa_f");
    StoreCleanup cleanup({der});
    TestJob job(L"runner");
    TestJob refused(L"runner_refused");
    const std::string cert = Narrow(DataPath(L"rsa_f.cer"));
    engine_test::TestEngine engine;
    engine.SetArgs({});
    ASSERT_EQ(engine.LoadText(engine_test::MakeScript(
                  Group("Insall", "<AddTrustedSite Url=\"https://kt-example.test\"/>"
                                  "<RegCertFile Src=\"" +
                                      cert + "\" StoreName=\"ROOT\"/>" + CreateJob(job, "20") +
                                      CreateJob(refused, "5000") + "<RegCertFile Src=\"" + cert +
                                      "\" StoreName=\"CA\"/>"),
                  "", engine_test::kTestProductCode, false)),
              1);
    std::vector<Step> steps;
    EXPECT_EQ(engine.RunActionGroup(Policy, &steps), 1);
    // Wine's security manager maps no site; the failure is passed over, as is
    // the job whose interval is refused.
    const std::vector<std::pair<std::string, ResultCode>> expected = {
        {"AddTrustedSite", kWineNoZoneMapping},
        {"RegCertFile", RESULT_OK},
        {"SetAppTaskScheduler", RESULT_OK},
        {"SetAppTaskScheduler", RESULT_INVALID_ARGUMENT},
        {"RegCertFile", RESULT_OK},
    };
    ASSERT_EQ(steps.size(), expected.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].element, expected[i].first) << i;
        if (i == 0) {
            EXPECT_TRUE(steps[i].result == RESULT_OK || steps[i].result == kWineNoZoneMapping);
        } else {
            EXPECT_EQ(steps[i].result, expected[i].second) << i;
        }
    }
    for (const wchar_t* store : {L"ROOT", L"CA"}) {
        EXPECT_TRUE(kt_test::KeyExists(HKEY_LOCAL_MACHINE, CertKey(store, der), kt_test::kView32));
        EXPECT_TRUE(kt_test::KeyExists(HKEY_LOCAL_MACHINE, CertKey(store, der), kt_test::kView64));
    }
    kt_task_test::JobFile saved;
    ASSERT_TRUE(job.Read(&saved));
    ASSERT_EQ(saved.triggers.size(), 1u);
    EXPECT_EQ(saved.triggers[0].MinutesInterval, 20u);
    EXPECT_FALSE(refused.Exists());
}

TEST(ActionScripts, UninstallGroupStopsAtAFailedCertificateAction) {
    const std::vector<uint8_t> root = ReadDer(L"rsa_f");
    const std::vector<uint8_t> mine = ReadDer(L"rsa_e");
    const std::vector<uint8_t> other = ReadDer(L"rsa_d");
    StoreCleanup cleanup({root, mine, other});
    TestJob job(L"runner_uninstall");
    TestJob never(L"runner_never");
    ASSERT_EQ(ScheduleTaskJob(job.Name().c_str(), kt_test::HelperPath(L"kt_recorder.exe").c_str(),
                              nullptr, 30, TASK_JOB_CREATE, nullptr),
              RESULT_OK);
    ASSERT_TRUE(job.Exists());
    const auto add = [](const std::vector<uint8_t>& der, const wchar_t* provider,
                        const wchar_t* store) {
        return AddCertificate(der.data(), static_cast<uint32_t>(der.size()), AT_KEYEXCHANGE,
                              provider, L"runner", store);
    };
    ASSERT_EQ(add(root, L"Kt Runner CSP", L"ROOT"), RESULT_OK);
    ASSERT_EQ(add(mine, L"Kt Runner CSP", L"MY"), RESULT_OK);
    ASSERT_EQ(add(other, L"Another CSP", L"MY"), RESULT_OK);
    engine_test::TestEngine engine;
    engine.SetArgs({L"/UNINSTALL"});
    const std::string unreg = "CertType=\"RSA\" KeySpec=\"KEYEXCHANGE|SIGNATURE\" "
                              "CspName=\"Kt Runner CSP\"/>";
    ASSERT_EQ(engine.LoadText(engine_test::MakeScript(
                  Group("Uninstall", "<UnRegCert StoreName=\"MY\" " + unreg +
                                         "<UnRegCert StoreName=\"ROOT\" " + unreg +
                                         "<SetAppTaskScheduler Name=\"" + job.Narrow() +
                                         "\" Type=\"Delete\"/>"
                                         "<DelTrustedSite Url=\"https://kt-example.test\"/>"
                                         "<RegCertFile Src=\"C:\\kt-missing\\none.cer\"/>" +
                                         CreateJob(never, "5")),
                  "", engine_test::kTestProductCode, false)),
              1);
    std::vector<Step> steps;
    EXPECT_EQ(engine.RunActionGroup(Policy, &steps), 0);
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[4].element, "RegCertFile");
    EXPECT_EQ(steps[4].result, static_cast<ResultCode>(ERROR_FILE_NOT_FOUND));
    // The provider's certificates went, the other provider's stayed.
    EXPECT_FALSE(kt_test::KeyExists(HKEY_CURRENT_USER, CertKey(L"MY", mine), kt_test::kView32));
    EXPECT_TRUE(kt_test::KeyExists(HKEY_CURRENT_USER, CertKey(L"MY", other), kt_test::kView32));
    EXPECT_FALSE(kt_test::KeyExists(HKEY_LOCAL_MACHINE, CertKey(L"ROOT", root), kt_test::kView64));
    EXPECT_FALSE(job.Exists());
    // The group stopped before its last action.
    EXPECT_FALSE(never.Exists());
}

// Every element of the factory's table has its action now; these elements
// get theirs.
TEST(ActionScripts, FactoryMakesEachElementsAction) {
    std::unique_ptr<ActionFactory> factory(new ActionFactory);
    EXPECT_EQ(factory->GetCount(), 14);
    kt_test::ActionScript script("", "<RegCertFile/><UnRegCert/><AddTrustedSite/>"
                                     "<DelTrustedSite/><SetAppTaskScheduler/>");
    for (int i = 0; i < 5; ++i) {
        ConfigNode* node = script.Step(i);
        ASSERT_NE(node, nullptr);
        std::unique_ptr<SetupAction> action(factory->Create(node));
        EXPECT_NE(action, nullptr) << node->GetName();
    }
}

} // namespace
