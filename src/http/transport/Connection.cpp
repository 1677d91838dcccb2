/*
 * Holds the host, port and credentials that a request on this connection uses, with an easy and a
 * multi handle made at construction. valid() reports whether curl created both handles. Only
 * setCredentials checks its input; the other setters store values as given.
 */
#include "http/transport/Connection.h"

#include "http/transport/CurlHandles.h"
#include "http/transport/Session.h"

namespace linkhaul::transport {

Connection::Connection(Session& session, std::string host, std::int32_t port)
    : session_(session),
      host_(std::move(host)),
      port_(port),
      easy_(std::make_unique<CurlEasy>()),
      multi_(std::make_unique<CurlMulti>()) {}

Connection::~Connection() = default;

bool Connection::valid() const {
    return easy_->get() != nullptr && multi_->get() != nullptr;
}

bool Connection::setCredentials(std::string user, std::string password) {
    if (user.find(':') != std::string::npos) {
        return false;
    }
    user_ = std::move(user);
    password_ = std::move(password);
    return true;
}

void Connection::setProxyCredentials(std::string user, std::string password) {
    proxyUser_ = std::move(user);
    proxyPassword_ = std::move(password);
}

}  // namespace linkhaul::transport
