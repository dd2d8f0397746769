// SetupScript: loading, values and their precedence, the language of values,
// macro expansion and its limits, configuration-node look-ups. The path
// macros come from a test double here; the real ones are tested beside the
// Windows code.
#include "installer/engine/setup_script.h"
#include "installer/engine/setup_script_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/base/core.h"
#include "installer/actions/config_node.h"

namespace {

// A script whose path macros are fixed texts.
class FakeMacroScript : public SetupScript {
public:
    std::vector<std::pair<const char*, const wchar_t*>> macros = {
        {"pf", L"C:\\PF"}, {"sys32", L"C:\\fake\\sys"}, {"srcroot", L"C:\\pkg\\"}};

    int InitPathMacros(const char* packageFolder) override {
        if (!packageFolder || !*packageFolder) return 0;
        for (const auto& [name, text] : macros) {
            if (DefineValue(name, DualText(text, CodePageOf(GetEncoding()))) != RESULT_OK) {
                return 0;
            }
        }
        return 1;
    }
};

std::string Script(const std::string& body, const char* encoding = "utf-8") {
    return std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
           "\"?>\n<Config name=\"T\">\n" + body + "\n</Config>\n";
}

ResultCode Load(SetupScript& script, const std::string& text) {
    return script.LoadBuffer(text.data(), uint32_t(text.size()));
}

// Loads, defines the macros and expands in language 1.
ResultCode LoadAndExpand(FakeMacroScript& script, const std::string& text,
                         LanguageIndex language = 1) {
    ResultCode rc = Load(script, text);
    if (rc != RESULT_OK) return rc;
    if (!script.InitPathMacros("C:\\pkg\\")) return RESULT_FAILED;
    return script.SetLanguage(language);
}

std::wstring Value(const SetupScript& script, const char* name) {
    DualText out(L"<absent>");
    script.GetValue(name, &out);
    return out.GetWide();
}

std::string Entry(XmlHandle store, const char* name) {
    const char* text = nullptr;
    if (SetupScript::FindValueEntry(store, name, &text) != RESULT_OK) return "<absent>";
    return text;
}

const char kDemoBody[] = R"xml(
  <SetupInfo>
    <ProductCode>{6F1D2C3A-1111-2222-3333-444455556666}</ProductCode>
    <ProductName>$(ProductNameValue)</ProductName>
    <Publisher>Demo &amp; Co</Publisher>
    <Version>2.3.2.9</Version>
    <InstallDir>$(pf)\Demo Vendor</InstallDir>
  </SetupInfo>
  <CustomInfo>
    <Flag>true</Flag><FlagCaps>TRUE</FlagCaps><Number>42abc</Number><Letters>abc</Letters>
    <Empty/>
    <UninstKey>Uninstall\$(ProductCode)</UninstKey>
  </CustomInfo>
  <CustomString>
    <ProductNameValue><zh_cn>CN name</zh_cn><en_us>Demo Key</en_us><zh_tw>TW name</zh_tw></ProductNameValue>
  </CustomString>
  <ActionDescString>
    <File><zh_cn>CN copy</zh_cn><en_us>EN copy</en_us><zh_tw>TW copy</zh_tw></File>
  </ActionDescString>
  <Action name="Insall"><File Src="$(srcroot)a.dll" Dest="$(InstallDir)\a.dll"/><DelDir/></Action>
  <Action name="Install Finish"/>
  <Action><Unnamed/></Action>
  <Other>ignored</Other>)xml";

