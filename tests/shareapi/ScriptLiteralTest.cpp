#include "shareapi/ScriptLiteral.h"

#include <gtest/gtest.h>

#include <string>

#include "json/JsonDocument.h"

using linkhaul::bracketedLength;
using linkhaul::MAX_SCRIPT_DEPTH;
using linkhaul::scriptObjectToJson;

TEST(ScriptLiteral, TurnsThePagesSubsetIntoJson) {
    const std::pair<std::string, std::string> cases[] = {
        {"{}", "{}"},
        {"{ uk : 0, share_uk:'12', $a_1:true, b:false, c:null, d:undefined }",
         R"({"uk":0,"share_uk":"12","$a_1":true,"b":false,"c":null,"d":null})"},
        {"{'single':'it\\'s \"quoted\"', \"double\":\"x\"}",
         R"({"single":"it's \"quoted\"","double":"x"})"},
        {"{n:[-1, 2.5, 1e3, 0, -0.25E-2, 7E+1]}", R"({"n":[-1,2.5,1e+3,0,-0.25e-2,7e+1]})"},
        {"{a:[1,2,],b:{c:[],},}", R"({"a":[1,2],"b":{"c":[]}})"},
        {"{7:'seven'}", R"({"7":"seven"})"},
        // JavaScript's escapes in JSON's terms.
        {"{s:'\\x41\\u00e9\\0\\v\\/\\n\\q'}", R"({"s":"\u0041\u00e9\u0000\u000b\/\nq"})"},
        {"{s:'line\\\ncontinued'}", R"({"s":"linecontinued"})"},
        {"{s:'tab\there'}", R"({"s":"tab\u0009here"})"},
        {"{// a comment\n a:1 /* another */, b:2}", R"({"a":1,"b":2})"},
        // Only the literal: what follows it is no part of it.
        {"{a:1}; window.other = 2;", R"({"a":1})"},
    };
    for (const auto& [literal, json] : cases) {
        const auto converted = scriptObjectToJson(literal);
        ASSERT_TRUE(converted) << literal;
        EXPECT_EQ(*converted, json) << literal;
        // What it gives is JSON the program's own parser takes.
        linkhaul::JsonDocument doc;
        EXPECT_TRUE(doc.parse(*converted)) << *converted << ": " << doc.errorReport();
    }
}

TEST(ScriptLiteral, ALeadByteTakesTheNextByteAlongAsTheJsonReaderDoes) {
    // Whatever follows a lead byte is its trail, a backslash or a quote too:
    // the JSON reader reads the converted text the same way.
    const auto converted = scriptObjectToJson("{s:'\xB3\\x\x81\"'}");
    ASSERT_TRUE(converted);
    EXPECT_EQ(*converted, "{\"s\":\"\xB3\\x\x81\"\"}");
    linkhaul::JsonDocument doc;
    EXPECT_TRUE(doc.parse(*converted)) << doc.errorReport();
    EXPECT_EQ(doc.textAt("s"), "\xB3\\x\x81\"");
    // A quote after a lead byte closes nothing; a zero byte ends the JSON
    // reader's text, so a literal holding one is none.
    EXPECT_FALSE(scriptObjectToJson("{s:'\x81'}"));
    EXPECT_EQ(bracketedLength("{s:'\x81'}'}"), 9u);
    EXPECT_FALSE(scriptObjectToJson(std::string("{s:'\xB3") + '\0' + "x'}"));
}

TEST(ScriptLiteral, RefusesWhatIsNoLiteral) {
    const char* cases[] = {
        "",
        "[1]",               // not an object
        "{a:1",              // never closed
        "{a 1}",             // no colon
        "{a:1 b:2}",         // no comma
        "{,}",               // a comma alone
        "{a:[1,,2]}",        // a hole
        "{a:f()}",           // an expression
        "{a:function(){}}",  // a function
        "{a:0x1F}",          // hexadecimal
        "{a:017}",           // a leading zero
        "{a:1.}",            // a fraction without digits
        "{a:'open}",         // a string never closed
        "{a:'two\nlines'}",  // a line break in a string
        "{a:'\\u12'}",       // a short \u escape
        "{a:'\\07'}",        // an octal escape
        "{a:1 /* never closed }",
    };
    for (const char* literal : cases) {
        EXPECT_FALSE(scriptObjectToJson(literal)) << literal;
    }
}

TEST(ScriptLiteral, NestingIsBounded) {
    const auto nested = [](int depth) {
        return std::string("{a:") + std::string(static_cast<std::size_t>(depth - 1), '[') + "1" +
               std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
    };
    EXPECT_TRUE(scriptObjectToJson(nested(MAX_SCRIPT_DEPTH)));
    EXPECT_FALSE(scriptObjectToJson(nested(MAX_SCRIPT_DEPTH + 1)));
    EXPECT_GT(bracketedLength(nested(MAX_SCRIPT_DEPTH)), 0u);
    EXPECT_EQ(bracketedLength(nested(MAX_SCRIPT_DEPTH + 1)), 0u);
}

TEST(ScriptLiteral, BracketedLengthStepsOverStringsAndComments) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"{\"a\":\"}\"} tail", 9},
        {"{'}':1} tail", 7},
        {"{a:'\\'}'} tail", 9},
        {"[{},[]]x", 7},
        {"{/* } */}x", 9},
        {"{a:1", 0},
        {"{a:\"}", 0},
        {"x{}", 0},
        // A GB18030 character whose trail byte is "}" does not close.
        {"{a:1,\x81}}", 8},
        // Nor one whose trail byte is a quote.
        {"{a:'\x81''}", 8},
    };
    for (const auto& [text, length] : cases) {
        EXPECT_EQ(bracketedLength(text), length) << text;
    }
}
