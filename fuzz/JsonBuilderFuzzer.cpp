// JsonBuilder's binary form: any bytes handed in as a child must read back
// without harm, and the value they read as must survive a round trip.
//
// The input is stored as the binary form of an array's one element and read
// out again. That value is rebuilt through the public setters, level by
// level, and written; reading that form and rebuilding it once more must give
// the very same bytes. The codec then writes the value as text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "json/JsonBuilder.h"
#include "json/JsonValueCodec.h"

namespace {

using linkhaul::JsonBuilder;
using linkhaul::JsonValueCodec;
using linkhaul::fuzz::check;

// Past this depth children are dropped: the forms nest a level per dozen
// bytes, so only the longest inputs reach it.
constexpr int MAX_DEPTH = 16;

// A copy of value built with the setters alone, children included.
JsonBuilder rebuild(const JsonBuilder& value, int depth) {
    JsonBuilder copy;
    if (value.typeIs("long")) {
        copy.setLong(value.getLong());
    } else if (value.typeIs("double")) {
        copy.setDouble(value.getDouble());
    } else if (value.typeIs("string")) {
        copy.setString(value.getString());
    } else if (value.typeIs("bool")) {
        copy.setBool(value.getBool());
    } else if (value.typeIs("array")) {
        copy.typeName("array");
        std::vector<std::string> forms;
        const std::int32_t n = value.elements(forms);
        check(n == value.count(), "elements() returns count()");
        for (std::int32_t i = 1; i <= static_cast<std::int32_t>(forms.size()) && depth < MAX_DEPTH;
             ++i) {
            copy.append(rebuild(value.element(i), depth + 1));
        }
    } else if (value.typeIs("object")) {
        copy.typeName("object");
        std::vector<std::string> keys;
        value.memberKeys(keys);
        for (const std::string& key : keys) {
            check(value.hasMember(key), "a listed key is a member");
            if (depth < MAX_DEPTH) {
                copy.setMember(key, rebuild(value.member(key), depth + 1));
            }
        }
    }
    return copy;
}

// The binary form of value, as a parent stores it.
std::string formOf(const JsonBuilder& value) {
    JsonBuilder parent;
    parent.append(value);
    std::vector<std::string> forms;
    parent.elements(forms);
    check(forms.size() == 1, "an appended value is one element");
    return forms.front();
}

// The value a stored form reads as.
JsonBuilder readForm(std::string form) {
    JsonBuilder parent;
    parent.appendBytes(std::move(form));
    return parent.element(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const JsonBuilder value = readForm(std::string(linkhaul::fuzz::inputText(data, size)));

    const std::string once = formOf(rebuild(value, 0));
    const std::string twice = formOf(rebuild(readForm(once), 0));
    check(once == twice, "a rebuilt value's form reads back to the same form");

    // The same bytes as a member's form, and the value as text.
    JsonBuilder holder;
    holder.setMemberBytes("v", std::string(linkhaul::fuzz::inputText(data, size)));
    (void)holder.member("v").typeName();
    (void)JsonValueCodec().toText(value, size % 2 == 1);
    return 0;
}
