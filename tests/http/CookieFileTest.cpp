// Reading cookies.txt files as browsers' export add-ons, curl and yt-dlp
// write them, and refusing broken ones by line without showing a value.
#include <gtest/gtest.h>

#include "http/CookieFile.h"

namespace linkhaul {
namespace {

// Each quirk here must still give a cookie or be skipped: CRLF and LF ends, comment and blank
// lines, a #HttpOnly_ prefix, lowercase flags and no line end on the last line.
TEST(CookieFile, ReadsWhatExportersWrite) {
    const std::string text =
        "\xEF\xBB\xBF# Netscape HTTP Cookie File\r\n"
        "# https://curl.se/docs/http-cookies.html\r\n"
        "\r\n"
        ".baidu.com\tTRUE\t/\tFALSE\t1893456000\tBDUSS\tAbC-123~xyz\r\n"
        "#HttpOnly_.pan.baidu.com\tTRUE\t/\tTRUE\t0\tSTOKEN\ts%2Bt=\r\n"
        "example.org\tFALSE\t/x\tfalse\t-1\tempty\t\n"
        "example.org\tFALSE\t/\tFALSE\t0\tsix\n"
        "   \t  \n"
        "example.org\tFALSE\t/\tFALSE\t0\tspaced\ta b c";
    const CookieFileRead read = readCookieFile(text);
    ASSERT_TRUE(read.ok()) << describeCookieFileError(read);
    ASSERT_EQ(read.cookies.size(), 5u);
    // The leading dot of a domain is dropped, so ".baidu.com" is stored as "baidu.com".
    EXPECT_EQ(read.cookies[0].domain, "baidu.com");
    EXPECT_EQ(read.cookies[0].name, "BDUSS");
    EXPECT_EQ(read.cookies[0].value, "AbC-123~xyz");
    EXPECT_EQ(read.cookies[0].expires, 1893456000);
    // A #HttpOnly_ line is a cookie, not a comment: the prefix and then the dot are stripped.
    EXPECT_EQ(read.cookies[1].domain, "pan.baidu.com");
    EXPECT_EQ(read.cookies[1].name, "STOKEN");
    EXPECT_EQ(read.cookies[1].value, "s%2Bt=");
    EXPECT_EQ(read.cookies[1].expires, 0);
    // A seventh field left empty gives an empty value, and a negative expiry is kept as written.
    EXPECT_EQ(read.cookies[2].value, "");
    EXPECT_EQ(read.cookies[2].expires, -1);
    // Only six fields, with no tab before a value, still make a cookie whose value is empty.
    EXPECT_EQ(read.cookies[3].name, "six");
    EXPECT_EQ(read.cookies[3].value, "");
    // Spaces inside a value are kept; the line of blanks and tabs before it counts as blank, hence
    // five cookies.
    EXPECT_EQ(read.cookies[4].value, "a b c");
    // Empty text is no error.
    EXPECT_TRUE(readCookieFile("").ok());
}

TEST(CookieFile, ABrokenLineIsNamedAndNothingIsTaken) {
    const std::string good = ".baidu.com\tTRUE\t/\tFALSE\t0\tBDUSS\tsecretvalue\n";
    struct Case {
        std::string line;
        CookieFileError error;
        const char* message;
    };
    // An expiry too large for the number, twenty nines here, is an Expiry error just as a word is.
    const Case cases[] = {
        {"baidu.com TRUE / FALSE 0 BDUSS secretvalue", CookieFileError::Fields,
         "line 2: expected 7 fields separated by tabs"},
        {".baidu.com\tTRUE\t/\tFALSE\t0\tBDUSS\tsecretvalue\textra", CookieFileError::Fields,
         "line 2: expected 7 fields"},
        {".baidu.com\tyes\t/\tFALSE\t0\tBDUSS\tsecretvalue", CookieFileError::Flag,
         "line 2: the subdomains and secure fields must be TRUE or FALSE"},
        {".baidu.com\tTRUE\t/\tFALSE\tsoon\tBDUSS\tsecretvalue", CookieFileError::Expiry,
         "line 2: the expiry must be a whole number of seconds"},
        {".baidu.com\tTRUE\t/\tFALSE\t99999999999999999999\tBDUSS\tsecretvalue",
         CookieFileError::Expiry, "line 2: the expiry"},
        {"\tTRUE\t/\tFALSE\t0\tBDUSS\tsecretvalue", CookieFileError::Domain, "line 2: the domain"},
        {".baidu.com\tTRUE\t/\tFALSE\t0\t\tsecretvalue", CookieFileError::Name,
         "line 2: the cookie name"},
        {".baidu.com\tTRUE\t/\tFALSE\t0\tA=B\tsecretvalue", CookieFileError::Name,
         "line 2: the cookie name"},
        {".baidu.com\tTRUE\t/\tFALSE\t0\tBDUSS\tsecret;value", CookieFileError::Value,
         "line 2: the cookie value holds"},
        {".baidu.com\tTRUE\t/\tFALSE\t0\tBDUSS\tsecret\rvalue", CookieFileError::Value,
         "line 2: the cookie value holds"},
        {std::string(".baidu.com\tTRUE\t/\tFALSE\t0\tBDUSS\tsecret") + '\0' + "value",
         CookieFileError::Value, "line 2: the cookie value holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Nothing is taken on error, not even the good first line read before it.
        const CookieFileRead read = readCookieFile(good + c.line + "\n" + good);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.line, 2u);
        EXPECT_TRUE(read.cookies.empty());
        const std::string message = describeCookieFileError(read);
        EXPECT_TRUE(message.starts_with(c.message)) << message;
        // Messages must never carry the value; every case's value holds "secret" and no name does.
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }

    // One byte over the bound is refused even though every byte is a comment.
    const CookieFileRead huge = readCookieFile(std::string(MAX_COOKIE_FILE_BYTES + 1, '#'));
    EXPECT_EQ(huge.error, CookieFileError::TooLarge);
    std::string many;
    // The <= runs MAX_FILE_COOKIES + 1 times, so the first cookie past the limit is on line
    // MAX_FILE_COOKIES + 1.
    for (std::size_t i = 0; i <= MAX_FILE_COOKIES; ++i) {
        many += "a.org\tFALSE\t/\tFALSE\t0\tc" + std::to_string(i) + "\t1\n";
    }
    const CookieFileRead tooMany = readCookieFile(many);
    EXPECT_EQ(tooMany.error, CookieFileError::TooMany);
    EXPECT_EQ(tooMany.line, MAX_FILE_COOKIES + 1);
}

// A host is inside a domain when it equals it or ends in a dot and it, ignoring case; an empty
// domain holds no host.
TEST(CookieFile, HostsUnderADomain) {
    struct Case {
        const char* host;
        const char* domain;
        bool inside;
    };
    const Case cases[] = {
        {"baidu.com", "baidu.com", true},
        {"d.pcs.baidu.com", "baidu.com", true},
        {"PAN.Baidu.COM", "baidu.com", true},
        {"notbaidu.com", "baidu.com", false},
        {"baidu.com.evil.org", "baidu.com", false},
        {"com", "baidu.com", false},
        {"baidu.com", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostInDomain(c.host, c.domain), c.inside) << c.host << " " << c.domain;
    }
}

}  // namespace
}  // namespace linkhaul
