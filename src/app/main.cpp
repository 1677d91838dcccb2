// linkhaul: the window.
#include "app/Application.h"

int main(int argc, char** argv) {
    return linkhaul::app::runLinkhaul(argc, argv);
}