TEST(SetupScriptTest, LoadExpandAndRead) {
    FakeMacroScript script;
    ASSERT_EQ(Load(script, Script(kDemoBody)), RESULT_OK);
    EXPECT_EQ(script.GetEncoding(), XML_ENCODING_UTF8);
    EXPECT_EQ(script.GetDocumentCodePage(), 65001u);
    // Loaded: the raw store holds the values as written; nothing answers yet.
    EXPECT_EQ(Entry(script.GetRawStore(), "ProductName"), "$(ProductNameValue)");
    EXPECT_EQ(Entry(script.GetRawStore(), "Publisher"), "Demo & Co");
    EXPECT_EQ(Entry(script.GetRawStore(), "Empty"), "");
    EXPECT_EQ(Entry(script.GetRawStore(), "Other"), "<absent>");
    EXPECT_EQ(Value(script, "Publisher"), L"<absent>");
    EXPECT_EQ(script.FindConfigNode("Action", "Insall"), nullptr);

    // The path macros answer as soon as they are defined.
    ASSERT_EQ(script.InitPathMacros("C:\\pkg\\"), 1);
    EXPECT_EQ(Value(script, "pf"), L"C:\\PF");

    ASSERT_EQ(script.SetLanguage(1), RESULT_OK);
    EXPECT_EQ(Value(script, "ProductName"), L"Demo Key"); // two passes
    EXPECT_EQ(Value(script, "InstallDir"), L"C:\\PF\\Demo Vendor");
    EXPECT_EQ(Value(script, "UninstKey"), L"Uninstall\\{6F1D2C3A-1111-2222-3333-444455556666}");
    EXPECT_EQ(Value(script, "Publisher"), L"Demo & Co");
    EXPECT_EQ(Value(script, "language"), L"1");
    EXPECT_EQ(Value(script, "File"), L"EN copy");
    DualText out(L"kept");
    EXPECT_EQ(script.GetValue("Empty", &out), RESULT_OK);
    EXPECT_TRUE(out.IsEmpty());
    out.AssignWide(L"kept");
    EXPECT_EQ(script.GetValue("Nope", &out), RESULT_NOT_FOUND);
    EXPECT_STREQ(out.GetWide(), L"kept");
    EXPECT_EQ(script.GetValue(nullptr, &out), RESULT_INVALID_ARGUMENT);

    EXPECT_EQ(script.GetInt("Number", 0), 42);
    EXPECT_EQ(script.GetInt("Letters", 7), 7);
    EXPECT_EQ(script.GetInt("Nope", 3), 3);
    EXPECT_EQ(script.GetBool("Flag", 5), 1);
    EXPECT_EQ(script.GetBool("FlagCaps", 5), 0); // exactly "true" only
    EXPECT_EQ(script.GetBool("Nope", 5), 5);

    ConfigNode* group = script.FindConfigNode("Action", "Insall");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetParent(), nullptr);
    ConfigNode* file = group->FirstChild();
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->GetAttributeRaw("Src", nullptr), "C:\\pkg\\a.dll");
    EXPECT_STREQ(file->GetAttributeRaw("Dest", nullptr), "C:\\PF\\Demo Vendor\\a.dll");
    delete group;

    script.Clear();
    EXPECT_EQ(Value(script, "Publisher"), L"<absent>");
    EXPECT_EQ(script.FindConfigNode("Action", "Insall"), nullptr);
    EXPECT_EQ(script.GetEncoding(), XML_ENCODING_OTHER);
    EXPECT_EQ(script.ExpandMacros(), RESULT_BAD_DATA); // nothing loaded
}

struct LanguageCase {
    const char* fault;
    LanguageIndex language;
    const wchar_t* value; // a CustomString text as a script value
    const wchar_t* node;  // the same template read as a node text; null: none taken
};

// Script values and node texts map the language differently.
TEST(SetupScriptTest, LanguageOfValuesAndOfNodeTexts) {
    const LanguageCase cases[] = {
        {"simplified Chinese", 0, L"CN name", L"CN copy"},
        {"English", 1, L"Demo Key", L"EN copy"},
        {"traditional Chinese", 2, L"TW name", L"TW copy"},
        {"French: English value, Chinese node text", 3, L"Demo Key", L"CN copy"},
        {"Russian: English value, no node text", 4, L"Demo Key", nullptr},
        {"Japanese", 5, L"Demo Key", nullptr},
        {"Kazakh", 10, L"Demo Key", nullptr},
        {"11", 11, L"Demo Key", nullptr},
        {"above 11: English value, Chinese node text", 12, L"Demo Key", L"CN copy"},
        {"the largest index", 0xFFFFFFFFu, L"Demo Key", L"CN copy"},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.fault);
        FakeMacroScript script;
        ASSERT_EQ(LoadAndExpand(script, Script(kDemoBody), c.language), RESULT_OK);
        EXPECT_EQ(script.GetLanguage(), c.language);
        EXPECT_EQ(Value(script, "ProductNameValue"), c.value);
        EXPECT_EQ(Value(script, "ProductName"), c.value); // through the macro
        ConfigNode* descriptions = script.FindConfigNode("ActionDescString", nullptr);
        ASSERT_NE(descriptions, nullptr);
        DualText text(L"kept");
        EXPECT_EQ(descriptions->FindChild("File")->GetText(&text), RESULT_OK);
        EXPECT_STREQ(text.GetWide(), c.node ? c.node : L"kept");
        delete descriptions;
    }
}

