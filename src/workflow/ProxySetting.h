#pragma once

// The window's proxy setting as its settings dialog shows it and the
// settings file keeps it: "系统设置" for the proxy variables of the
// environment (the default, what curl would use), or a proxy address.
#include <optional>
#include <string_view>

#include "http/ProxySettings.h"

namespace linkhaul {

// The setting that stands for the environment's proxy variables (UTF-8).
inline constexpr std::string_view SYSTEM_PROXY_SETTING = "系统设置";

// What the dialog says under a proxy address it cannot take (UTF-8).
inline constexpr std::string_view PROXY_SETTING_HINT =
    "代理地址应为 http://、https:// 或 socks5h:// 开头的 [用户名:密码@]主机[:端口]，"
    "留空则不用代理";

// The settings for a text of the setting (UTF-8; blanks around it ignored):
// "系统设置" → the environment's; "" → none, every request direct; else
// the proxy at that address (ProxySettings::fromUrl). nullopt for a text
// that is no proxy address: the dialog shows PROXY_SETTING_HINT and keeps
// the setting it had. Hand the result to ShareClient::setProxy off the
// window's thread, as every ShareClient call.
[[nodiscard]] std::optional<ProxySettings> readProxySetting(std::string_view text);

}  // namespace linkhaul
