// SetupScript's portable parts: the value stores and the XML escaping of
// expanded values.
#include "installer/engine/setup_script.h"

#include <gtest/gtest.h>

#include <string>

#include "common/base/core.h"

namespace {

std::string Entry(XmlHandle store, const char* name) {
    const char* text = nullptr;
    if (SetupScript::FindValueEntry(store, name, &text) != RESULT_OK) return "<absent>";
    return text;
}

struct EscapeCase {
    const char* value;
    const char* escaped;
};

TEST(SetupScriptTest, AppendXmlEscaped) {
    const EscapeCase cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\"'<>", "&quot;&apos;&lt;&gt;"},
        {"a&b", "a&amp;b"},
        {"&amp;&lt;&gt;&quot;&apos;", "&amp;&lt;&gt;&quot;&apos;"}, // entities kept
        {"&AMP;", "&amp;AMP;"},                                     // compared exactly
        {"&amp", "&amp;amp"},
        {"&#65;", "&amp;#65;"},
        {"\xD6\xD0&", "\xD6\xD0&amp;"},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.value);
        char* out = nullptr;
        AppendXmlEscaped(c.value, &out);
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, c.escaped);
        MemFree(&out);
    }
    char* out = reinterpret_cast<char*>(1);
    AppendXmlEscaped(nullptr, &out);
    EXPECT_EQ(out, nullptr);
}

TEST(SetupScriptTest, ValueEntries) {
    XmlHandle store = nullptr;
    ASSERT_EQ(XmlCreateDocument(XML_ENCODING_UTF8, &store), RESULT_OK);
    const char* text = nullptr;
    EXPECT_EQ(SetupScript::FindValueEntry(store, "a", &text), RESULT_NOT_FOUND);
    EXPECT_EQ(SetupScript::SetValueEntry(store, "a", "1"), RESULT_OK);
    EXPECT_EQ(SetupScript::SetValueEntry(store, "a", "2"), RESULT_OK);
    EXPECT_EQ(SetupScript::SetValueEntry(store, "b", nullptr), RESULT_OK);
    EXPECT_EQ(SetupScript::SetValueEntry(store, "", "x"), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(Entry(store, "a"), "2");
    EXPECT_EQ(Entry(store, "b"), "");
    EXPECT_EQ(Entry(store, ""), "<absent>");
    uint32_t count = 0;
    EXPECT_EQ(XmlGetChildElements(store, nullptr, &count), RESULT_OK);
    EXPECT_EQ(count, 2u); // replaced, not appended
    EXPECT_EQ(SetupScript::FindValueEntry(nullptr, "a", &text), RESULT_INVALID_ARGUMENT);
    XmlFreeDocument(store);
}

} // namespace
