/*
 * Trims the text, maps the environment marker to the environment's proxies, and parses anything
 * else as an address.
 */
#include "workflow/ProxySetting.h"

#include "http/AsciiText.h"

namespace linkhaul {

std::optional<ProxySettings> readProxySetting(std::string_view text) {
    text = http::trimWhitespace(text);
    if (text == SYSTEM_PROXY_SETTING) {
        return ProxySettings::fromEnvironment();
    }
    return ProxySettings::fromUrl(text);
}

}  // namespace linkhaul