TEST(SetupScriptTest, SetLanguageOnAnExpandedScriptTakesTheNewTexts) {
    FakeMacroScript script;
    ASSERT_EQ(LoadAndExpand(script, Script(kDemoBody), 1), RESULT_OK);
    ASSERT_EQ(Value(script, "ProductName"), L"Demo Key");
    const struct {
        LanguageIndex language;
        const wchar_t* value;
        const wchar_t* node;
        const char* entry;
    } steps[] = {
        {0, L"CN name", L"CN copy", "0"},
        {2, L"TW name", L"TW copy", "2"},
        {1, L"Demo Key", L"EN copy", "1"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.language);
        ASSERT_EQ(script.SetLanguage(step.language), RESULT_OK);
        EXPECT_EQ(script.GetLanguage(), step.language);
        EXPECT_EQ(Value(script, "ProductNameValue"), step.value);
        EXPECT_EQ(Value(script, "ProductName"), step.value); // expanded again
        EXPECT_EQ(Entry(script.GetRawStore(), "language"), step.entry);
        EXPECT_EQ(Entry(script.GetResolvedStore(), "language"), step.entry);
        ConfigNode* descriptions = script.FindConfigNode("ActionDescString", nullptr);
        ASSERT_NE(descriptions, nullptr);
        DualText text;
        EXPECT_EQ(descriptions->FindChild("File")->GetText(&text), RESULT_OK);
        EXPECT_STREQ(text.GetWide(), step.node);
        delete descriptions;
    }
}

TEST(SetupScriptTest, LanguageKey) {
    SetupScript script;
    const std::pair<LanguageIndex, const char*> keys[] = {{0, "zh_cn"}, {1, "en_us"},
                                                          {2, "zh_tw"}, {3, "en_us"},
                                                          {9, "en_us"}, {0x80000000u, "en_us"}};
    for (const auto& [language, key] : keys) {
        script.SetLanguage(language); // no text: the expansion fails, the language stays
        EXPECT_STREQ(script.LanguageKey(), key) << language;
    }
}

// Which value a name has when it occurs more than once.
TEST(SetupScriptTest, ValuePrecedence) {
    const char body[] = R"xml(
      <SetupInfo><X>setup</X><Twice>one</Twice><Twice>two</Twice></SetupInfo>
      <CustomInfo>
        <X>custom</X><sys32>mine</sys32>
        <UseSys>$(sys32)</UseSys><UseDup>$(Dup)</UseDup><UseX>$(X)</UseX>
      </CustomInfo>
      <CustomString>
        <Dup><en_us>first</en_us></Dup>
        <Dup><en_us>second</en_us></Dup>
      </CustomString>)xml";
    FakeMacroScript script;
    ASSERT_EQ(Load(script, Script(body)), RESULT_OK);
    // Until the expansion the raw store finds the first of a name.
    EXPECT_EQ(Entry(script.GetRawStore(), "Dup"), "first");
    EXPECT_EQ(Entry(script.GetRawStore(), "X"), "setup");
    ASSERT_EQ(script.InitPathMacros("C:\\pkg\\"), 1);
    // A path macro replaces the script's entry of its name until the
    // expansion collects the script's values over it again.
    EXPECT_EQ(Entry(script.GetRawStore(), "sys32"), "C:\\fake\\sys");
    ASSERT_EQ(script.SetLanguage(1), RESULT_OK);

    struct Row {
        const char* fault;
        const char* name;
        const char* raw;
        const wchar_t* resolved;
    };
    const Row rows[] = {
        {"the first duplicate key kept after the expansion", "Dup", "second", L"second"},
        {"a macro expanded to the first duplicate", "UseDup", "$(Dup)", L"second"},
        {"the first duplicate across sections kept", "X", "custom", L"custom"},
        {"a macro expanded to the first section's value", "UseX", "$(X)", L"custom"},
        {"the first duplicate in a section kept", "Twice", "two", L"two"},
        {"a path macro not overridden by a script value", "sys32", "mine", L"mine"},
        {"a macro expanded to the path macro", "UseSys", "$(sys32)", L"mine"},
        {"an unrelated path macro lost", "pf", "C:\\PF", L"C:\\PF"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fault);
        EXPECT_EQ(Entry(script.GetRawStore(), r.name), r.raw);
        EXPECT_EQ(Value(script, r.name), r.resolved);
    }
}

