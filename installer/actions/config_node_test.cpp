// ConfigNode: the tree, its readers, the language of node texts, iteration
// and a subtree that cannot be built whole.
#include "installer/actions/config_node.h"
#include "installer/actions/config_node_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

namespace {

// A parsed document, freed at the end of the test.
class Doc {
public:
    explicit Doc(const char* text) { EXPECT_EQ(XmlLoadBuffer(text, 0, &doc_), RESULT_OK); }
    ~Doc() {
        if (doc_) XmlFreeDocument(doc_);
    }
    // The document's root element.
    XmlHandle Root() const {
        XmlHandle roots[1] = {};
        uint32_t count = 1;
        EXPECT_EQ(XmlGetChildElements(doc_, roots, &count), RESULT_OK);
        return roots[0];
    }

private:
    XmlHandle doc_ = nullptr;
};

const char kTexts[] = R"xml(<?xml version="1.0" encoding="utf-8"?>
<Desc>
  <File><zh_cn>CN</zh_cn><en_us>EN</en_us><zh_tw>TW</zh_tw></File>
  <Own>Mine<zh_cn>CN</zh_cn><en_us>EN</en_us></Own>
  <Dup><en_us>one</en_us><en_us>two</en_us></Dup>
  <Nested><en_us><en_us>deep</en_us></en_us></Nested>
</Desc>)xml";

struct LanguageCase {
    const char* fault;
    LanguageIndex language;
    const wchar_t* file; // the File template's text; null: the out text kept
};

TEST(ConfigNodeTest, TextLanguageOfNodes) {
    const LanguageCase cases[] = {
        {"simplified Chinese not taken from zh_cn", 0, L"CN"},
        {"English not taken from en_us", 1, L"EN"},
        {"traditional Chinese not taken from zh_tw", 2, L"TW"},
        {"French not taken from zh_cn", 3, L"CN"},
        {"Russian took a language child", 4, nullptr},
        {"Japanese took a language child", 5, nullptr},
        {"Kazakh took a language child", 10, nullptr},
        {"the last index without a child took one", 11, nullptr},
        {"an index above 11 not taken from zh_cn", 12, L"CN"},
        {"the largest index not taken from zh_cn", 0xFFFFFFFFu, L"CN"},
    };
    Doc doc(kTexts);
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.fault);
        ConfigNode root(doc.Root(), XML_ENCODING_UTF8, c.language, nullptr);
        ASSERT_EQ(root.GetBuildResult(), RESULT_OK);

        DualText out(L"kept");
        EXPECT_EQ(root.FindChild("File")->GetText(&out), RESULT_OK);
        EXPECT_STREQ(out.GetWide(), c.file ? c.file : L"kept");

        // Own text wins whatever the language children say.
        DualText own(L"kept");
        EXPECT_EQ(root.FindChild("Own")->GetText(&own), RESULT_OK);
        EXPECT_STREQ(own.GetWide(), L"Mine");
    }
}

