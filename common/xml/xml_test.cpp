// XML document API: encodings, loading, search and read, build and print,
// the size-query departures, files, and allocation failures while building.
#include "common/xml/xml.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "tests/support/test_support.h"

// ---------------------------------------------------------------------------
// A replaceable operator new that can be told to fail, so that the builders'
// allocation failures can be reached. It also counts live blocks, which shows
// a leak in the Windows build too (LeakSanitizer runs only natively).

namespace {
long g_allocationsLeft = -1; // -1: never fail; n: the n+1-th allocation from now fails
long g_liveBlocks = 0;

void* CountedAlloc(std::size_t size) {
    if (g_allocationsLeft == 0) throw std::bad_alloc();
    if (g_allocationsLeft > 0) --g_allocationsLeft;
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    ++g_liveBlocks;
    return p;
}
void CountedFree(void* p) {
    if (!p) return;
    --g_liveBlocks;
    std::free(p);
}
} // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }

namespace {

// While alive, the allocation after `succeed` more good ones fails, and every
// one after it too: a builder that goes on after a failure fails again.
class FailingAllocations {
public:
    explicit FailingAllocations(long succeed) { g_allocationsLeft = succeed; }
    ~FailingAllocations() { g_allocationsLeft = -1; }
    bool Triggered() const { return g_allocationsLeft == 0; }
};

// A sweep gives up here: every builder needs far fewer allocations.
constexpr long kMaxAllocations = 200;

// ---------------------------------------------------------------------------
// Helpers

struct Document {
    XmlHandle handle = nullptr;
    Document() = default;
    explicit Document(XmlHandle h) : handle(h) {}
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() {
        if (handle) XmlFreeDocument(handle);
    }
};

// A pointer value that no function returns, to see which outputs were left alone.
XmlHandle const kHandleSentinel = reinterpret_cast<XmlHandle>(static_cast<uintptr_t>(0x5A5A5A5A));
const char* const kTextSentinel = reinterpret_cast<const char*>(static_cast<uintptr_t>(0x5A5A5A5A));

XmlHandle Load(const std::string& text) {
    XmlHandle doc = nullptr;
    EXPECT_EQ(XmlLoadBuffer(text.c_str(), 0, &doc), RESULT_OK) << text;
    return doc;
}

std::string Print(XmlHandle doc) {
    uint32_t size = 0;
    EXPECT_EQ(XmlPrintToBuffer(doc, nullptr, &size), RESULT_OK);
    std::string text(size, '\0');
    EXPECT_EQ(XmlPrintToBuffer(doc, text.data(), &size), RESULT_OK);
    text.resize(size ? size - 1 : 0);
    return text;
}

// The printed form of an XML text, to compare trees independent of layout.
std::string Normalized(const std::string& text) {
    Document doc(Load(text));
    return doc.handle ? Print(doc.handle) : std::string("<not parsed>");
}

XmlHandle Child(XmlHandle node, const char* name) {
    XmlHandle child = nullptr;
    EXPECT_EQ(XmlFindChild(node, name, &child), RESULT_OK);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

std::string Text(XmlHandle element) {
    const char* text = kTextSentinel;
    EXPECT_EQ(XmlGetText(element, &text), RESULT_OK);
    return text ? text : "<null>";
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TempPath(const char* stem) {
    std::random_device rd;
    return (std::filesystem::temp_directory_path() /
            (std::string(stem) + "-" + std::to_string(rd()) + ".xml"))
        .string();
}

// ---------------------------------------------------------------------------
// Encodings

TEST(XmlEncodingTest, DeclaredEncodingIsReadIgnoringCase) {
    struct Case {
        const char* text;
        ResultCode rc;
        XmlEncoding code;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", RESULT_OK, XML_ENCODING_UTF8},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", RESULT_OK, XML_ENCODING_UTF8},
        {"<?xml version=\"1.0\" encoding=\"gbk\"?><a/>", RESULT_OK, XML_ENCODING_GBK},
        {"<?xml version=\"1.0\" encoding=\"GbK\"?><a/>", RESULT_OK, XML_ENCODING_GBK},
        // gb2312 is compared before gb18030 and has its own code, not 2.
        {"<?xml version=\"1.0\" encoding=\"gB2312\"?><a/>", RESULT_OK, XML_ENCODING_GB2312},
        {"<?xml version=\"1.0\" encoding='gb2312'?><a/>", RESULT_OK, XML_ENCODING_GB2312},
        {"<?xml version=\"1.0\" encoding=\"GB18030\"?><a/>", RESULT_OK, XML_ENCODING_GB18030},
        {"<?xml version=\"1.0\" encoding=\"gb18030\"?><a/>", RESULT_OK, XML_ENCODING_GB18030},
        // A UTF-8 byte-order mark is not a node: the declaration is still first.
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"GBK\"?><a/>", RESULT_OK, XML_ENCODING_GBK},
        // Near misses are other encodings: a prefix or an extension must not match.
        {"<?xml version=\"1.0\" encoding=\"utf8\"?><a/>", RESULT_OK, XML_ENCODING_OTHER},
        {"<?xml version=\"1.0\" encoding=\"gb\"?><a/>", RESULT_OK, XML_ENCODING_OTHER},
        {"<?xml version=\"1.0\" encoding=\"gbk2\"?><a/>", RESULT_OK, XML_ENCODING_OTHER},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", RESULT_OK, XML_ENCODING_OTHER},
        {"<?xml version=\"1.0\" encoding=\"big5\"?><a/>", RESULT_OK, XML_ENCODING_OTHER},
        {"<?xml version=\"1.0\" encoding=\"\"?><a/>", RESULT_OK, XML_ENCODING_OTHER},
        {"<?xml version=\"1.0\"?><a/>", RESULT_OK, XML_ENCODING_OTHER},
        // No declaration in first place.
        {"<!--c--><?xml version=\"1.0\" encoding=\"gbk\"?><a/>", RESULT_BAD_DATA, 0},
        {"<a/>", RESULT_BAD_DATA, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Document doc(Load(c.text));
        ASSERT_NE(doc.handle, nullptr);
        XmlEncoding code = 77;
        EXPECT_EQ(XmlGetEncoding(doc.handle, &code), c.rc);
        EXPECT_EQ(code, c.rc == RESULT_OK ? c.code : 77); // untouched on failure

        // Asked from an element, the answer is its document's.
        XmlHandle root = nullptr;
        ASSERT_EQ(XmlFindChild(doc.handle, "a", &root), RESULT_OK);
        ASSERT_NE(root, nullptr);
        XmlEncoding fromElement = 77;
        EXPECT_EQ(XmlGetEncoding(root, &fromElement), c.rc);
        EXPECT_EQ(fromElement, code);
    }
}

TEST(XmlEncodingTest, CreatedDeclarationNamesTheCodeAndReadsBack) {
    struct Case {
        XmlEncoding code;
        const char* name;        // XmlEncodingNameByCode
        const char* declaration; // first line of the printed document
        XmlEncoding readBack;
    };
    const Case cases[] = {
        {XML_ENCODING_UTF8, "utf-8", "<?xml version=\"1.0\" encoding=\"utf-8\" ?>", 0},
        {XML_ENCODING_GBK, "gbk", "<?xml version=\"1.0\" encoding=\"gbk\" ?>", 1},
        // Looked up by code: the table is held in the order 0, 1, 3, 2.
        {XML_ENCODING_GB18030, "GB18030", "<?xml version=\"1.0\" encoding=\"GB18030\" ?>", 2},
        {XML_ENCODING_GB2312, "gb2312", "<?xml version=\"1.0\" encoding=\"gb2312\" ?>", 3},
        // A code without a name still makes a document, with no encoding, so
        // that a script of another encoding can build its documents.
        {XML_ENCODING_OTHER, nullptr, "<?xml version=\"1.0\" ?>", -1},
        {4, nullptr, "<?xml version=\"1.0\" ?>", -1},
        {INT32_MIN, nullptr, "<?xml version=\"1.0\" ?>", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const char* name = XmlEncodingNameByCode(c.code);
        if (c.name) {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(name, nullptr);
        }

        XmlHandle created = kHandleSentinel;
        ASSERT_EQ(XmlCreateDocument(c.code, &created), RESULT_OK);
        Document doc(created);
        XmlEncoding code = 77;
        EXPECT_EQ(XmlGetEncoding(doc.handle, &code), RESULT_OK);
        EXPECT_EQ(code, c.readBack);

        const std::string printed = Print(doc.handle);
        EXPECT_EQ(printed, std::string(c.declaration) + "\n");

        // The same answer after a trip through text.
        Document reread(Load(printed));
        ASSERT_NE(reread.handle, nullptr);
        code = 77;
        EXPECT_EQ(XmlGetEncoding(reread.handle, &code), RESULT_OK);
        EXPECT_EQ(code, c.readBack);
    }
}

// ---------------------------------------------------------------------------
// Loading

// A UTF-8 document whose text ends in the lead byte of a four-byte sequence.
const std::string kCutUtf8 = "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>x\xF0";
const uint32_t kCutUtf8Size = static_cast<uint32_t>(kCutUtf8.size());

TEST(XmlLoadTest, SizeDecidesHowMuchOfTheTextIsRead) {
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t size;
        ResultCode rc;
    };
    const Case cases[] = {
        // No NUL inside the size: copied. Parsed in place, the bytes past the
        // size would be read too and make the text fail.
        {"four bytes, no NUL", std::string("<a/><b\0", 7), 4, RESULT_OK},
        {"four bytes in an exact block", std::string("<a/>", 4), 4, RESULT_OK},
        {"NUL as the last byte", std::string("<a/>\0", 5), 5, RESULT_OK},
        {"size 0: up to the NUL", std::string("<a/>\0<<<", 8), 0, RESULT_OK},
        {"last byte NUL, garbage after the first NUL", std::string("<a/>\0<<\0", 8), 8, RESULT_OK},
        {"copied, garbage after an inner NUL", std::string("<a/>\0<<", 7), 7, RESULT_OK},
        {"size cuts the element short", std::string("<a/>", 4), 3, RESULT_XML_PARSE_FAILED},
        // After a UTF-8 lead byte cut short by the NUL, TinyXML's parser steps
        // past the NUL; what lies behind it ("</a>" here, closing the element)
        // must never be parsed, in place or in a copy.
        {"cut UTF-8 sequence before the last-byte NUL", kCutUtf8 + std::string("\0YY</a>\0", 8),
         kCutUtf8Size + 8, RESULT_XML_PARSE_FAILED},
        {"cut UTF-8 sequence, size 0", kCutUtf8 + std::string("\0YY</a>\0", 8), 0,
         RESULT_XML_PARSE_FAILED},
        {"cut UTF-8 sequence before an inner NUL", kCutUtf8 + std::string("\0YY</a>", 7),
         kCutUtf8Size + 7, RESULT_XML_PARSE_FAILED},
        {"cut UTF-8 sequence at the end of the size", kCutUtf8 + std::string("YY</a>", 6),
         kCutUtf8Size, RESULT_XML_PARSE_FAILED},
        {"empty text", std::string("\0", 1), 0, RESULT_XML_PARSE_FAILED},
        {"a lone NUL", std::string("\0", 1), 1, RESULT_XML_PARSE_FAILED},
        {"mismatched end tag", std::string("<a><b></a>"), 10, RESULT_XML_PARSE_FAILED},
        {"unclosed element", std::string("<a>"), 3, RESULT_XML_PARSE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<char[]> exact(new char[c.bytes.size()]);
        std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        XmlHandle loaded = kHandleSentinel;
        EXPECT_EQ(XmlLoadBuffer(exact.get(), c.size, &loaded), c.rc);
        Document doc(loaded == kHandleSentinel ? nullptr : loaded);
        if (c.rc == RESULT_OK) {
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(Print(loaded), "<a />\n");
        } else {
            EXPECT_EQ(loaded, nullptr); // cleared, and the failed document freed
        }
    }
}

TEST(XmlLoadTest, NullArguments) {
    XmlHandle doc = kHandleSentinel;
    EXPECT_EQ(XmlLoadBuffer(nullptr, 0, &doc), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(XmlLoadBuffer("<a/>", 0, nullptr), RESULT_INVALID_ARGUMENT);
    doc = kHandleSentinel;
    EXPECT_EQ(XmlLoadFile(nullptr, &doc), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(XmlLoadFile("x.xml", nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(XmlLoadTest, EveryLoadCondensesWhiteSpace) {
    struct Case {
        int32_t flag;
        int32_t readBack;
    };
    // Only exactly 1 turns the switch on.
    const Case cases[] = {{1, 1}, {0, 0}, {2, 0}, {-1, 0}, {1, 1}};
    for (const Case& c : cases) {
        int32_t flag = 77;
        EXPECT_EQ(XmlSetCondenseWhiteSpace(c.flag), RESULT_OK);
        EXPECT_EQ(XmlGetCondenseWhiteSpace(&flag), RESULT_OK);
        EXPECT_EQ(flag, c.readBack) << c.flag;
    }
    EXPECT_EQ(XmlGetCondenseWhiteSpace(nullptr), RESULT_INVALID_ARGUMENT);

    // Switched off, a load still parses with it on, and leaves it on.
    XmlSetCondenseWhiteSpace(0);
    Document doc(Load("<a>  one \n\t two  </a>"));
    ASSERT_NE(doc.handle, nullptr);
    EXPECT_EQ(Text(Child(doc.handle, "a")), "one two");
    int32_t flag = 77;
    EXPECT_EQ(XmlGetCondenseWhiteSpace(&flag), RESULT_OK);
    EXPECT_EQ(flag, 1);
}

// ---------------------------------------------------------------------------
// Search and read

class XmlReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc_.handle = Load("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                           "<Config>\n"
                           "  <a><b/>text<c x=\"1\"/></a>\n"
                           "  <!--note-->\n"
                           "  <d k1=\"v1\" k2=\"v2\" k3=\"\">  hello  </d>\n"
                           "  <e/>\n"
                           "</Config>\n");
        ASSERT_NE(doc_.handle, nullptr);
        config_ = Child(doc_.handle, "Config");
        a_ = Child(config_, "a");
        d_ = Child(config_, "d");
        e_ = Child(config_, "e");
    }
    Document doc_;
    XmlHandle config_ = nullptr, a_ = nullptr, d_ = nullptr, e_ = nullptr;
};

TEST_F(XmlReadTest, ChildElementsSkipOtherKinds) {
    // The document's declaration and the comment between elements are skipped.
    uint32_t count = 0;
    XmlHandle roots[2] = {kHandleSentinel, kHandleSentinel};
    count = 2;
    EXPECT_EQ(XmlGetChildElements(doc_.handle, roots, &count), RESULT_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(roots[0], config_);

    XmlHandle children[3] = {};
    count = 3;
    EXPECT_EQ(XmlGetChildElements(config_, children, &count), RESULT_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(children[0], a_);
    EXPECT_EQ(children[1], d_);
    EXPECT_EQ(children[2], e_);

    // b, a text and c: the elements are b and c, in order.
    count = 2;
    EXPECT_EQ(XmlGetChildElements(a_, children, &count), RESULT_OK);
    ASSERT_EQ(count, 2u);
    const char* name = nullptr;
    EXPECT_EQ(XmlGetName(children[0], &name), RESULT_OK);
    EXPECT_STREQ(name, "b");
    EXPECT_EQ(XmlGetName(children[1], &name), RESULT_OK);
    EXPECT_STREQ(name, "c");

    // A text node has no children.
    XmlHandle text = Child(a_, "text");
    count = 9;
    EXPECT_EQ(XmlGetChildElements(text, nullptr, &count), RESULT_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(XmlReadTest, ListsDepartFromTheSizeQueryRule) {
    struct Case {
        const char* what;
        bool array;
        uint32_t count;
        ResultCode rc;
        uint32_t countAfter;
        uint32_t filled;
    };
    // a has two element children, d three attributes.
    const Case childCases[] = {
        {"count query", false, 77, RESULT_OK, 2, 0},
        {"one short: refused, count not written back", true, 1, RESULT_BUFFER_TOO_SMALL, 1, 0},
        {"zero: refused, stays zero", true, 0, RESULT_BUFFER_TOO_SMALL, 0, 0},
        {"exact", true, 2, RESULT_OK, 2, 2},
        {"larger: the number stored is written, the rest untouched", true, 5, RESULT_OK, 2, 2},
    };
    for (const Case& c : childCases) {
        SCOPED_TRACE(c.what);
        XmlHandle array[5];
        std::fill(std::begin(array), std::end(array), kHandleSentinel);
        uint32_t count = c.count;
        EXPECT_EQ(XmlGetChildElements(a_, c.array ? array : nullptr, &count), c.rc);
        EXPECT_EQ(count, c.countAfter);
        for (uint32_t i = 0; i < 5; ++i) {
            if (i < c.filled)
                EXPECT_NE(array[i], kHandleSentinel) << i;
            else
                EXPECT_EQ(array[i], kHandleSentinel) << i;
        }
    }

    const Case attributeCases[] = {
        {"count query", false, 0, RESULT_OK, 3, 0},
        {"one short: refused, count not written back", true, 2, RESULT_BUFFER_TOO_SMALL, 2, 0},
        {"exact", true, 3, RESULT_OK, 3, 3},
        {"larger", true, 5, RESULT_OK, 3, 3},
    };
    for (const Case& c : attributeCases) {
        SCOPED_TRACE(c.what);
        XmlAttributePair pairs[5];
        for (XmlAttributePair& p : pairs)
            p = {kTextSentinel, kTextSentinel};
        uint32_t count = c.count;
        EXPECT_EQ(XmlGetAttributes(d_, c.array ? pairs : nullptr, &count), c.rc);
        EXPECT_EQ(count, c.countAfter);
        for (uint32_t i = c.filled; i < 5; ++i)
            EXPECT_EQ(pairs[i].name, kTextSentinel) << i;
        if (c.filled == 3) {
            // In their order in the element; an empty value is a value.
            EXPECT_STREQ(pairs[0].name, "k1");
            EXPECT_STREQ(pairs[0].value, "v1");
            EXPECT_STREQ(pairs[1].name, "k2");
            EXPECT_STREQ(pairs[1].value, "v2");
            EXPECT_STREQ(pairs[2].name, "k3");
            EXPECT_STREQ(pairs[2].value, "");
        }
    }

    // Nothing to list: an array of zero suffices.
    uint32_t count = 0;
    XmlAttributePair none[1] = {{kTextSentinel, kTextSentinel}};
    EXPECT_EQ(XmlGetAttributes(e_, none, &count), RESULT_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(none[0].name, kTextSentinel);
    XmlHandle noElements[1] = {kHandleSentinel};
    EXPECT_EQ(XmlGetChildElements(e_, noElements, &count), RESULT_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(noElements[0], kHandleSentinel);
}

TEST_F(XmlReadTest, FindChildMatchesAnyKindByValue) {
    struct Case {
        XmlHandle* parent;
        const char* name;
        bool found;
        bool isElement;
    };
    const Case cases[] = {
        {&config_, "a", true, true},
        {&a_, "text", true, false},      // the text node between b and c
        {&config_, "note", true, false}, // a comment, by its text
        {&config_, "A", false, false},   // byte for byte: no case folding
        {&config_, "b", false, false},   // children only, not grandchildren
        {&a_, "tex", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmlHandle child = kHandleSentinel;
        EXPECT_EQ(XmlFindChild(*c.parent, c.name, &child), RESULT_OK);
        if (!c.found) {
            EXPECT_EQ(child, nullptr);
            continue;
        }
        ASSERT_NE(child, nullptr);
        ASSERT_NE(child, kHandleSentinel);
        const char* name = kTextSentinel;
        EXPECT_EQ(XmlGetName(child, &name), c.isElement ? RESULT_OK : RESULT_INVALID_ARGUMENT);
        if (c.isElement) {
            EXPECT_STREQ(name, c.name);
        }
    }
}

TEST_F(XmlReadTest, TextIsTheFirstChildOnlyWhenItIsText) {
    EXPECT_EQ(Text(d_), "hello");  // condensed
    EXPECT_EQ(Text(a_), "<null>"); // the first child is the element b
    EXPECT_EQ(Text(e_), "<null>"); // no children
    Document cdata(Load("<t><![CDATA[x < y]]></t>"));
    EXPECT_EQ(Text(Child(cdata.handle, "t")), "x < y");
}

TEST_F(XmlReadTest, AttributeReads) {
    struct Case {
        const char* name;
        ResultCode rc;
        const char* value;
    };
    const Case cases[] = {
        {"k1", RESULT_OK, "v1"},
        {"k3", RESULT_OK, ""},                       // present and empty is not absent
        {"K1", RESULT_ATTRIBUTE_NOT_FOUND, nullptr}, // exact case
        {"zz", RESULT_ATTRIBUTE_NOT_FOUND, nullptr},
        {"", RESULT_ATTRIBUTE_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* value = kTextSentinel;
        EXPECT_EQ(XmlGetAttribute(d_, c.name, &value), c.rc);
        if (c.value)
            EXPECT_STREQ(value, c.value);
        else
            EXPECT_EQ(value, nullptr); // null is stored, not left as it was
    }
    const char* value = kTextSentinel;
    EXPECT_EQ(XmlGetAttribute(d_, "zz", &value), 0xE0607003u);
}

TEST_F(XmlReadTest, WrongKindOfNodeIsRefused) {
    XmlHandle text = Child(a_, "text");
    XmlHandle comment = Child(config_, "note");
    const XmlHandle notElements[] = {doc_.handle, text, comment};
    for (XmlHandle node : notElements) {
        const char* out = kTextSentinel;
        uint32_t count = 5;
        XmlAttributePair pairs[5];
        EXPECT_EQ(XmlGetName(node, &out), RESULT_INVALID_ARGUMENT);
        EXPECT_EQ(XmlGetText(node, &out), RESULT_INVALID_ARGUMENT);
        EXPECT_EQ(XmlGetAttribute(node, "k1", &out), RESULT_INVALID_ARGUMENT);
        EXPECT_EQ(out, kTextSentinel);
        EXPECT_EQ(XmlGetAttributes(node, pairs, &count), RESULT_INVALID_ARGUMENT);
        EXPECT_EQ(count, 5u);
        EXPECT_EQ(XmlSetText(node, "x"), RESULT_INVALID_ARGUMENT);
        EXPECT_EQ(XmlSetAttribute(node, "k", "v"), RESULT_INVALID_ARGUMENT);
    }
    // Only documents and elements take children.
    XmlHandle added = kHandleSentinel;
    EXPECT_EQ(XmlAddElement(text, "x", nullptr, &added), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(XmlAddElement(comment, "x", nullptr, &added), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(added, kHandleSentinel);

    // The document functions refuse an element, and free nothing.
    uint32_t size = 5;
    EXPECT_EQ(XmlFreeDocument(config_), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(XmlPrintToBuffer(config_, nullptr, &size), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(XmlSaveFile(config_, TempPath("never").c_str()), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(Text(d_), "hello");

    // None of the text was changed by the refused calls.
    EXPECT_EQ(Print(doc_.handle), Normalized("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                             "<Config><a><b/>text<c x=\"1\"/></a><!--note-->"
                                             "<d k1=\"v1\" k2=\"v2\" k3=\"\">hello</d><e/>"
                                             "</Config>"));
}

TEST_F(XmlReadTest, NullArgumentsAreRefused) {
    const char* out = nullptr;
    XmlHandle h = nullptr;
    uint32_t count = 0;
    XmlEncoding code = 0;
    const ResultCode results[] = {
        XmlGetEncoding(nullptr, &code),
        XmlGetEncoding(doc_.handle, nullptr),
        XmlFreeDocument(nullptr),
        XmlGetChildElements(nullptr, nullptr, &count),
        XmlGetChildElements(config_, nullptr, nullptr),
        XmlFindChild(nullptr, "a", &h),
        XmlFindChild(config_, nullptr, &h),
        XmlFindChild(config_, "a", nullptr),
        XmlGetName(nullptr, &out),
        XmlGetName(a_, nullptr),
        XmlGetText(nullptr, &out),
        XmlGetText(a_, nullptr),
        XmlGetAttributes(nullptr, nullptr, &count),
        XmlGetAttributes(d_, nullptr, nullptr),
        XmlGetAttribute(nullptr, "k1", &out),
        XmlGetAttribute(d_, nullptr, &out),
        XmlGetAttribute(d_, "k1", nullptr),
        XmlCreateDocument(0, nullptr),
        XmlAddElement(nullptr, "x", nullptr, &h),
        XmlAddElement(config_, nullptr, nullptr, &h),
        XmlSetText(nullptr, "x"),
        XmlSetText(d_, nullptr),
        XmlSetAttribute(nullptr, "k", "v"),
        XmlSetAttribute(d_, nullptr, "v"),
        XmlSetAttribute(d_, "k", nullptr),
        XmlSaveFile(nullptr, "x.xml"),
        XmlSaveFile(doc_.handle, nullptr),
        XmlPrintToBuffer(nullptr, nullptr, &count),
        XmlPrintToBuffer(doc_.handle, nullptr, nullptr),
    };
    for (size_t i = 0; i < std::size(results); ++i)
        EXPECT_EQ(results[i], RESULT_INVALID_ARGUMENT) << "call " << i;
}

// ---------------------------------------------------------------------------
// Build and print

TEST(XmlBuildTest, BuiltDocumentPrintsAndReadsBack) {
    XmlHandle created = nullptr;
    ASSERT_EQ(XmlCreateDocument(XML_ENCODING_GB18030, &created), RESULT_OK);
    Document doc(created);
    XmlHandle root = kHandleSentinel, item = kHandleSentinel, empty = kHandleSentinel;
    ASSERT_EQ(XmlAddElement(doc.handle, "Root", nullptr, &root), RESULT_OK);
    ASSERT_EQ(XmlAddElement(root, "Item", "one", &item), RESULT_OK);
    ASSERT_EQ(XmlAddElement(root, "Empty", nullptr, &empty), RESULT_OK);
    EXPECT_EQ(XmlAddElement(root, "Unkept", "x", nullptr), RESULT_OK); // no out pointer
    // Replacing the text leaves one text child holding the second text.
    EXPECT_EQ(XmlSetText(item, "two"), RESULT_OK);
    EXPECT_EQ(XmlSetAttribute(item, "id", "6"), RESULT_OK);
    EXPECT_EQ(XmlSetAttribute(item, "kind", "a"), RESULT_OK);
    EXPECT_EQ(XmlSetAttribute(item, "id", "7"), RESULT_OK); // replaced in place

    EXPECT_EQ(Text(item), "two");
    XmlHandle old = kHandleSentinel;
    EXPECT_EQ(XmlFindChild(item, "one", &old), RESULT_OK);
    EXPECT_EQ(old, nullptr);

    const std::string printed = Print(doc.handle);
    EXPECT_EQ(printed, "<?xml version=\"1.0\" encoding=\"GB18030\" ?>\n"
                       "<Root>\n"
                       "    <Item id=\"7\" kind=\"a\">two</Item>\n"
                       "    <Empty />\n"
                       "    <Unkept>x</Unkept>\n"
                       "</Root>\n");
    EXPECT_EQ(Normalized(printed), printed);
}

TEST(XmlBuildTest, MarkupInTextsAndValuesSurvivesARoundTrip) {
    const char* const kText = "a < b && c > \"d\" 'e'";
    XmlHandle created = nullptr;
    ASSERT_EQ(XmlCreateDocument(XML_ENCODING_UTF8, &created), RESULT_OK);
    Document doc(created);
    XmlHandle root = nullptr;
    ASSERT_EQ(XmlAddElement(doc.handle, "r", kText, &root), RESULT_OK);
    ASSERT_EQ(XmlSetAttribute(root, "v", kText), RESULT_OK);
    // Bytes of a double-byte encoding pass through unconverted.
    ASSERT_EQ(XmlSetAttribute(root, "gbk", "\xD6\xD0\xCE\xC4"), RESULT_OK);

    Document reread(Load(Print(doc.handle)));
    ASSERT_NE(reread.handle, nullptr);
    XmlHandle r = Child(reread.handle, "r");
    EXPECT_EQ(Text(r), kText);
    const char* value = nullptr;
    EXPECT_EQ(XmlGetAttribute(r, "v", &value), RESULT_OK);
    EXPECT_STREQ(value, kText);
    EXPECT_EQ(XmlGetAttribute(r, "gbk", &value), RESULT_OK);
    EXPECT_STREQ(value, "\xD6\xD0\xCE\xC4");
}

TEST(XmlBuildTest, SetTextNeverRenamesOrRewritesTheFirstChild) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"<e/>", "<e>new</e>"},
        {"<e>old</e>", "<e>new</e>"},
        {"<e><![CDATA[old]]></e>", "<e><![CDATA[new]]></e>"},
        {"<e>old<x/></e>", "<e>new<x/></e>"},
        // A child element stays an element with its name.
        {"<e><child a=\"1\"/>tail</e>", "<e>new<child a=\"1\"/>tail</e>"},
        // A comment keeps its text.
        {"<e><!--keep--><x/></e>", "<e>new<!--keep--><x/></e>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Document doc(Load(c.before));
        ASSERT_NE(doc.handle, nullptr);
        XmlHandle e = Child(doc.handle, "e");
        EXPECT_EQ(XmlSetText(e, "new"), RESULT_OK);
        EXPECT_EQ(Text(e), "new");
        EXPECT_EQ(Print(doc.handle), Normalized(c.after));
    }
}

TEST(XmlBuildTest, EmptyAttributeNameIsRefused) {
    // An element holding an attribute with an empty name would end the
    // process inside TinyXML at its next new attribute.
    Document doc(Load("<e a=\"1\"/>"));
    XmlHandle e = Child(doc.handle, "e");
    EXPECT_EQ(XmlSetAttribute(e, "", "v"), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(XmlSetAttribute(e, "b", "2"), RESULT_OK);
    EXPECT_EQ(Print(doc.handle), "<e a=\"1\" b=\"2\" />\n");
}

TEST(XmlBuildTest, PrintDepartsFromTheSizeQueryRule) {
    Document doc(Load("<?xml version=\"1.0\" encoding=\"gbk\"?><r><i/></r>"));
    const std::string expected = "<?xml version=\"1.0\" encoding=\"gbk\" ?>\n"
                                 "<r>\n"
                                 "    <i />\n"
                                 "</r>\n";
    const uint32_t needed = static_cast<uint32_t>(expected.size() + 1);
    struct Case {
        const char* what;
        bool buffer;
        uint32_t size;
        ResultCode rc;
        uint32_t sizeAfter;
        bool copied;
    };
    const Case cases[] = {
        {"size query", false, 3, RESULT_OK, needed, false},
        {"the length without its NUL: refused, size kept", true, needed - 1,
         RESULT_BUFFER_TOO_SMALL, needed - 1, false},
        {"zero: refused, size kept", true, 0, RESULT_BUFFER_TOO_SMALL, 0, false},
        {"exact", true, needed, RESULT_OK, needed, true},
        {"larger: the needed size is written", true, needed + 8, RESULT_OK, needed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> buffer(needed + 8, static_cast<char>(kSentinel));
        uint32_t size = c.size;
        EXPECT_EQ(XmlPrintToBuffer(doc.handle, c.buffer ? buffer.data() : nullptr, &size), c.rc);
        EXPECT_EQ(size, c.sizeAfter);
        if (c.copied) {
            EXPECT_EQ(std::string(buffer.data()), expected);
            for (size_t i = needed; i < buffer.size(); ++i)
                EXPECT_EQ(buffer[i], static_cast<char>(kSentinel)) << i;
        } else {
            for (char b : buffer)
                EXPECT_EQ(b, static_cast<char>(kSentinel));
        }
    }
}

// ---------------------------------------------------------------------------
// Files

TEST(XmlFileTest, LoadFromFiles) {
    struct Case {
        const char* file;
        ResultCode rc;
        XmlEncoding code;
        const char* itemText; // text of Config/Item
    };
    const Case cases[] = {
        // CR LF line ends, UTF-8 text.
        {"script_utf8.xml", RESULT_OK, XML_ENCODING_UTF8, "\xE4\xB8\xAD\xE6\x96\x87 text"},
        // Declared gbk: the bytes come back as they are in the file.
        {"script_gbk.xml", RESULT_OK, XML_ENCODING_GBK, "\xD6\xD0\xCE\xC4 text"},
        {"broken.xml", RESULT_XML_PARSE_FAILED, 0, nullptr},
        // The text ends at the NUL after a cut UTF-8 sequence; the bytes
        // behind it would close the element if the parser got to them.
        {"cut_utf8.xml", RESULT_XML_PARSE_FAILED, 0, nullptr},
        {"empty.xml", RESULT_XML_PARSE_FAILED, 0, nullptr},
        {"missing.xml", RESULT_XML_PARSE_FAILED, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = KtSourcePath(std::string("common/xml/testdata/") + c.file);
        XmlHandle loaded = kHandleSentinel;
        EXPECT_EQ(XmlLoadFile(path.c_str(), &loaded), c.rc);
        Document doc(loaded == kHandleSentinel ? nullptr : loaded);
        if (c.rc != RESULT_OK) {
            EXPECT_EQ(loaded, nullptr);
            continue;
        }
        ASSERT_NE(loaded, nullptr);
        XmlEncoding code = 77;
        EXPECT_EQ(XmlGetEncoding(loaded, &code), RESULT_OK);
        EXPECT_EQ(code, c.code);
        XmlHandle config = Child(loaded, "Config");
        EXPECT_EQ(Text(Child(config, "Item")), c.itemText);
        // CR LF and a lone CR in a value read as LF, as TinyXML's own loader has it.
        const char* value = nullptr;
        EXPECT_EQ(XmlGetAttribute(Child(config, "Other"), "b", &value), RESULT_OK);
        EXPECT_STREQ(value, "x\ny\nz");

        // The same document as the file's bytes, line breaks made LF, loaded
        // from memory.
        std::string bytes = ReadFileBytes(path);
        std::string lf;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != '\r') {
                lf += bytes[i];
            } else if (i + 1 == bytes.size() || bytes[i + 1] != '\n') {
                lf += '\n';
            }
        }
        Document fromMemory(Load(lf));
        ASSERT_NE(fromMemory.handle, nullptr);
        EXPECT_EQ(Print(loaded), Print(fromMemory.handle));
    }
}

TEST(XmlFileTest, SavedFileLoadsBackTheSameDocument) {
    Document doc(Load("<?xml version=\"1.0\" encoding=\"gbk\"?>"
                      "<Config><Item name=\"a&amp;b\">\xD6\xD0\xCE\xC4</Item><e/></Config>"));
    const std::string path = TempPath("kt-xml-save");
    ASSERT_EQ(XmlSaveFile(doc.handle, path.c_str()), RESULT_OK);
    const std::string bytes = ReadFileBytes(path);

    XmlHandle loaded = nullptr;
    EXPECT_EQ(XmlLoadFile(path.c_str(), &loaded), RESULT_OK);
    Document reread(loaded);
    std::filesystem::remove(path);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Print(loaded), Print(doc.handle));

    // Written in text mode, as the header says.
#ifdef _WIN32
    EXPECT_NE(bytes.find("?>\r\n<Config>"), std::string::npos) << bytes;
#else
    EXPECT_NE(bytes.find("?>\n<Config>"), std::string::npos) << bytes;
#endif

    const std::string nowhere =
        (std::filesystem::path(path).parent_path() / "kt-no-such-folder" / "x.xml").string();
    EXPECT_EQ(XmlSaveFile(doc.handle, nowhere.c_str()), RESULT_FAILED);

#ifndef _WIN32
    // A write that fails only when the file is closed is a failure too.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(XmlSaveFile(doc.handle, "/dev/full"), RESULT_FAILED);
    }
#endif
}

// ---------------------------------------------------------------------------
// Allocation failures: every builder either succeeds or returns
// RESULT_OUT_OF_MEMORY with the tree as it was and nothing leaked.

// Runs build on a fresh copy of the document `xml` with the n-th allocation
// failing, for n = 0, 1, ... until it succeeds without a failure.
template <class Build>
void SweepAllocationFailures(const char* xml, const char* element, Build build) {
    const std::string before = Normalized(xml);
    bool succeeded = false;
    for (long n = 0; n < kMaxAllocations && !succeeded; ++n) {
        SCOPED_TRACE(n);
        Document doc(Load(xml));
        ASSERT_NE(doc.handle, nullptr);
        XmlHandle target = element ? Child(doc.handle, element) : doc.handle;
        const long liveBefore = g_liveBlocks;
        ResultCode rc;
        bool triggered;
        {
            FailingAllocations failing(n);
            rc = build(target);
            triggered = failing.Triggered();
        }
        if (rc == RESULT_OK) {
            succeeded = true;
            continue;
        }
        EXPECT_EQ(rc, RESULT_OUT_OF_MEMORY);
        EXPECT_TRUE(triggered);
        EXPECT_EQ(g_liveBlocks, liveBefore);
        EXPECT_EQ(Print(doc.handle), before);
    }
    EXPECT_TRUE(succeeded);
}

// Long enough to need a heap block of its own in a std::string.
const char* const kLong = "a text well beyond the short-string buffer of std::string";

TEST(XmlAllocationTest, BuildersLeaveTheTreeAsItWas) {
    const char* const doc = "<?xml version=\"1.0\"?><r a=\"1\"><x/>t</r>";
    SweepAllocationFailures(doc, "r", [](XmlHandle r) {
        return XmlAddElement(r, "a-long-element-name-beyond-the-short-buffer", kLong, nullptr);
    });
    SweepAllocationFailures(doc, nullptr,
                            [](XmlHandle d) { return XmlAddElement(d, "second", kLong, nullptr); });
    SweepAllocationFailures(doc, "r", [](XmlHandle r) {
        return XmlSetAttribute(r, "a-long-attribute-name-beyond-the-short-buffer", kLong);
    });
    SweepAllocationFailures(doc, "r", [](XmlHandle r) { return XmlSetAttribute(r, "a", kLong); });
    // The first child is an element: a new text node goes in front of it.
    SweepAllocationFailures(doc, "r", [](XmlHandle r) { return XmlSetText(r, kLong); });
    SweepAllocationFailures("<r>t</r>", "r", [](XmlHandle r) { return XmlSetText(r, kLong); });
    SweepAllocationFailures("<r/>", "r", [](XmlHandle r) { return XmlSetText(r, kLong); });
}

TEST(XmlAllocationTest, CreateAndPrintFailCleanly) {
    bool created = false;
    for (long n = 0; n < kMaxAllocations && !created; ++n) {
        const long liveBefore = g_liveBlocks;
        XmlHandle doc = kHandleSentinel;
        ResultCode rc;
        {
            FailingAllocations failing(n);
            rc = XmlCreateDocument(XML_ENCODING_GBK, &doc);
        }
        if (rc == RESULT_OK) {
            created = true;
            XmlFreeDocument(doc);
        } else {
            EXPECT_EQ(rc, RESULT_OUT_OF_MEMORY);
            EXPECT_EQ(doc, nullptr);
        }
        EXPECT_EQ(g_liveBlocks, liveBefore) << n;
    }
    EXPECT_TRUE(created);

    Document doc(Load("<r a=\"1\"><x>text</x></r>"));
    const std::string expected = Print(doc.handle);
    bool printed = false;
    for (long n = 0; n < kMaxAllocations && !printed; ++n) {
        std::vector<char> buffer(expected.size() + 1, static_cast<char>(kSentinel));
        uint32_t size = static_cast<uint32_t>(buffer.size());
        const long liveBefore = g_liveBlocks;
        ResultCode rc;
        {
            FailingAllocations failing(n);
            rc = XmlPrintToBuffer(doc.handle, buffer.data(), &size);
        }
        if (rc == RESULT_OK) {
            printed = true;
            EXPECT_EQ(std::string(buffer.data()), expected);
        } else {
            EXPECT_EQ(rc, RESULT_OUT_OF_MEMORY);
            EXPECT_EQ(size, buffer.size());
        }
        EXPECT_EQ(g_liveBlocks, liveBefore) << n;
    }
    EXPECT_TRUE(printed);
}

TEST(XmlAllocationTest, LoadReportsFailureWithoutThrowing) {
    // TinyXML's parser can lose a node whose parse throws; that leak is the
    // library's, so only the result and the cleared output are checked here.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    const std::string text = "<?xml version=\"1.0\" encoding=\"gbk\"?>"
                             "<Config a=\"1\"><!--c--><Item>some text</Item><e/></Config>";
    bool loaded = false;
    for (long n = 0; n < kMaxAllocations && !loaded; ++n) {
        XmlHandle doc = kHandleSentinel;
        ResultCode rc;
        {
            FailingAllocations failing(n);
            rc = XmlLoadBuffer(text.data(), static_cast<uint32_t>(text.size()), &doc);
        }
        if (rc == RESULT_OK) {
            loaded = true;
            EXPECT_EQ(Print(doc), Normalized(text));
            XmlFreeDocument(doc);
        } else {
            EXPECT_EQ(rc, RESULT_OUT_OF_MEMORY) << n;
            EXPECT_EQ(doc, nullptr);
        }
    }
    EXPECT_TRUE(loaded);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
}

} // namespace
