// HttpClient's request life cycle: the session, connection and request it
// holds, sending with retries, its own redirect following, the reply's status,
// headers and body, and the cookie operations, which hand on to its
// CookieJar. The request headers and options are in HttpClientOptions.cpp.
#include "http/HttpClient.h"

#include <algorithm>

#include "http/AsciiText.h"
#include "http/CookieFile.h"
#include "http/ReplyHeaders.h"
#include "http/UrlParts.h"
#include "http/transport/AbortSignal.h"
#include "http/transport/Connection.h"
#include "http/transport/Request.h"
#include "http/transport/Session.h"
#include "platform/CodePage.h"

namespace linkhaul {

// The transport stops keeping a body at its own limit and marks the reply,
// which readBody turns into empty bytes; the two limits are one.
static_assert(MAX_BODY_BYTES == transport::Request::MAX_BODY);

namespace {

constexpr int MAX_REDIRECTS = 20;

}  // namespace

// The abort signal is made before initialize() because the session is built holding this shared
// signal.
HttpClient::HttpClient() : abort_(std::make_shared<transport::AbortSignal>()) {
    initialize();
    // Runs after initialize(), so the session exists when the default time-outs are set.
    resetDefaults();
}

HttpClient::~HttpClient() {
    close();
}

// --- life cycle -----------------------------------------------------------

void HttpClient::initialize(std::optional<std::string_view> userAgent) {
    // A request or connection of an earlier session must not outlive it.
    request_.reset();
    // Clearing the host and port with the connection makes the next openRequest() build a new
    // connection on the new session instead of reusing one bound to the old session.
    connection_.reset();
    connectedHost_.clear();
    connectedPort_ = 0;
    // The connect-to, CA file and proxy overrides are applied to every new session, which is how
    // they outlive reinitialize().
    session_ = std::make_unique<transport::Session>(
        std::string(userAgent.value_or(DEFAULT_USER_AGENT)), abort_);
    if (connectToOverride_) {
        (void)session_->setConnectTo(*connectToOverride_);
    }
    if (caFileOverride_) {
        session_->setCaFile(*caFileOverride_);
    }
    if (proxyOverride_) {
        session_->setProxy(*proxyOverride_);
    }
}

void HttpClient::close() {
    // Released in the order request, connection, session: each request is built on a connection
    // and each connection on the session.
    request_.reset();
    connection_.reset();
    session_.reset();
    clearBody();
    // 0 means no reply headers read, so statusCode() and statusText() report nothing until the
    // next reply.
    contentLength_ = 0;
    connectedPort_ = 0;
    // redirectsOff_ is cleared here, so redirects are followed again after a close.
    redirectsOff_ = false;
    proxyCredentialsPending_ = false;
    replyHeaders_.clear();
    proxyUser_.clear();
    proxyPassword_.clear();
    connectedHost_.clear();
    currentUrl_.clear();
}

void HttpClient::resetDefaults() {
    autoDefaultHeaders_ = true;
    cookieMode_ = 1;
    httpDecoding_ = true;
    // Certificates are checked: with a user's session on the line, an
    // unchecked connection hands the account to anyone on the path.
    ignoreCertErrors_ = false;
    // The jar is emptied here; close() leaves it, and the session cookies and overrides are left
    // by both.
    jar_.clear();
    (void)setTimeouts();
}

void HttpClient::reinitialize(std::optional<std::string_view> userAgent) {
    // The same steps as construction, after dropping whatever was open.
    close();
    initialize(userAgent);
    resetDefaults();
}

// --- requests -------------------------------------------------------------

bool HttpClient::openRequest(std::string_view verb, std::string_view url) {
    if (!session_) {
        return false;
    }
    // A refused host or failed connection below leaves its own cause; otherwise the cause is empty
    // until the send.
    lastCause_.clear();
    currentUrl_ = normaliseUrl(url);
    UrlParts parts = splitUrl(currentUrl_);
    currentScheme_ = parts.scheme;
    // The previous reply's body and headers go here, which is why they stay readable until the
    // next openRequest().
    clearBody();
    contentLength_ = 0;
    replyHeaders_.clear();
    request_.reset();

    // A connection is reused only when both host and port match: a second URL on host h, port 443,
    // reuses it, while port 8443 gets a new one.
    if (!connection_ || parts.host != connectedHost_ || parts.port != connectedPort_) {
        // The old connection goes before the host check, so a refused host leaves no connection
        // open.
        connection_.reset();
        connectedHost_.clear();
        connectedPort_ = 0;
        if (!usableHost(parts.host)) {
            lastCause_ = "unusable address";
            return false;
        }
        auto fresh = std::make_unique<transport::Connection>(*session_, parts.host, parts.port);
        // A fresh connection is kept only when valid, so connection_ stays null on failure.
        if (!fresh->valid()) {
            lastCause_ = "no transfer handle";
            return false;
        }
        connection_ = std::move(fresh);
        connectedHost_ = parts.host;
        connectedPort_ = parts.port;
    }

    // An omitted verb (a redirect hop) is a GET and no longer a form post.
    const std::string method = verb.empty() ? std::string("GET") : http::upperAscii(verb);
    if (autoDefaultHeaders_) {
        isPost_ = method == "POST";
    }

    transport::RequestFlags flags;
    flags.secure = currentScheme_ == "https://";
    // In mode 1 the client follows redirects itself (followRedirect) and the jar carries cookies,
    // so the transport must do neither.
    flags.noAutoRedirect = cookieMode_ == 1 || redirectsOff_;
    flags.noCookies = cookieMode_ == 1;
    request_ = std::make_unique<transport::Request>(*connection_, method, parts.path, flags);
    return true;
}

bool HttpClient::sendText(std::string_view body, bool keepExisting, std::int32_t retries) {
    return send(body, keepExisting, retries);
}

bool HttpClient::sendBytes(std::string_view body, bool keepExisting, std::int32_t retries) {
    return send(body, keepExisting, retries);
}

bool HttpClient::send(std::string_view body, bool keepExisting, std::int32_t retries) {
    if (!request_) {
        return false;
    }
    applyPendingOptions();
    if (autoDefaultHeaders_) {
        addDefaultHeaders(!body.empty());
    }
    // Counted in 64 bits so the largest retries value cannot overflow; a negative value still
    // gives one attempt, and retries 2 gives 3.
    const std::int64_t attempts = std::int64_t{std::max(retries, 0)} + 1;
    bool sent = false;
    for (std::int64_t attempt = 0; attempt < attempts && !sent; ++attempt) {
        sent = request_->send(body);
        if (!sent) {
            const transport::SendError error = request_->lastError();
            // Only a refused or reset connection is retried; any other error, such as a time-out,
            // ends the loop at once.
            if (error != transport::SendError::CannotConnect &&
                error != transport::SendError::ConnectionReset) {
                break;
            }
        }
    }
    if (!sent) {
        lastCause_ = request_->errorText();
        return false;
    }
    (void)readReplyHeaders(keepExisting);
    noteReplyCause();
    followRedirect(keepExisting, retries);
    // True once this request got a reply, whatever the redirect hops after it did.
    return true;
}

void HttpClient::noteReplyCause() {
    const std::int32_t status = request_->statusCode();
    // The checks run in order, so an error status wins over body problems: a 500 whose body was
    // too large reports "HTTP 500".
    if (status == 407 && request_->proxy()) {
        lastCause_ = "proxy " + request_->proxy()->shown() + " answered 407";
    } else if (status >= 400) {
        lastCause_ = "HTTP " + std::to_string(status);
    } else if (status >= 300 && status < 400) {
        // A redirect followed replaces this with its own outcome.
        lastCause_ = "HTTP " + std::to_string(status) + ", not followed";
    } else if (request_->bodyTooLarge()) {
        // MAX_BODY_BYTES >> 20 is 64, giving "reply larger than 64 MiB".
        lastCause_ = "reply larger than " + std::to_string(MAX_BODY_BYTES >> 20) + " MiB";
    } else if (request_->endError() != transport::SendError::None) {
        lastCause_ = "reply cut short: " + request_->errorText();
    } else {
        lastCause_.clear();
    }
}

bool HttpClient::readReplyHeaders(bool keepExisting) {
    if (!request_ || request_->headerBlock().empty()) {
        // -1 rather than 0 marks that a send happened, so statusCode() still asks the request.
        contentLength_ = -1;
        return false;
    }
    replyHeaders_ = request_->headerBlock();
    const std::int64_t length = http::declaredLength(replyHeaders_);
    // A declared length of 0 is stored as -1, keeping 0 for "no headers read yet"; a missing
    // length is also -1.
    contentLength_ = length == 0 ? -1 : length;
    // In mode 2 the transport's own store handles cookies.
    if (cookieMode_ == 1) {
        mergeReplyCookies(keepExisting);
    }
    return true;
}

void HttpClient::followRedirect(bool keepExisting, std::int32_t retries) {
    if (cookieMode_ != 1 || redirectsOff_) {
        return;
    }
    const std::string location = redirectLocation(true);
    // A target we would refuse to open ends the chain with this reply, so
    // its status and Location stay readable.
    if (location.empty() || !usableHost(splitUrl(normaliseUrl(location)).host)) {
        // The count restarts whenever a chain ends, so each send gets its own budget of
        // MAX_REDIRECTS hops.
        redirectCount_ = 0;
        return;
    }
    // With 20 hops followed, the 21st redirect is not followed and its reply stays current.
    if (++redirectCount_ > MAX_REDIRECTS) {
        redirectCount_ = 0;
        lastCause_ = "too many redirects";
        return;
    }
    // An empty verb makes this hop a GET with no body; sendText reaches followRedirect again, so
    // the chain recurses once per hop.
    if (openRequest({}, location)) {
        (void)sendText({}, keepExisting, retries);
    }
}

// --- the reply ------------------------------------------------------------

std::string HttpClient::lastProxy() const {
    return request_ && request_->proxy() ? request_->proxy()->shown() : std::string();
}

const std::string& HttpClient::readBody() {
    // The body is moved out of the transport once per reply; bodyTaken_ stops a second take from
    // returning the emptied transport body.
    if (request_ && contentLength_ != 0 && !bodyTaken_) {
        // The transport holds the whole body once the send returned; its
        // size, not the declared length, says where it ends.
        body_ = request_->takeBody();
        bodyTaken_ = true;
    }
    return body_;
}

void HttpClient::clearBody() {
    body_.clear();
    // Releases the memory of a body of up to MAX_BODY_BYTES rather than only emptying it.
    body_.shrink_to_fit();
    bodyTaken_ = false;
}

std::string HttpClient::readBodyText() {
    const std::string& body = readBody();
    // Without a zero byte find gives npos and the whole body is returned.
    return body.substr(0, body.find('\0'));
}

std::string HttpClient::readBodyUtf8() {
    const std::string& body = readBody();
    if (body.empty()) {
        return {};
    }
    return platform::utf8ToAnsi(body);
}

std::int32_t HttpClient::statusCode() const {
    // contentLength_ is 0 only before any headers were read (readReplyHeaders never stores 0).
    if (!request_ || contentLength_ == 0) {
        return 0;
    }
    return request_->statusCode();
}

std::string HttpClient::statusText() const {
    if (!request_ || contentLength_ == 0) {
        return {};
    }
    return request_->statusText();
}

std::string HttpClient::replyHeader(std::string_view name) const {
    if (replyHeaders_.empty()) {
        return {};
    }
    return http::headerValue(replyHeaders_, name);
}

std::string HttpClient::redirectLocation(bool absolute) const {
    const std::string value(http::locationValue(replyHeaders_));
    // Without absolute, a relative Location is returned as sent.
    if (value.empty() || !absolute) {
        return value;
    }
    return absoluteLocation(value, currentUrl_);
}

// --- cookies --------------------------------------------------------------

void HttpClient::setCookieMode(std::int32_t mode) {
    // E.g. 0 or 3 becomes 1.
    cookieMode_ = mode < 1 || mode > 2 ? 1 : mode;
}

void HttpClient::mergeReplyCookies(bool keepExisting) {
    jar_.mergeReply(replyHeaders_, keepExisting);
}

bool HttpClient::addCookieHeader() {
    if (!request_) {
        return false;
    }
    const bool https = currentScheme_ == "https://";
    const std::string path = splitUrl(currentUrl_).path;
    const std::vector<std::string> session = sessionCookies_.pairsFor(https, connectedHost_, path);
    // An empty domain list lets the jar's cookies go to every host.
    const bool jarAllowed = jarDomains_.empty() || hostInAnyDomain(connectedHost_, jarDomains_);
    if (session.empty()) {
        // With no session cookie the line replaces any earlier Cookie header; a host outside the
        // jar domains gets a bare "Cookie:".
        return request_->addHeaders(jarAllowed ? jar_.headerLine() : std::string("Cookie:"),
                                    transport::HTTP_ADDREQ_ADD_OR_REPLACE);
    }
    std::string line = "Cookie:";
    auto append = [&line](std::string_view pair) {
        // 7 is the length of "Cookie:", so "; " goes only between pairs: "Cookie:a=1; b=2".
        if (line.size() > 7) {
            line += "; ";
        }
        line += pair;
    };
    if (jarAllowed) {
        const std::string entries = jar_.entries();
        for (const std::string_view part : CookieJar::parts(entries)) {
            // The name runs up to the first "="; a part without one is its own name.
            const std::string_view name = part.substr(0, part.find('='));
            // A jar cookie whose name a session cookie sends to this host and path is left out;
            // the session cookies are appended last.
            if (!sessionCookies_.sends(name, https, connectedHost_, path)) {
                append(part);
            }
        }
    }
    for (const std::string& pair : session) {
        append(pair);
    }
    return request_->addHeaders(line, transport::HTTP_ADDREQ_ADD_OR_REPLACE);
}

bool HttpClient::storePlatformCookies(std::string_view cookies) {
    if (cookies.empty() || !session_) {
        return false;
    }
    bool handedOn = false;
    for (const std::string_view part : CookieJar::parts(cookies)) {
        const std::size_t eq = part.find('=');
        // Parts without "=" are skipped; the result is true once any pair was handed to the
        // session, whatever storeCookie returned.
        if (eq != std::string_view::npos) {
            (void)session_->storeCookie(currentUrl_, part.substr(0, eq), part.substr(eq + 1));
            handedOn = true;
        }
    }
    return handedOn;
}

std::string HttpClient::replyCookies() const {
    std::string joined;
    for (const std::string_view cookie : http::setCookieTexts(replyHeaders_)) {
        // Cookies without "=" and deletions are left out, so the result holds only cookies that
        // set a value, joined by "; ".
        if (cookie.find('=') == std::string_view::npos || CookieJar::isDeletion(cookie)) {
            continue;
        }
        if (!joined.empty()) {
            joined += "; ";
        }
        joined += cookie;
    }
    return joined;
}

std::string HttpClient::replyCookie(std::string_view name) const {
    if (replyHeaders_.empty()) {
        return {};
    }
    return http::setCookieValue(replyHeaders_, name);
}

bool HttpClient::setCookies(std::string_view cookies) {
    // Mode 1 adds to the jar, mode 2 to the transport's store; any other stored mode changes
    // nothing.
    if (cookieMode_ == 1) {
        return addJarCookies(cookies);
    }
    if (cookieMode_ == 2) {
        return storePlatformCookies(cookies);
    }
    return false;
}

std::string HttpClient::cookieJarText(std::string_view jar) {
    jar_.assign(jar);
    // The given text is returned as passed, not the jar's own text.
    return std::string(jar);
}

std::string HttpClient::cookieJarText() const {
    return jar_.entries();
}

std::string HttpClient::jarCookie(std::string_view name, bool withName) const {
    return jar_.cookie(name, withName);
}

bool HttpClient::addJarCookies(std::string_view cookies) {
    return jar_.add(cookies);
}

bool HttpClient::deleteJarCookies(std::string_view names) {
    return jar_.remove(names);
}

std::string HttpClient::userAgent() const {
    return session_ ? session_->userAgent() : std::string();
}

bool HttpClient::useUserAgent(std::string_view agent) {
    if (!session_) {
        return false;
    }
    session_->setUserAgent(std::string(agent));
    return true;
}

void HttpClient::abortTransfers() {
    // Sets the signal shared with every session, which any thread may do while another drives the
    // client.
    abort_->abort();
}
void HttpClient::resumeTransfers() {
    abort_->resume();
}

}  // namespace linkhaul