// A macro name of n bytes, defined.
std::string NamedMacro(size_t n) {
    const std::string name(n, 'm');
    return "<CustomInfo><" + name + ">long</" + name + "><Use>$(" + name + ")</Use></CustomInfo>";
}

// A chain V0 -> V1 -> ... -> Vk = leaf: V0 settles after k passes, and the
// pass after them confirms.
std::string Chain(int k) {
    std::string body = "<CustomInfo>";
    for (int i = 0; i < k; ++i) {
        body += "<V" + std::to_string(i) + ">$(V" + std::to_string(i + 1) + ")</V" +
                std::to_string(i) + ">";
    }
    body += "<V" + std::to_string(k) + ">leaf</V" + std::to_string(k) + "></CustomInfo>";
    return body;
}

// Many references to a long value: the text grows far past twice the file.
std::string ManyLongValues() {
    std::string body = "<CustomInfo><P>" + std::string(500, 'x') + "</P>";
    for (int i = 0; i < 60; ++i)
        body += "<R" + std::to_string(i) + ">$(P)</R" + std::to_string(i) + ">";
    return body + "</CustomInfo>";
}

struct ExpandCase {
    const char* fault;
    std::string body;
    ResultCode expected;
    const char* name; // a value to read after a successful expansion
    const wchar_t* value;
};

