/*
 * Hands downloads to aria2 in two ways: aria2InputFile() produces the text of an aria2 input file,
 * and sendToAria2() posts one aria2.addUri JSON-RPC call per download and prints each GID it gets
 * back. usableAddress() is the check that an address can stand alone on one line of such a file.
 * Text arrives as UTF-8, is converted to ANSI for the JSON builder and codec, and is converted
 * back to UTF-8 for sending and printing.
 */
#include "cli/Aria2Handoff.h"

#include "cli/ResultOutput.h"
#include "cli/TerminalText.h"
#include "http/HttpClient.h"
#include "json/JsonBuilder.h"
#include "json/JsonDocument.h"
#include "json/JsonValueCodec.h"
#include "platform/CodePage.h"
#include "platform/Utf8Text.h"

namespace linkhaul::cli {
namespace {

using platform::ansiToUtf8;
using platform::utf8ToAnsi;

// The JSON-RPC request for one download, as UTF-8 text. The builder works
// in ANSI, like every JSON text of the program.
std::string addUriRequest(const JsonValueCodec& codec, const std::optional<std::string>& secret,
                          const Aria2Download& download, const std::string& userAgent,
                          std::size_t serial) {
    // params becomes [optional "token:secret", [address], {header: ["User-Agent: …"], out}]. The
    // token must come first when there is one. Example: serial 3 gives the id "linkhaul-3".
    JsonBuilder uris;
    uris.append(codec.makeText(utf8ToAnsi(download.address)));
    JsonBuilder headers;
    headers.append(codec.makeText(utf8ToAnsi("User-Agent: " + userAgent)));
    JsonBuilder options;
    options.setMember("header", headers);
    if (download.out) {
        options.setMember("out", codec.makeText(utf8ToAnsi(*download.out)));
    }
    JsonBuilder params;
    if (secret) {
        params.append(codec.makeText(utf8ToAnsi("token:" + *secret)));
    }
    params.append(uris);
    params.append(options);
    JsonBuilder call;
    call.setMember("jsonrpc", codec.makeText("2.0"));
    call.setMember("id", codec.makeText("linkhaul-" + std::to_string(serial)));
    call.setMember("method", codec.makeText("aria2.addUri"));
    call.setMember("params", params);
    return ansiToUtf8(codec.toText(call, false, false));
}

}  // namespace

bool usableAddress(const std::string& address) {
    if (address.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < address.size();) {
        const platform::Utf8Char ch = platform::utf8CharAt(address, i);
        if (!ch.valid || ch.codePoint == ' ' || platform::isDisplayControl(ch.codePoint)) {
            return false;
        }
        i += ch.length;
    }
    return true;
}

// Each entry is its address on one line, followed by option lines indented by two spaces, which is
// how aria2 input files tie options to the address above them.
std::string aria2InputFile(const std::vector<Aria2Download>& downloads,
                           const std::string& userAgent) {
    std::string text;
    for (const Aria2Download& download : downloads) {
        text += download.address + "\n";
        if (download.out) {
            text += "  out=" + *download.out + "\n";
        }
        text += "  header=User-Agent: " + userAgent + "\n";
    }
    return text;
}

// Stops at the first failure. Downloads sent before it stay in aria2. Serials count from 1.
bool sendToAria2(const std::string& url, const std::optional<std::string>& secret,
                 const std::vector<Aria2Download>& downloads, const std::string& userAgent,
                 const ProxySettings& proxy, std::ostream& out, std::ostream& err) {
    const JsonValueCodec codec;
    HttpClient http;
    http.setProxySettings(proxy);
    for (std::size_t i = 0; i < downloads.size(); ++i) {
        const std::string body = addUriRequest(codec, secret, downloads[i], userAgent, i + 1);
        // The same client is reopened for every download, so its proxy setting holds for each
        // request.
        if (!http.openRequest("POST", url)) {
            err << "not an address aria2 can be reached at: " << url << '\n';
            return false;
        }
        (void)http.setContentType("application/json");
        if (!http.sendText(body)) {
            // A proxy's failure names the proxy; otherwise aria2 is most
            // likely not running.
            err << "cannot reach aria2 at " << url << " ("
                << (http.lastProxy().empty() ? "is it running with --enable-rpc?"
                                             : http.lastCause())
                << ")\n";
            return false;
        }
        JsonDocument reply;
        if (!reply.parse(http.readBodyUtf8())) {
            // The cause names a proxy that refused; otherwise the status.
            const std::string cause = http.lastCause();
            err << url << " does not answer as aria2's JSON-RPC ("
                << (cause.empty() ? "HTTP " + std::to_string(http.statusCode()) : cause) << ")\n";
            return false;
        }
        // A JSON-RPC error member means refusal. An "Unauthorized" message also says whether a
        // secret was given.
        if (reply.existsAt("error")) {
            const std::string message = terminalText(ansiToUtf8(reply.textAt("error.message")));
            err << "aria2 refused the download: " << message;
            if (message == "Unauthorized") {
                err << (secret ? " (a wrong --aria2-secret)" : " (it wants --aria2-secret)");
            }
            err << '\n';
            return false;
        }
        const std::string gid = ansiToUtf8(reply.textAt("result"));
        // An empty or missing result is treated as failure, since there is no GID to print.
        if (gid.empty()) {
            err << url << " gave no GID for " << downloads[i].address << '\n';
            return false;
        }
        out << terminalText(gid) << '\n';
        // Stops once out cannot be written, so no further downloads are sent.
        if (!writable(out, true)) {
            return false;
        }
    }
    return true;
}

}  // namespace linkhaul::cli
