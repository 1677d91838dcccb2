// Jar operations that need no reply: setting and reading the whole jar, one
// cookie, adding and deleting by name. Merging replies is in WireTest.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "http/CookieJar.h"
#include "http/HttpClient.h"

namespace linkhaul {
namespace {

TEST(HttpCookieJar, StartsEmpty) {
    HttpClient client;
    EXPECT_EQ(client.cookieJar(), "; ");
    EXPECT_EQ(client.cookieJarText(), "");
}

struct JarTextCase {
    const char* given;
    const char* jar;
    const char* entries;
};

TEST(HttpCookieJar, CookieJarTextSetsWholeJar) {
    const JarTextCase cases[] = {
        {"a=1", "; a=1; ", "a=1"},
        {"a=1;", "; a=1; ", "a=1"},
        {"a=1; ", "; a=1; ", "a=1"},
        {"; a=1; b=2; ", "; a=1; b=2; ", "a=1; b=2"},
        {"a=1; b=2", "; a=1; b=2; ", "a=1; b=2"},
        {"", "; ", ""},
        // Trailing blanks are dropped so the jar still ends in "; ".
        {"a=1  ", "; a=1; ", "a=1"},
    };
    for (const JarTextCase& c : cases) {
        SCOPED_TRACE(c.given);
        HttpClient client;
        EXPECT_EQ(client.cookieJarText(c.given), c.given);
        EXPECT_EQ(client.cookieJar(), c.jar);
        EXPECT_EQ(client.cookieJarText(), c.entries);
    }
}

TEST(HttpCookieJar, TrailingBlankJarStillFindsLaterEntries) {
    HttpClient client;
    (void)client.cookieJarText("a=1 ");
    EXPECT_TRUE(client.addJarCookies("b=2"));
    EXPECT_TRUE(client.addJarCookies("b=3"));
    EXPECT_EQ(client.cookieJar(), "; a=1; b=3; ");
}

struct JarCookieCase {
    const char* jar;
    const char* name;
    bool withName;
    const char* expected;
};

TEST(HttpCookieJar, JarCookieMatchesWholeNames) {
    const JarCookieCase cases[] = {
        {"; x=1; BDCLND=abc%2Fd; ", "BDCLND", false, "abc%2Fd"},
        {"; x=1; BDCLND=abc%2Fd; ", "BDCLND", true, "BDCLND=abc%2Fd"},
        {"; x=1; ", "BDCLND", false, ""},
        {"; x=1; ", "", false, ""},
        // A longer name that merely begins with the asked one is not it.
        {"; BDCLNDX=wrong; BDCLND=right; ", "BDCLND", false, "right"},
        {"; BDCLNDX=wrong; ", "BDCLND", false, ""},
        {"; ab=1; b=2; ", "b", false, "2"},
        {"; a=; ", "a", false, ""},
        {"; a=; ", "a", true, "a="},
    };
    for (const JarCookieCase& c : cases) {
        SCOPED_TRACE(std::string(c.jar) + " / " + c.name);
        HttpClient client;
        (void)client.cookieJarText(c.jar);
        EXPECT_EQ(client.jarCookie(c.name, c.withName), c.expected);
    }
}

struct EditCase {
    const char* jar;
    const char* argument;
    const char* after;
    bool changed;
};

// Runs edit with each case's argument on a client holding the case's jar.
void expectEdits(const std::vector<EditCase>& cases, const char* sign,
                 bool (HttpClient::*edit)(std::string_view)) {
    for (const EditCase& c : cases) {
        SCOPED_TRACE(std::string(c.jar) + sign + c.argument);
        HttpClient client;
        (void)client.cookieJarText(c.jar);
        EXPECT_EQ((client.*edit)(c.argument), c.changed);
        EXPECT_EQ(client.cookieJar(), c.after);
    }
}

TEST(HttpCookieJar, AddJarCookies) {
    expectEdits(
        {
            {"; a=1; b=2; ", "a=2; c=3", "; a=2; b=2; c=3; ", true},
            {"; ", "a=1", "; a=1; ", true},
            {"; a=1; ", "a=1", "; a=1; ", false},
            {"; a=1; ", "", "; a=1; ", false},
            {"; a=1; ", "novalue; ;", "; a=1; ", false},
            // Deletion markers mean nothing here.
            {"; a=1; ", "a=deleted", "; a=deleted; ", true},
            {"; ab=1; ", "b=2", "; ab=1; b=2; ", true},
            // A pair that would break the Cookie line is refused; the rest stand.
            {"; a=1; ", "a=x\r\nX-Injected: 1; b=2", "; a=1; b=2; ", true},
            {"; a=1; ", "a=x\ny", "; a=1; ", false},
            // A name given twice in a whole jar: the first is the one found.
            {"; a=1; a=2; ", "a=3", "; a=3; a=2; ", true},
        },
        " + ", &HttpClient::addJarCookies);
}

TEST(HttpCookieJar, DeleteJarCookies) {
    expectEdits(
        {
            {"; a=1; b=2; c=3; ", "b; c=9", "; a=1; ", true},
            {"; a=1; b=2; c=3; ", "z", "; a=1; b=2; c=3; ", false},
            {"; a=1; b=2; ", "", "; a=1; b=2; ", false},
            {"; a=1; b=2; ", "a", "; b=2; ", true},
            {"; ab=1; b=2; ", "b", "; ab=1; ", true},
            {"; a=1; x=0; a=2; ", "a", "; x=0; a=2; ", true},
            {"; a=1; x=0; a=2; ", "a; a", "; x=0; ", true},
        },
        " - ", &HttpClient::deleteJarCookies);
}

// Line ends inside a cookie cannot come through the transport, which splits
// lines at every LF and refuses zero bytes, but a header block handed in
// directly may hold them.
TEST(HttpCookieJar, MergeRefusesCookiesThatWouldBreakTheCookieLine) {
    struct Case {
        const char* name;
        std::string block;
    };
    const std::vector<Case> cases = {
        {"bare CR", "HTTP/1.1 200 OK\r\nSet-Cookie: a=x\ry\r\nSet-Cookie: b=2\r\n"},
        {"bare LF", "HTTP/1.1 200 OK\r\nSet-Cookie: a=x\ny\r\nSet-Cookie: b=2\r\n"},
        {"zero byte",
         std::string("HTTP/1.1 200 OK\r\nSet-Cookie: a=x\0y\r\nSet-Cookie: b=2\r\n", 53)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CookieJar jar;
        jar.assign("a=1");
        jar.mergeReply(c.block, false);
        EXPECT_EQ(jar.text(), "; a=1; b=2; ");
        EXPECT_EQ(jar.headerLine(), "Cookie:a=1; b=2");
    }
}

// "Set-Cookie: <prefix><i>=<value>" for i in [0, count).
std::string setCookieLines(const std::string& prefix, int count, const std::string& value) {
    std::string block = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < count; ++i) {
        block.append("Set-Cookie: ").append(prefix).append(std::to_string(i));
        block.append("=").append(value).append("; path=/\r\n");
    }
    return block;
}

TEST(HttpCookieJar, JarIsBoundedAndDropsTheOldestFirst) {
    CookieJar jar;
    jar.mergeReply(setCookieLines("n", 400, "v"), false);
    EXPECT_EQ(jar.count(), CookieJar::MAX_COOKIES);
    EXPECT_EQ(jar.cookie("n99"), "");
    EXPECT_EQ(jar.cookie("n100"), "v");
    EXPECT_EQ(jar.cookie("n399"), "v");
    EXPECT_TRUE(jar.text().starts_with("; n100=v; n101=v; "));

    // Bytes bound it too; a new value for the oldest cookie keeps it and
    // drops the next oldest instead.
    const std::string big(2000, 'b');
    jar.clear();
    jar.mergeReply(setCookieLines("big", 40, big), false);
    EXPECT_LE(jar.text().size(), CookieJar::MAX_JAR_BYTES);
    EXPECT_GT(jar.text().size(), CookieJar::MAX_JAR_BYTES - 2100);
    EXPECT_EQ(jar.cookie("big29"), big);
    const std::size_t before = jar.count();
    const std::string oldest = jar.entries().substr(0, jar.entries().find('='));
    // Just one byte more than the jar has room for.
    const std::string bigger(big.size() + CookieJar::MAX_JAR_BYTES - jar.text().size() + 1, 'y');
    jar.mergeReply("HTTP/1.1 200 OK\r\nSet-Cookie: " + oldest + "=" + bigger + "\r\n", false);
    EXPECT_EQ(jar.cookie(oldest), bigger);
    EXPECT_TRUE(jar.text().starts_with("; " + oldest + "="));
    EXPECT_EQ(jar.count(), before - 1);
    EXPECT_LE(jar.text().size(), CookieJar::MAX_JAR_BYTES);

    // One cookie over the size a browser keeps is refused, as by addJarCookies.
    jar.assign("a=1");
    const std::string huge(CookieJar::MAX_COOKIE_BYTES, 'h');
    jar.mergeReply("HTTP/1.1 200 OK\r\nSet-Cookie: a=" + huge + "\r\n", false);
    EXPECT_FALSE(jar.add("b=" + huge));
    EXPECT_EQ(jar.text(), "; a=1; ");
}

// A copied jar is a jar of its own: changing either leaves the other as it
// was, and the copy outlives the jar it came from. (Its index by name once
// pointed into the original's entries.)
TEST(HttpCookieJar, CopiesAreIndependent) {
    auto original = std::make_unique<CookieJar>();
    original->assign("a=1; BDCLND=x; a=2");
    CookieJar copy = *original;
    copy.mergeReply("HTTP/1.1 200 OK\r\nSet-Cookie: BDCLND=y\r\nSet-Cookie: a=deleted\r\n", false);
    EXPECT_EQ(original->text(), "; a=1; BDCLND=x; a=2; ");
    EXPECT_EQ(copy.text(), "; BDCLND=y; a=2; ");

    CookieJar assigned;
    assigned = *original;
    original.reset();
    EXPECT_TRUE(assigned.remove("a"));
    EXPECT_TRUE(copy.add("c=3"));
    EXPECT_EQ(assigned.text(), "; BDCLND=x; a=2; ");
    EXPECT_EQ(assigned.cookie("a"), "2");
    EXPECT_EQ(copy.entries(), "BDCLND=y; a=2; c=3");

    CookieJar moved = std::move(assigned);
    moved.mergeReply("HTTP/1.1 200 OK\r\nSet-Cookie: a=4\r\n", false);
    EXPECT_EQ(moved.text(), "; BDCLND=x; a=4; ");
}

// Many cookies in every reply: each merge takes time in proportion to its
// reply, not to the jar, and the jar stays bounded. A jar that grew with
// every reply took seconds a merge here and minutes in all.
TEST(HttpCookieJar, MergingManyCookiesTakesLinearTime) {
    CookieJar jar;
    (void)jar.add("BDCLND=abc");
    const auto start = std::chrono::steady_clock::now();
    for (int reply = 0; reply < 20; ++reply) {
        jar.mergeReply(setCookieLines("r" + std::to_string(reply) + "_", 12000, "1"), false);
        EXPECT_EQ(jar.headerLine().size(), jar.text().size() + 3);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(10));  // well under a second unloaded
    EXPECT_EQ(jar.count(), CookieJar::MAX_COOKIES);
    EXPECT_EQ(jar.cookie("r19_11999"), "1");
    EXPECT_EQ(jar.cookie("BDCLND"), "");  // the oldest went first
}

TEST(HttpCookieJar, SetCookiesFollowsTheMode) {
    HttpClient client;
    EXPECT_TRUE(client.setCookies("a=1"));
    EXPECT_EQ(client.cookieJar(), "; a=1; ");
    client.setCookieMode(2);
    EXPECT_TRUE(client.setCookies("b=2"));  // handed to the transport's store instead
    EXPECT_EQ(client.cookieJar(), "; a=1; ");
    EXPECT_FALSE(client.setCookies("novalue"));
    client.setCookieMode(7);  // out of range means 1
    EXPECT_TRUE(client.setCookies("c=3"));
    EXPECT_EQ(client.cookieJar(), "; a=1; c=3; ");
}

TEST(HttpCookieJar, ResetDefaultsEmptiesCloseKeeps) {
    HttpClient client;
    (void)client.cookieJarText("a=1");
    client.close();
    EXPECT_EQ(client.cookieJarText(), "a=1");
    client.reinitialize();
    EXPECT_EQ(client.cookieJar(), "; ");
}

}  // namespace
}  // namespace linkhaul
