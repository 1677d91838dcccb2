/*
 * Hands downloads to aria2 in one of two ways: as the text of an input file, or as one JSON-RPC
 * aria2.addUri POST per download. sendToAria2 sends the downloads in order over a single
 * HttpClient. For each one, addUri builds the request body with addUriRequest and turns the reply
 * into an Aria2Sent. Text moves from UTF-8 to ANSI for the JSON builder and back to UTF-8 for the
 * wire. usableAddress and handoffProblem check an address before it is handed on.
 */
#include "transfer/Aria2Handoff.h"

#include "http/HttpClient.h"
#include "json/JsonBuilder.h"
#include "json/JsonDocument.h"
#include "json/JsonValueCodec.h"
#include "platform/CodePage.h"
#include "platform/Utf8Text.h"

namespace linkhaul::transfer {
namespace {

using platform::ansiToUtf8;
using platform::utf8ToAnsi;

// The JSON-RPC request for one download, as UTF-8 text. The builder works
// in ANSI, like every JSON text of the program.
std::string addUriRequest(const JsonValueCodec& codec, const std::optional<std::string>& secret,
                          const Aria2Download& download, const std::string& userAgent,
                          int connections, std::size_t serial) {
    // aria2.addUri takes a list of URIs for one download; this list holds just the one address.
    JsonBuilder uris;
    uris.append(codec.makeText(utf8ToAnsi(download.address)));
    JsonBuilder headers;
    // The header option is an array of header lines; only User-Agent is sent.
    headers.append(codec.makeText(utf8ToAnsi("User-Agent: " + userAgent)));
    JsonBuilder options;
    options.setMember("header", headers);
    // A pack has no out, so aria2 names the file itself.
    if (download.out) {
        options.setMember("out", codec.makeText(utf8ToAnsi(*download.out)));
    }
    // aria2 takes every option as a text.
    options.setMember("split", codec.makeText(std::to_string(connections)));
    // Both options get the same count: with connections 4, split is "4" and
    // max-connection-per-server is "4".
    options.setMember("max-connection-per-server", codec.makeText(std::to_string(connections)));
    JsonBuilder params;
    // When there is a secret, "token:SECRET" must come first in params. Without one, params is
    // just [uris, options].
    if (secret) {
        params.append(codec.makeText(utf8ToAnsi("token:" + *secret)));
    }
    params.append(uris);
    params.append(options);
    JsonBuilder call;
    call.setMember("jsonrpc", codec.makeText("2.0"));
    // The serial gives each call its own id: "linkhaul-1", "linkhaul-2", and so on.
    call.setMember("id", codec.makeText("linkhaul-" + std::to_string(serial)));
    call.setMember("method", codec.makeText("aria2.addUri"));
    call.setMember("params", params);
    return ansiToUtf8(codec.toText(call, false, false));
}

// A failed result never carries a GID.
Aria2Sent failure(Aria2Failure kind, std::string detail = {}) {
    return {kind, {}, std::move(detail)};
}

// One aria2.addUri call.
Aria2Sent addUri(HttpClient& http, const JsonValueCodec& codec, const std::string& url,
                 const std::optional<std::string>& secret, const Aria2Download& download,
                 const std::string& userAgent, int connections, std::size_t serial) {
    // The body is built before the request is opened.
    const std::string body = addUriRequest(codec, secret, download, userAgent, connections, serial);
    // If the request cannot even be opened, the RPC address itself is unusable.
    if (!http.openRequest("POST", url)) {
        return failure(Aria2Failure::BadAddress);
    }
    (void)http.setContentType("application/json");
    // Only when a proxy was in the way is its cause kept. With no proxy, detail is empty.
    if (!http.sendText(body)) {
        // A proxy's failure names the proxy; otherwise aria2 is most likely
        // not running.
        return failure(Aria2Failure::Unreachable,
                       http.lastProxy().empty() ? std::string() : http.lastCause());
    }
    JsonDocument reply;
    // A reply that is not JSON is not aria2's. If there is no transport cause, the detail falls
    // back to the status, for example "HTTP 502".
    if (!reply.parse(http.readBodyUtf8())) {
        // The cause names a proxy that refused; otherwise the status.
        const std::string cause = http.lastCause();
        return failure(Aria2Failure::NotAria2,
                       cause.empty() ? "HTTP " + std::to_string(http.statusCode()) : cause);
    }
    // A JSON-RPC error wins over any result. Its message becomes detail, which unauthorized()
    // compares with "Unauthorized".
    if (reply.existsAt("error")) {
        return failure(Aria2Failure::Refused, ansiToUtf8(reply.textAt("error.message")));
    }
    const std::string gid = ansiToUtf8(reply.textAt("result"));
    // An empty or missing result counts as no GID.
    if (gid.empty()) {
        return failure(Aria2Failure::NoGid);
    }
    return {Aria2Failure::None, gid, {}};
}

}  // namespace

bool usableAddress(const std::string& address) {
    if (address.empty()) {
        return false;
    }
    // Walks the address one code point at a time, stepping by each character's byte length. For
    // example, "a b" fails at the space, and a broken UTF-8 sequence fails as invalid.
    for (std::size_t i = 0; i < address.size();) {
        const platform::Utf8Char ch = platform::utf8CharAt(address, i);
        if (!ch.valid || ch.codePoint == ' ' || platform::isDisplayControl(ch.codePoint)) {
            return false;
        }
        i += ch.length;
    }
    return true;
}

std::string handoffProblem(const std::string& address, const LocalName* local) {
    if (!usableAddress(address)) {
        return "its address holds blanks or control characters";
    }
    // With no local name (a packed archive), only the address can be the problem. Otherwise the
    // local name's own error is returned, which is "" when there is none.
    return local ? local->error : std::string();
}

// For each download, writes its address line and then two-space-indented options. For example,
// with out "a/b.zip" and 2 connections: "URL\n  out=a/b.zip\n  header=User-Agent: UA\n  split=2\n
// max-connection-per-server=2\n".
std::string aria2InputFile(const std::vector<Aria2Download>& downloads,
                           const std::string& userAgent, int connections) {
    const std::string n = std::to_string(connections);
    std::string text;
    for (const Aria2Download& download : downloads) {
        text += download.address + "\n";
        if (download.out) {
            text += "  out=" + *download.out + "\n";
        }
        text += "  header=User-Agent: " + userAgent + "\n";
        text += "  split=" + n + "\n  max-connection-per-server=" + n + "\n";
    }
    return text;
}

std::vector<Aria2Sent> sendToAria2(const std::string& url, const std::optional<std::string>& secret,
                                   const std::vector<Aria2Download>& downloads,
                                   const std::string& userAgent, int connections,
                                   const ProxySettings& proxy, const Aria2Progress& each,
                                   std::stop_token stop) {
    const JsonValueCodec codec;
    // One client serves every call, so the proxy settings apply to each.
    HttpClient http;
    http.setProxySettings(proxy);
    // Aborts the call in flight when a stop is requested. It is declared after http, so it is
    // destroyed first and never touches a destroyed client.
    const std::stop_callback stopping(stop, [&http] { http.abortTransfers(); });
    std::vector<Aria2Sent> results;
    // A stop is checked before each call, so no new call starts once it is requested.
    for (std::size_t i = 0; i < downloads.size() && !stop.stop_requested(); ++i) {
        results.push_back(
            addUri(http, codec, url, secret, downloads[i], userAgent, connections, i + 1));
        // each also hears of a failed result. The loop ends on a false from each or on the first
        // failure, so results run up to and including that failure.
        if ((each && !each(i, results.back())) || !results.back().ok()) {
            break;
        }
    }
    return results;
}

}  // namespace linkhaul::transfer
