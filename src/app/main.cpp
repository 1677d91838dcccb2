// linkhaul: the window.
#include <cstring>
#include <iostream>

#include "app/Application.h"

int main(int argc, char** argv) {
    // Answered before Qt starts, so it needs no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "linkhaul " LINKHAUL_VERSION "\n" LINKHAUL_LICENSE_LINE "\n";
        return 0;
    }
    return linkhaul::app::runLinkhaul(argc, argv);
}