TEST(ConfigNodeTest, TextOfSeveralOrNestedLanguageChildren) {
    Doc doc(kTexts);
    ConfigNode root(doc.Root(), XML_ENCODING_UTF8, 1, nullptr);
    DualText out;
    EXPECT_EQ(root.FindChild("Dup")->GetText(&out), RESULT_OK);
    EXPECT_STREQ(out.GetWide(), L"two"); // the last one decides
    EXPECT_EQ(root.FindChild("Nested")->GetText(&out), RESULT_OK);
    EXPECT_STREQ(out.GetWide(), L"deep");
    EXPECT_EQ(root.FindChild("Dup")->GetText(nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(ConfigNodeTest, TextsAndAttributesAreDecodedFromTheDocumentsCodePage) {
    // "中文" as GBK bytes in a GBK document, and as UTF-8 in a UTF-8 one.
    Doc gbk("<?xml version=\"1.0\" encoding=\"gbk\"?><a v=\"\xD6\xD0\xCE\xC4\">\xD6\xD0</a>");
    ConfigNode g(gbk.Root(), XML_ENCODING_GBK, 1, nullptr);
    DualText out;
    EXPECT_EQ(g.GetAttribute("v", &out), RESULT_OK);
    EXPECT_STREQ(out.GetWide(), L"\x4E2D\x6587");
    EXPECT_EQ(out.GetCodePage(), CODE_PAGE_UTF8);
    EXPECT_STREQ(out.GetEncoded(), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(g.GetText(&out), RESULT_OK);
    EXPECT_STREQ(out.GetWide(), L"\x4E2D");
    EXPECT_STREQ(g.GetAttributeRaw("v", nullptr), "\xD6\xD0\xCE\xC4"); // as the document holds it

    Doc utf8("<?xml version=\"1.0\" encoding=\"utf-8\"?><a v=\"\xE4\xB8\xAD\"/>");
    ConfigNode u(utf8.Root(), XML_ENCODING_UTF8, 1, nullptr);
    EXPECT_EQ(u.GetAttribute("v", &out), RESULT_OK);
    EXPECT_STREQ(out.GetWide(), L"\x4E2D");

    // An empty attribute gives the empty value.
    Doc empty("<a v=\"\"/>");
    ConfigNode e(empty.Root(), XML_ENCODING_UTF8, 1, nullptr);
    EXPECT_EQ(e.GetAttribute("v", &out), RESULT_OK);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(ConfigNodeTest, CodePageOfEncodings) {
    EXPECT_EQ(ConfigNode::CodePageOf(XML_ENCODING_UTF8), 65001u);
    EXPECT_EQ(ConfigNode::CodePageOf(XML_ENCODING_GBK), 936u);
    EXPECT_EQ(ConfigNode::CodePageOf(XML_ENCODING_GB18030), 936u);
    EXPECT_EQ(ConfigNode::CodePageOf(XML_ENCODING_GB2312), 936u);
    EXPECT_EQ(ConfigNode::CodePageOf(XML_ENCODING_OTHER), 0u);
    EXPECT_EQ(ConfigNode::CodePageOf(7), 0u);
}

struct NumberCase {
    const char* fault;
    const char* attribute; // the attribute read, in kNumbers
    int32_t asInt;         // with default -99
    int32_t asBool;        // with default 7
};

const char kNumbers[] = R"xml(<n twelve="12abc" letters="abc" blanks="  -7" plus="+8" empty=""
    upper="TRUE" mixed="tRuE" yes="yes" truer="truex"/>)xml";

TEST(ConfigNodeTest, NumberAndFlagReaders) {
    const NumberCase cases[] = {
        {"digits followed by letters not read as their number", "twelve", 12, 0},
        {"letters only read as a number", "letters", -99, 0},
        {"leading blanks and a sign not read", "blanks", -7, 0},
        {"a plus sign not read", "plus", 8, 0},
        {"an empty value read as a number or as absent", "empty", -99, 0},
        {"a flag in capitals not true", "upper", -99, 1},
        {"a flag in mixed case not true", "mixed", -99, 1},
        {"another word taken as true", "yes", -99, 0},
        {"a word starting with true taken as true", "truer", -99, 0},
        {"an absent attribute not given the defaults", "absent", -99, 7},
    };
    Doc doc(kNumbers);
    ConfigNode node(doc.Root(), XML_ENCODING_UTF8, 1, nullptr);
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(node.GetAttributeInt(c.attribute, -99), c.asInt);
        EXPECT_EQ(node.GetAttributeBool(c.attribute, 7), c.asBool);
    }
    EXPECT_STREQ(node.GetAttributeRaw("absent", "dflt"), "dflt");
    EXPECT_STREQ(node.GetAttributeRaw("twelve", "dflt"), "12abc");

    // An absent attribute leaves the out text alone and names the reason.
    DualText out(L"kept");
    EXPECT_EQ(node.GetAttribute("absent", &out), RESULT_ATTRIBUTE_NOT_FOUND);
    EXPECT_STREQ(out.GetWide(), L"kept");
    EXPECT_EQ(node.GetAttribute("twelve", nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(ConfigNodeTest, OwnTextReaders) {
    Doc doc("<r><a>12 apples</a><b>True</b><c><d/></c></r>");
    ConfigNode root(doc.Root(), XML_ENCODING_UTF8, 1, nullptr);
    EXPECT_EQ(root.FindChild("a")->GetTextInt(-1), 12);
    EXPECT_EQ(root.FindChild("a")->GetTextBool(5), 0);
    EXPECT_STREQ(root.FindChild("a")->GetTextRaw("x"), "12 apples");
    EXPECT_EQ(root.FindChild("b")->GetTextBool(5), 1);
    EXPECT_EQ(root.FindChild("b")->GetTextInt(-1), -1);
    // No own text (the first child is an element): the defaults.
    EXPECT_EQ(root.FindChild("c")->GetTextInt(-1), -1);
    EXPECT_EQ(root.FindChild("c")->GetTextBool(5), 5);
    EXPECT_STREQ(root.FindChild("c")->GetTextRaw("x"), "x");
}

TEST(ConfigNodeTest, NodeWithoutElement) {
    ConfigNode node(nullptr, XML_ENCODING_UTF8, 1, nullptr);
    EXPECT_EQ(node.GetBuildResult(), RESULT_OK);
    DualText out(L"kept");
    EXPECT_EQ(node.GetAttribute("a", &out), RESULT_OK);
    EXPECT_EQ(node.GetText(&out), RESULT_OK);
    EXPECT_STREQ(out.GetWide(), L"kept");
    EXPECT_EQ(node.GetName(), nullptr);
    EXPECT_EQ(node.GetAttributeInt("a", 3), 3);
    EXPECT_EQ(node.GetAttributeBool("a", 3), 3);
    EXPECT_EQ(node.FirstChild(), nullptr);
    EXPECT_EQ(node.GetChildCount(), 0u);
    node.SetAttribute("a", "b"); // nothing to set it on
}

TEST(ConfigNodeTest, SetAttribute) {
    Doc doc("<r a=\"1\"/>");
    ConfigNode node(doc.Root(), XML_ENCODING_UTF8, 1, nullptr);
    node.SetAttribute("a", "2");
    node.SetAttribute("b", "3");
    node.SetAttribute(nullptr, "4");
    node.SetAttribute("c", nullptr);
    EXPECT_STREQ(node.GetAttributeRaw("a", nullptr), "2");
    EXPECT_STREQ(node.GetAttributeRaw("b", nullptr), "3");
    EXPECT_EQ(node.GetAttributeRaw("c", nullptr), nullptr);
}

TEST(ConfigNodeTest, TreeAndIteration) {
    Doc doc("<g>text<a/><!-- note --><b><x/><y/></b><a n=\"2\"/></g>");
    ConfigNode root(doc.Root(), XML_ENCODING_GBK, 2, nullptr);
    ASSERT_EQ(root.GetChildCount(), 3u); // elements only
    EXPECT_STREQ(root.GetName(), "g");
    EXPECT_EQ(root.GetParent(), nullptr);
    EXPECT_EQ(root.GetLanguage(), 2u);

    ConfigNode* b = root.FindChild("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetParent(), &root);
    EXPECT_EQ(b->GetChildCount(), 2u);
    EXPECT_EQ(b->GetEncoding(), XML_ENCODING_GBK); // the children share encoding and language
    EXPECT_EQ(b->GetLanguage(), 2u);
    EXPECT_EQ(b->FirstChild()->GetParent(), b);
    EXPECT_EQ(root.FindChild("B"), nullptr); // names compare exactly
    EXPECT_EQ(root.FindChild(nullptr), nullptr);
    // FindChild takes the first of a name.
    EXPECT_EQ(root.FindChild("a")->GetAttributeRaw("n", "first"), std::string("first"));

    std::string names;
    for (ConfigNode* c = root.FirstChild(); c; c = root.NextChild())
        names += c->GetName();
    EXPECT_EQ(names, "aba");
    EXPECT_EQ(root.NextChild(), nullptr); // stays at the end

    names.clear();
    for (ConfigNode* c = root.LastChild(); c; c = root.PrevChild())
        names += c->GetName();
    EXPECT_EQ(names, "aba");
    EXPECT_EQ(root.PrevChild(), nullptr);

    // FindChild does not move the cursor.
    EXPECT_STREQ(root.FirstChild()->GetName(), "a");
    root.FindChild("b");
    EXPECT_STREQ(root.NextChild()->GetName(), "b");

    ConfigNode leaf(b->FirstChild()->GetElement(), XML_ENCODING_UTF8, 1, nullptr);
    EXPECT_EQ(leaf.FirstChild(), nullptr);
    EXPECT_EQ(leaf.LastChild(), nullptr);
    EXPECT_EQ(leaf.NextChild(), nullptr);
    EXPECT_EQ(leaf.PrevChild(), nullptr);
}

// Child allocation that fails at the n-th call.
int g_allocations = 0;
int g_failAt = 0;
ConfigNode* FailingAllocator(XmlHandle element, XmlEncoding encoding, LanguageIndex language,
                             ConfigNode* parent) {
    if (++g_allocations == g_failAt) return nullptr;
    return new (std::nothrow) ConfigNode(element, encoding, language, parent);
}

struct FailCase {
    const char* fault;
    int failAt; // the child allocation that fails, in construction order
};

// A child that cannot be allocated would have ended every iteration at its
// place and silently shortened an action group: the node fails whole instead.
TEST(ConfigNodeTest, ChildThatCannotBeAllocatedFailsTheWholeNode) {
    const FailCase cases[] = {
        {"a first child lost", 1},
        {"a middle child lost", 2},
        {"a grandchild lost", 3},
        {"the last child lost", 5},
    };
    // Children in construction order: a(1), b(2) with x(3) and y(4), c(5).
    Doc doc("<g><a/><b><x/><y/></b><c/></g>");
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.fault);
        g_allocations = 0;
        g_failAt = c.failAt;
        ConfigNodeSetAllocator(FailingAllocator);
        {
            ConfigNode root(doc.Root(), XML_ENCODING_UTF8, 1, nullptr);
            EXPECT_EQ(root.GetBuildResult(), RESULT_OUT_OF_MEMORY);
            EXPECT_EQ(root.GetChildCount(), 0u);
            EXPECT_EQ(root.FirstChild(), nullptr);
        }
        g_allocations = 0;
        ConfigNode* made = reinterpret_cast<ConfigNode*>(1);
        EXPECT_EQ(ConfigNode::Create(doc.Root(), XML_ENCODING_UTF8, 1, nullptr, &made),
                  RESULT_OUT_OF_MEMORY);
        EXPECT_EQ(made, nullptr);
        ConfigNodeSetAllocator(nullptr);
    }
    ConfigNode* made = nullptr;
    ASSERT_EQ(ConfigNode::Create(doc.Root(), XML_ENCODING_UTF8, 1, nullptr, &made), RESULT_OK);
    EXPECT_EQ(made->GetChildCount(), 3u);
    delete made;
    EXPECT_EQ(ConfigNode::Create(doc.Root(), XML_ENCODING_UTF8, 1, nullptr, nullptr),
              RESULT_INVALID_ARGUMENT);
}

TEST(ConfigNodeTest, ScanDecimal) {
    int32_t v = 0;
    EXPECT_EQ(ScanDecimal("-2147483648", &v), 1);
    EXPECT_EQ(v, INT32_MIN);
    EXPECT_EQ(ScanDecimal("\t\n 5x", &v), 1);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(ScanDecimal("-", &v), 0);
    EXPECT_EQ(ScanDecimal("", &v), 0);
    EXPECT_EQ(ScanDecimal(nullptr, &v), 0);
}

} // namespace
