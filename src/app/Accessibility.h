#pragma once

// What screen readers (AT-SPI) are told where Qt's own interfaces fall
// short: the file list (FileListAccessible) and the captcha picture, which
// is pressed for a new picture.
namespace linkhaul::app {

// Installs the window's interfaces, once per process.
void installAccessibility();

}  // namespace linkhaul::app