TEST(SetupScriptTest, Expansion) {
    const ExpandCase cases[] = {
        {"nested macros not expanded in later passes",
         "<CustomInfo><A>[$(B)]</A><B>$(C)$(C)</B><C>leaf</C></CustomInfo>", RESULT_OK, "A",
         L"[leafleaf]"},
        {"a value with quotes, angle brackets and an ampersand not read back unchanged",
         "<CustomInfo><Q>say &quot;hi&quot; &lt;b&gt; &amp; it&apos;s</Q><R>$(Q)</R></CustomInfo>",
         RESULT_OK, "R", L"say \"hi\" <b> & it's"},
        {"a value holding an entity text escaped again",
         "<CustomInfo><Amp>a &amp;amp; b</Amp><R>$(Amp)</R></CustomInfo>", RESULT_OK, "R",
         L"a & b"},
        {"a macro inside a comment with a defined name refused",
         "<!-- $(C) --><CustomInfo><C>c</C></CustomInfo>", RESULT_OK, "C", L"c"},
        {"a 127-byte name refused", NamedMacro(127), RESULT_OK, "Use", L"long"},
        {"31 levels of nesting refused", Chain(31), RESULT_OK, "V0", L"leaf"},
        {"a text growing past twice the file refused", ManyLongValues(), RESULT_OK, "R59", nullptr},
        {"an undefined name in a comment accepted", "<!-- $(Nope) -->", RESULT_BAD_DATA, nullptr,
         nullptr},
        {"an undefined name accepted", "<CustomInfo><U>$(Nope)</U></CustomInfo>", RESULT_BAD_DATA,
         nullptr, nullptr},
        {"an empty name accepted", "<CustomInfo><U>$()</U></CustomInfo>", RESULT_BAD_DATA, nullptr,
         nullptr},
        {"a 128-byte name accepted", NamedMacro(128), RESULT_BAD_DATA, nullptr, nullptr},
        {"an unterminated macro accepted", "<CustomInfo><C>c</C></CustomInfo><!-- $(C -->",
         RESULT_BAD_DATA, nullptr, nullptr},
        {"a macro referring to itself never settled", "<CustomInfo><A>$(A)</A></CustomInfo>",
         RESULT_BAD_DATA, nullptr, nullptr},
        {"macros referring to each other never settled",
         "<CustomInfo><A>$(B)</A><B>$(A)</B></CustomInfo>", RESULT_BAD_DATA, nullptr, nullptr},
        {"a self-reference growing by a byte a pass never settled",
         "<CustomInfo><A>x$(A)</A></CustomInfo>", RESULT_BAD_DATA, nullptr, nullptr},
        {"a text not settled after 32 passes accepted", Chain(32), RESULT_BAD_DATA, nullptr,
         nullptr},
        {"a text doubling with every pass grew without a cap",
         "<CustomInfo><A>$(A)$(A)</A></CustomInfo>", RESULT_BUFFER_TOO_SMALL, nullptr, nullptr},
    };
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.fault);
        FakeMacroScript script;
        ASSERT_EQ(Load(script, Script(c.body)), RESULT_OK);
        ASSERT_EQ(script.InitPathMacros("C:\\pkg\\"), 1);
        EXPECT_EQ(script.ExpandMacros(), c.expected);
        if (c.expected != RESULT_OK) {
            // The expanded document does not exist.
            EXPECT_EQ(script.GetExpandedDocument(), nullptr);
            EXPECT_EQ(script.FindConfigNode("CustomInfo", nullptr), nullptr);
            continue;
        }
        if (c.value) {
            EXPECT_EQ(Value(script, c.name), c.value);
        } else {
            EXPECT_EQ(Value(script, c.name), std::wstring(500, L'x'));
        }
    }
}

// Inserted values cannot change the markup around them.
TEST(SetupScriptTest, EscapedValuesInAttributes) {
    const char body[] = R"xml(<CustomInfo><Q>a"b'c&lt;/x&gt;&amp;d</Q></CustomInfo>
      <Action name="T"><E v="$(Q)" w='$(Q)'/></Action>)xml";
    FakeMacroScript script;
    ASSERT_EQ(LoadAndExpand(script, Script(body)), RESULT_OK);
    ConfigNode* group = script.FindConfigNode("Action", "T");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetChildCount(), 1u);
    EXPECT_STREQ(group->FirstChild()->GetAttributeRaw("v", nullptr), "a\"b'c</x>&d");
    EXPECT_STREQ(group->FirstChild()->GetAttributeRaw("w", nullptr), "a\"b'c</x>&d");
    delete group;
}

struct LoadCase {
    const char* fault;
    std::string text;
    ResultCode expected;
};

TEST(SetupScriptTest, LoadFailures) {
    const LoadCase cases[] = {
        {"text that is not XML loaded", "hello", RESULT_XML_PARSE_FAILED},
        {"an empty text loaded", "", RESULT_XML_PARSE_FAILED},
        {"a script without a declaration loaded", "<Config><SetupInfo/></Config>", RESULT_BAD_DATA},
        {"a script without Config loaded", "<?xml version=\"1.0\" encoding=\"utf-8\"?><Other/>",
         RESULT_INVALID_ARGUMENT},
        {"a declaration after a comment taken", "<!-- x --><?xml version=\"1.0\"?><Config/>",
         RESULT_BAD_DATA},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.fault);
        FakeMacroScript script;
        EXPECT_EQ(Load(script, c.text), c.expected);
        // A failed load answers nothing and cannot be expanded.
        EXPECT_EQ(script.GetRawDocument(), nullptr);
        EXPECT_EQ(script.GetRawStore(), nullptr);
        EXPECT_EQ(script.ExpandMacros(), RESULT_BAD_DATA);
        EXPECT_EQ(Value(script, "X"), L"<absent>");
    }
    SetupScript script;
    EXPECT_EQ(script.LoadBuffer(nullptr, 4), RESULT_INVALID_ARGUMENT);
    // A length counts bytes; the text need not end with a NUL.
    const std::string text = Script("<CustomInfo><A>a</A></CustomInfo>") + "garbage";
    EXPECT_EQ(script.LoadBuffer(text.data(), uint32_t(text.size() - 7)), RESULT_OK);
}

