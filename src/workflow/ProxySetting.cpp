#include "workflow/ProxySetting.h"

namespace linkhaul {

std::optional<ProxySettings> readProxySetting(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    if (text == SYSTEM_PROXY_SETTING) {
        return ProxySettings::fromEnvironment();
    }
    return ProxySettings::fromUrl(text);
}

}  // namespace linkhaul
