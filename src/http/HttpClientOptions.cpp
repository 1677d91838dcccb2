// HttpClient's request headers and options: the headers of the open request
// with the defaults added on every send, the options applied just before a
// send, time-outs, proxy, credentials, the numbered options and the
// connect-to mapping.
#include "http/ConnectTo.h"
#include "http/HttpClient.h"
#include "http/transport/Connection.h"
#include "http/transport/Request.h"
#include "http/transport/Session.h"

namespace linkhaul {

using transport::HTTP_ADDREQ_FLAG_ADD_IF_NEW;
using transport::HTTP_ADDREQ_FLAG_REPLACE;

// --- headers --------------------------------------------------------------

void HttpClient::addDefaultHeaders(bool hasBody) {
    // ADD_IF_NEW keeps an Accept, Accept-Language or Content-Type the caller already set, so the
    // caller's value wins whether setAccept runs before or after this. With no open request,
    // nothing is added.
    if (!request_) {
        return;
    }
    (void)request_->addHeaders("Accept:*/*", HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    (void)request_->addHeaders("Accept-Language:zh-cn", HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    // Content-Type is defaulted for a POST or whenever the caller says a body goes out.
    if (isPost_ || hasBody) {
        (void)request_->addHeaders("Content-Type:application/x-www-form-urlencoded",
                                   HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    }
}

void HttpClient::applyPendingOptions() {
    // Credentials that setProxy received before a connection existed wait here. They are handed
    // over once and then cleared, so later sends do not apply them again.
    if (proxyCredentialsPending_) {
        if (connection_) {
            connection_->setProxyCredentials(proxyUser_, proxyPassword_);
        }
        proxyCredentialsPending_ = false;
        proxyUser_.clear();
        proxyPassword_.clear();
    }
    if (!request_) {
        return;
    }
    // These only switch options on, and a false flag leaves the request as it is. The download
    // path calls setDecoding(false) after this, which overrides httpDecoding_.
    if (ignoreCertErrors_) {
        request_->setIgnoreCertErrors(true);
    }
    if (httpDecoding_) {
        request_->setDecoding(true);
    }
    if (cookieMode_ == 1) {
        (void)addCookieHeader();
    }
}

bool HttpClient::setHeader(std::string_view name, std::string_view value,
                           std::optional<std::uint32_t> modifiers) {
    if (!request_ || name.empty()) {
        return false;
    }
    // The line is "name:value" with no space. The default ADD_OR_REPLACE makes a second call
    // replace the earlier value instead of adding a duplicate.
    std::string line(name);
    line.append(":").append(value);
    return request_->addHeaders(line, modifiers.value_or(transport::HTTP_ADDREQ_ADD_OR_REPLACE));
}

bool HttpClient::removeHeader(std::string_view name) {
    if (!request_ || name.empty()) {
        return false;
    }
    // Sends the name with an empty value under the replace flag; the download path sends the same
    // kind of line for Cookie when the host is outside the cookie domains.
    return request_->addHeaders(std::string(name) + ":", HTTP_ADDREQ_FLAG_REPLACE);
}

bool HttpClient::setUserAgent(std::optional<std::string_view> value) {
    return setHeader("User-Agent", value.value_or(DEFAULT_USER_AGENT));
}

bool HttpClient::setReferer(std::optional<std::string_view> value) {
    // Without a value, the referer becomes the address last requested through this client.
    const std::string current = currentUrl_;
    return setHeader("Referer", value.value_or(current));
}

bool HttpClient::setAccept(std::optional<std::string_view> value) {
    return setHeader("Accept", value.value_or("*/*"));
}

bool HttpClient::setAcceptLanguage(std::optional<std::string_view> value) {
    // The defaults match what addDefaultHeaders adds.
    return setHeader("Accept-Language", value.value_or("zh-cn"));
}

bool HttpClient::setContentType(std::optional<std::string_view> value) {
    return setHeader("Content-Type", value.value_or("application/x-www-form-urlencoded"));
}

bool HttpClient::setRequestedWith() {
    return setHeader("x-requested-with", "XMLHttpRequest");
}

bool HttpClient::setClientAddress(std::string_view address) {
    std::string lines(address);
    for (const char* name : {"CLIENT_IP:", "VIA:", "REMOTE_ADDR:"}) {
        lines.append("\r\n").append(name).append(address);
    }
    return setHeader("X-Forwarded-For", lines);
}

// --- options --------------------------------------------------------------

void HttpClient::setAutoDefaultHeaders(bool on) {
    autoDefaultHeaders_ = on;
}
void HttpClient::setFollowRedirects(bool follow) {
    // Stored inverted. download follows redirects whatever this holds.
    redirectsOff_ = !follow;
}
void HttpClient::setIgnoreCertErrors(bool on) {
    ignoreCertErrors_ = on;
}

void HttpClient::setCaFile(std::string_view path) {
    // Kept on the client as well as pushed to any live session, and caFile() reports the session's
    // value first.
    caFileOverride_ = std::string(path);
    if (session_) {
        session_->setCaFile(*caFileOverride_);
    }
}

std::string HttpClient::caFile() const {
    return session_ ? session_->caFile() : caFileOverride_.value_or(std::string());
}
void HttpClient::setHttpDecoding(bool on) {
    httpDecoding_ = on;
}

bool HttpClient::setTimeouts(std::optional<std::int32_t> connectMs,
                             std::optional<std::int32_t> sendMs,
                             std::optional<std::int32_t> receiveMs) {
    if (!session_) {
        return false;
    }
    transport::Timeouts timeouts;
    // Any time-out not passed is reset to its default rather than kept: 15 s connect, 120 s send
    // and 300 s receive. setOption changes one time-out and keeps the rest.
    timeouts.connectMs = connectMs.value_or(15000);
    timeouts.sendMs = sendMs.value_or(120000);
    timeouts.receiveMs = receiveMs.value_or(300000);
    session_->setTimeouts(timeouts);
    return true;
}

std::optional<TimeoutValues> HttpClient::timeouts() const {
    if (!session_) {
        return std::nullopt;
    }
    const transport::Timeouts& t = session_->timeouts();
    return TimeoutValues{t.connectMs, t.sendMs, t.receiveMs};
}

bool HttpClient::setProxy(std::string_view address, std::string_view user,
                          std::string_view password) {
    if (!session_) {
        return false;
    }
    if (address.empty()) {
        session_->setProxy(ProxySettings::direct());
        return true;
    }
    // Uses the Curl scheme set, so socks4 and socks5 are accepted here. Credentials written into
    // the address are parsed, but the user and password arguments are what go to the connection.
    std::optional<ProxyAddress> proxy = parseProxyAddress(address, ProxySchemes::Curl);
    if (!proxy) {
        return false;
    }
    // A live connection takes the credentials at once; otherwise applyPendingOptions hands them
    // over on the next request.
    if (request_ && connection_) {
        connection_->setProxyCredentials(std::string(user), std::string(password));
    } else {
        proxyUser_ = user;
        proxyPassword_ = password;
        proxyCredentialsPending_ = true;
    }
    // The Always kind sends every host through this proxy, loopback and no_proxy hosts included.
    session_->setProxy(ProxySettings::always(std::move(*proxy)));
    return true;
}

void HttpClient::setProxySettings(const ProxySettings& proxy) {
    // Stored without any check, even when no session exists yet.
    proxyOverride_ = proxy;
    if (session_) {
        session_->setProxy(proxy);
    }
}

ProxySettings HttpClient::proxySettings() const {
    // Falls back from the session's value to the stored override, then to the environment.
    return session_ ? session_->proxy() : proxyOverride_.value_or(ProxySettings::fromEnvironment());
}

bool HttpClient::setServerCredentials(std::string_view user, std::string_view password) {
    if (!connection_) {
        return false;
    }
    return connection_->setCredentials(std::string(user), std::string(password));
}

bool HttpClient::setOption(std::optional<std::int32_t> target, std::int32_t option,
                           std::int32_t value) {
    // The target picks the object: 1 is the connection, 2 the request, and absent or any other
    // value the session. The call fails when the picked object is not open.
    const std::int32_t where = target.value_or(0);
    if ((where == 1 && !connection_) || (where == 2 && !request_) ||
        (where != 1 && where != 2 && !session_)) {
        return false;
    }
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT:
        case INTERNET_OPTION_SEND_TIMEOUT:
        case INTERNET_OPTION_RECEIVE_TIMEOUT: {
            // Time-outs always go to the session, whatever the target, so target 1 with an open
            // connection but no session fails.
            if (!session_) {
                return false;
            }
            // Reads the current values and replaces only the one named, keeping the other two.
            transport::Timeouts timeouts = session_->timeouts();
            (option == INTERNET_OPTION_CONNECT_TIMEOUT ? timeouts.connectMs
             : option == INTERNET_OPTION_SEND_TIMEOUT  ? timeouts.sendMs
                                                       : timeouts.receiveMs) = value;
            session_->setTimeouts(timeouts);
            return true;
        }
        case INTERNET_OPTION_SECURITY_FLAGS:
            // Certificate checks and decoding are set per request, so only target 2 takes them.
            if (where != 2) {
                return false;
            }
            // The unknown-authority bit is what turns peer verification off.
            request_->setIgnoreCertErrors((value & 0x100) != 0);
            return true;
        case INTERNET_OPTION_HTTP_DECODING:
            if (where != 2) {
                return false;
            }
            request_->setDecoding(value != 0);
            return true;
        default:
            return false;
    }
}

bool HttpClient::setOption(std::optional<std::int32_t> target, std::int32_t option,
                           std::string_view value) {
    // String options apply only to the connection, target 1; any other target returns false.
    if (target.value_or(0) != 1 || !connection_) {
        return false;
    }
    switch (option) {
        case INTERNET_OPTION_USERNAME:
            // A user name holding ':' is refused, and the connection keeps its previous user.
            if (value.find(':') != std::string_view::npos) {
                return false;
            }
            connection_->setUser(std::string(value));
            return true;
        case INTERNET_OPTION_PASSWORD:
            connection_->setPassword(std::string(value));
            return true;
        case INTERNET_OPTION_PROXY_USERNAME:
            connection_->setProxyUser(std::string(value));
            return true;
        case INTERNET_OPTION_PROXY_PASSWORD:
            connection_->setProxyPassword(std::string(value));
            return true;
        default:
            return false;
    }
}

bool HttpClient::setConnectTo(std::string_view mapping) {
    // The session parses the mapping itself; without one it is only checked.
    const bool accepted =
        session_ ? session_->setConnectTo(mapping) : parseConnectTo(mapping).has_value();
    // The mapping is kept only when accepted, so a rejected one leaves the earlier mapping in
    // place.
    if (accepted) {
        connectToOverride_ = std::string(mapping);
    }
    return accepted;
}

// Joins the session's entries with commas: entries "x" and "y" give "x,y". Without a session the
// result is empty, even if a mapping was stored.
std::string HttpClient::connectTo() const {
    std::string joined;
    if (session_) {
        for (const std::string& entry : session_->connectTo()) {
            if (!joined.empty()) {
                joined += ",";
            }
            joined += entry;
        }
    }
    return joined;
}

}  // namespace linkhaul