struct FindCase {
    const char* fault;
    const char* element;
    const char* name;
    const char* firstChild; // name of the found node's first child; "" none; null: not found
};

TEST(SetupScriptTest, FindConfigNode) {
    const FindCase cases[] = {
        {"a group not found by element and name", "Action", "Insall", "File"},
        {"a group found by another group's name", "Action", "Install Finish", ""},
        {"the first element of a name not taken", "Action", nullptr, "File"},
        {"a name attribute not matched without an element name", nullptr, "Install Finish", ""},
        {"a child without the attribute matched", "Action", "", nullptr},
        {"names compared without regard to case", "action", "Insall", nullptr},
        {"a name value compared without regard to case", "Action", "insall", nullptr},
        {"an unknown name found", "Action", "Uninstall", nullptr},
        {"no filter not taking the first child", nullptr, nullptr, "ProductCode"},
    };
    FakeMacroScript script;
    ASSERT_EQ(LoadAndExpand(script, Script(kDemoBody)), RESULT_OK);
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.fault);
        ConfigNode* node = script.FindConfigNode(c.element, c.name);
        if (!c.firstChild) {
            EXPECT_EQ(node, nullptr);
            continue;
        }
        ASSERT_NE(node, nullptr);
        ConfigNode* first = node->FirstChild();
        EXPECT_STREQ(first ? first->GetName() : "", c.firstChild);
        delete node;
    }
}

std::string ManySections(int n) {
    std::string body;
    for (int i = 1; i < n; ++i)
        body += "<Pad/>";
    return body + "<Action name=\"Insall\"><File/></Action>";
}

TEST(SetupScriptTest, ConfigWithMoreThan128ChildrenFindsNothing) {
    FakeMacroScript script;
    ASSERT_EQ(LoadAndExpand(script, Script(ManySections(128))), RESULT_OK);
    ConfigNode* node = script.FindConfigNode("Action", "Insall");
    EXPECT_NE(node, nullptr);
    delete node;
    ASSERT_EQ(LoadAndExpand(script, Script(ManySections(129))), RESULT_OK);
    EXPECT_EQ(script.FindConfigNode("Action", "Insall"), nullptr);
    EXPECT_EQ(script.FindConfigNode("Pad", nullptr), nullptr);
}

TEST(SetupScriptTest, GbkScript) {
    // "中文" in GBK, in a script that declares gbk.
    const char body[] = "<CustomInfo><Name>\xD6\xD0\xCE\xC4</Name><Dir>$(pf)\\\xD6\xD0</Dir>"
                        "</CustomInfo><Action name=\"T\"><E v=\"$(Name)\"/></Action>";
    FakeMacroScript script;
    script.macros = {{"pf", L"C:\\\x6587"}};
    ASSERT_EQ(LoadAndExpand(script, Script(body, "gbk")), RESULT_OK);
    EXPECT_EQ(script.GetEncoding(), XML_ENCODING_GBK);
    EXPECT_EQ(script.GetDocumentCodePage(), 936u);
    // The path macro is stored in the document's code page.
    EXPECT_EQ(Entry(script.GetRawStore(), "pf"), "C:\\\xCE\xC4");
    EXPECT_EQ(Value(script, "Name"), L"\x4E2D\x6587");
    EXPECT_EQ(Value(script, "Dir"), L"C:\\\x6587\\\x4E2D");
    ConfigNode* group = script.FindConfigNode("Action", "T");
    ASSERT_NE(group, nullptr);
    DualText v;
    EXPECT_EQ(group->FirstChild()->GetAttribute("v", &v), RESULT_OK);
    EXPECT_STREQ(v.GetWide(), L"\x4E2D\x6587");
    delete group;
}

TEST(SetupScriptTest, OtherEncodingUsesTheAnsiCodePage) {
    FakeMacroScript script;
    ASSERT_EQ(
        LoadAndExpand(script, Script("<CustomInfo><A>plain $(pf)</A></CustomInfo>", "iso-8859-1")),
        RESULT_OK);
    EXPECT_EQ(script.GetEncoding(), XML_ENCODING_OTHER);
    EXPECT_EQ(script.GetDocumentCodePage(), 0u);
    EXPECT_EQ(Value(script, "A"), L"plain C:\\PF");
}

// Writes that fail at the n-th call, counting them all.
int g_writes = 0;
int g_failWriteAt = 0;
ResultCode FailingWriter(XmlHandle store, const char* name, const char* text, bool replace) {
    if (++g_writes == g_failWriteAt) return RESULT_OUT_OF_MEMORY;
    return ScriptWriteEntry(store, name, text, replace);
}

// A value that could not be written was reported only when it was the last.
TEST(SetupScriptTest, CollectingStopsAtTheFirstFailedWrite) {
    const std::string text = Script(
        "<SetupInfo><A>a</A><B>b</B><C>c</C></SetupInfo><CustomString><K><en_us>k</en_us></K>"
        "</CustomString>");
    FakeMacroScript script;
    g_writes = 0;
    g_failWriteAt = 2;
    ScriptSetEntryWriter(FailingWriter);
    EXPECT_EQ(Load(script, text), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(g_writes, 2);

    g_failWriteAt = 0;
    ASSERT_EQ(Load(script, text), RESULT_OK);
    ASSERT_EQ(script.InitPathMacros("C:\\pkg\\"), 1);
    g_writes = 0;
    g_failWriteAt = 3;
    EXPECT_EQ(script.ExpandMacros(), RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(g_writes, 3);
    EXPECT_EQ(script.GetExpandedDocument(), nullptr);
    ScriptSetEntryWriter(nullptr);

    EXPECT_EQ(script.CollectValues(nullptr, script.GetRawStore()), RESULT_OK);
    EXPECT_EQ(script.CollectValues(script.GetRawDocument(), nullptr), RESULT_OK);
}

TEST(SetupScriptTest, FacilitiesWithoutCallers) {
    FakeMacroScript script;
    EXPECT_EQ(script.SetString("S", L"x"), RESULT_INVALID_ARGUMENT); // nothing loaded
    ASSERT_EQ(LoadAndExpand(script, Script(kDemoBody), 2), RESULT_OK);

    // The setters write beside Config in the raw document, not into the values.
    EXPECT_EQ(script.SetString("S", L"\x4E2D"), RESULT_OK);
    EXPECT_EQ(script.SetUInt("U", 4294967295u), RESULT_OK);
    EXPECT_EQ(script.SetBool("B", 1), RESULT_OK);
    EXPECT_EQ(script.SetBool("B", 0), RESULT_OK); // replaces
    EXPECT_EQ(Entry(script.GetRawDocument(), "S"), "\xE4\xB8\xAD");
    EXPECT_EQ(Entry(script.GetRawDocument(), "U"), "4294967295");
    EXPECT_EQ(Entry(script.GetRawDocument(), "B"), "false");
    ASSERT_EQ(script.ExpandMacros(), RESULT_OK);
    EXPECT_EQ(Value(script, "S"), L"<absent>");

    // The localized text of a CustomString key in the script's language.
    DualText text(L"kept");
    EXPECT_EQ(script.GetLocalizedText("ProductNameValue", &text), RESULT_OK);
    EXPECT_STREQ(text.GetWide(), L"TW name");
    text.AssignWide(L"kept");
    EXPECT_EQ(script.GetLocalizedText("Nope", &text), RESULT_NOT_FOUND);
    EXPECT_STREQ(text.GetWide(), L"kept");
}

} // namespace
